// Reading the agent's small files on Windows: wide calls, one handle from the test to the read.
#include <windows.h>
// After <windows.h>, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <utility>

#include "util/read_file.hpp"
#include "util/system_error.hpp"
#include "util/wide.hpp"

namespace app_agent::util {
namespace {

Error too_large(std::size_t limit) {
  return Error{"larger than " + std::to_string(limit) + " bytes"};
}

class OpenFile {
 public:
  explicit OpenFile(HANDLE handle) : handle_(handle) {}
  OpenFile(OpenFile&& other) noexcept
      : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  OpenFile& operator=(OpenFile&&) = delete;
  ~OpenFile() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// Links and junctions followed; sharing everything, so that the writer of the file is never
// refused while the agent reads. A folder cannot be opened this way, and a pipe or a device
// shows as such in its type.
OpenFile open_for_reading(const std::string& path, DWORD& error) {
  const auto wide = widen(path);
  if (!wide) {
    error = ERROR_INVALID_NAME;
    return OpenFile(INVALID_HANDLE_VALUE);
  }
  OpenFile file(::CreateFileW(wide->c_str(), GENERIC_READ | READ_CONTROL,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  error = file ? ERROR_SUCCESS : ::GetLastError();
  return file;
}

bool is_regular(const OpenFile& file) {
  return ::GetFileType(file.get()) == FILE_TYPE_DISK;
}

// All of the file, up to the size it had when measured.
Result<std::string> read_open_file(const OpenFile& file, std::size_t limit) {
  LARGE_INTEGER measured{};
  if (!::GetFileSizeEx(file.get(), &measured)) return windows_error(::GetLastError());
  if (static_cast<unsigned long long>(measured.QuadPart) > limit) return too_large(limit);
  const auto size = static_cast<std::size_t>(measured.QuadPart);
  std::string content(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    DWORD n = 0;
    if (!::ReadFile(file.get(), content.data() + done, static_cast<DWORD>(size - done), &n,
                    nullptr)) {
      return windows_error(::GetLastError());
    }
    if (n == 0) break;
    done += n;
  }
  content.resize(done);
  return {in_place_value, std::move(content)};
}

std::string sid_text(PSID sid) {
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return "?";
  std::string narrowed = narrow(text);
  ::LocalFree(text);
  return narrowed;
}

// Rights that change the file, its access list or its owner.
constexpr ACCESS_MASK writing = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                FILE_WRITE_ATTRIBUTES | WRITE_DAC | WRITE_OWNER | DELETE |
                                GENERIC_WRITE | GENERIC_ALL;

// The owner, and every account that an entry of the access list lets change the file. Entries
// that deny are not weighed: a file counts as writable by whoever any entry allows.
Result<> take_ownership(const OpenFile& file, OwnedContent& content) {
  PSID owner = nullptr;
  PACL access = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = ::GetSecurityInfo(file.get(), SE_FILE_OBJECT,
                                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                        &owner, nullptr, &access, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return windows_error(error);
  content.owner = sid_text(owner);
  if (access == nullptr) {
    // No access list at all: everyone may do anything.
    content.writers.push_back("S-1-1-0");
  } else {
    for (DWORD i = 0; i < access->AceCount; ++i) {
      void* entry = nullptr;
      if (!::GetAce(access, i, &entry)) continue;
      const auto* header = static_cast<ACE_HEADER*>(entry);
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
        continue;
      }
      const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
      if ((allowed->Mask & writing) == 0) continue;
      std::string writer = sid_text(const_cast<DWORD*>(&allowed->SidStart));
      if (std::find(content.writers.begin(), content.writers.end(), writer) ==
          content.writers.end()) {
        content.writers.push_back(std::move(writer));
      }
    }
  }
  ::LocalFree(descriptor);
  return {};
}

}  // namespace

Result<std::string> read_file(const std::string& path, std::size_t limit) {
  DWORD error = ERROR_SUCCESS;
  const OpenFile file = open_for_reading(path, error);
  if (!file) return windows_error(error);
  if (!is_regular(file)) return Error{"not a regular file"};
  return read_open_file(file, limit);
}

std::optional<Result<std::string>> read_regular_file(const std::string& path, std::size_t limit) {
  DWORD error = ERROR_SUCCESS;
  const OpenFile file = open_for_reading(path, error);
  if (!file || !is_regular(file)) return std::nullopt;
  return read_open_file(file, limit);
}

Result<OwnedContent> read_owned_file(const std::string& path, std::size_t limit) {
  DWORD error = ERROR_SUCCESS;
  const OpenFile file = open_for_reading(path, error);
  if (!file) return windows_error(error);
  if (!is_regular(file)) return Error{"not a regular file"};
  OwnedContent content;
  if (auto owned = take_ownership(file, content); !owned) return owned.error();
  auto text = read_open_file(file, limit);
  if (!text) return text.error();
  content.text = *std::move(text);
  return content;
}

}  // namespace app_agent::util
