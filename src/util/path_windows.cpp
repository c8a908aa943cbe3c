// The path operations that ask the file system, on Windows: wide calls, UTF-8 paths.
#include <windows.h>

#include <string>

#include "util/path.hpp"
#include "util/system_error.hpp"
#include "util/wide.hpp"

namespace app_agent::util {
namespace {

// A handle with one owner, closed when the owner goes.
struct OwnedHandle {
  HANDLE handle;
  ~OwnedHandle() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};

// What GetFinalPathNameByHandleW gives, in the form a user writes: `\\?\C:\x` as `C:\x`,
// `\\?\UNC\server\share` as `\\server\share`.
std::wstring without_device_prefix(std::wstring path) {
  if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
  if (path.starts_with(L"\\\\?\\")) return path.substr(4);
  return path;
}

}  // namespace

Result<std::string> canonical(const std::string& path) {
  const auto wide = widen(path);
  if (!wide) return Error{"cannot resolve " + path + ": " + wide.error().text};
  // Opening the path resolves links and junctions; a folder needs backup semantics to be opened.
  const OwnedHandle file{
      ::CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) {
    return windows_error(::GetLastError(), "cannot resolve " + path);
  }
  std::wstring resolved(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(file.handle, resolved.data(),
                                                     static_cast<DWORD>(resolved.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return windows_error(::GetLastError(), "cannot resolve " + path);
    if (length < resolved.size()) {
      resolved.resize(length);
      break;
    }
    resolved.resize(length);
  }
  return {in_place_value, narrow(without_device_prefix(std::move(resolved)))};
}

Result<> create_folders(const std::string& path) {
  // Each folder from the top down, below the root; one that exists already is passed, and a
  // file in the way shows in the final check.
  constexpr std::string_view separators = "/\\";
  for (auto end = root(path).size(); end < path.size();) {
    end = path.find_first_of(separators, end);
    const auto folder = widen(path.substr(0, end));
    if (!folder) return Error{folder.error().text, EINVAL};
    if (!::CreateDirectoryW(folder->c_str(), nullptr)) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_ALREADY_EXISTS) return windows_error(error);
    }
    if (end == std::string::npos) break;
    end = path.find_first_not_of(separators, end);
  }
  const auto whole = widen(path);
  if (!whole) return Error{whole.error().text, EINVAL};
  const DWORD attributes = ::GetFileAttributesW(whole->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return windows_error(::GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return windows_error(ERROR_DIRECTORY);
  return {};
}

Result<std::string> working_folder() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return windows_error(::GetLastError());
    if (length < buffer.size()) {
      buffer.resize(length);
      return {in_place_value, narrow(buffer)};
    }
    buffer.resize(length);
  }
}

}  // namespace app_agent::util
