// Reading the agent's small files on Windows: wide calls, one handle from the test to the read.
#include <windows.h>
// After <windows.h>, which they need.
#include <aclapi.h>

#include <utility>

#include "util/file_security.hpp"
#include "util/read_file.hpp"
#include "util/system_error.hpp"
#include "util/wide.hpp"

namespace app_agent::util {
namespace {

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

// The owner, and every account the access list lets change the file.
Result<> take_ownership(const OpenFile& file, OwnedContent& content) {
  PSID owner = nullptr;
  PACL access = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = ::GetSecurityInfo(file.get(), SE_FILE_OBJECT,
                                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                        &owner, nullptr, &access, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return windows_error(error);
  content.owner = sid_text(owner);
  content.writers = writers_of(access);
  ::LocalFree(descriptor);
  return {};
}

// The file at `path` when it is a regular one, read through one handle; nothing otherwise.
std::optional<Result<std::string>> read_regular_file(const std::string& path, std::size_t limit) {
  DWORD error = ERROR_SUCCESS;
  const OpenFile file = open_for_reading(path, error);
  if (!file || !is_regular(file)) return std::nullopt;
  return read_open_file(file, limit);
}

}  // namespace

Result<std::string> read_file(const std::string& path, std::size_t limit) {
  DWORD error = ERROR_SUCCESS;
  const OpenFile file = open_for_reading(path, error);
  if (!file) return windows_error(error);
  if (!is_regular(file)) return Error{"not a regular file"};
  return read_open_file(file, limit);
}

KeptFile::~KeptFile() = default;

void KeptFile::forget() {}

// Opened for every read: a handle kept open would have to be checked against the path's file by
// other means than a status query.
std::optional<Result<>> KeptFile::read(const std::string& path, std::string& content,
                                       std::size_t limit) {
  auto read = read_regular_file(path, limit);
  if (!read) return std::nullopt;
  if (!*read) return Result<>{read->error()};
  content = **std::move(read);
  return Result<>{};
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
