#include <windows.h>

#include <cerrno>

#include "util/system_error.hpp"
#include "util/wide.hpp"

namespace app_agent::util {
namespace {

// The errno value of the same meaning, for the codes the agent tells apart.
int error_number_of(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
      return ENOMEM;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    default:
      return EIO;
  }
}

std::string windows_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring_view text(buffer != nullptr ? buffer : L"", length);
  // Windows ends its texts with a full stop and a line break.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.')) {
    text.remove_suffix(1);
  }
  std::string narrowed = text.empty() ? "Unknown error" : narrow(text);
  ::LocalFree(buffer);
  return narrowed + " (os error " + std::to_string(code) + ")";
}

}  // namespace

Error windows_error(unsigned long code, std::string_view context) {
  std::string text = windows_text(code);
  if (!context.empty()) text = std::string(context) + ": " + text;
  return Error{std::move(text), error_number_of(code)};
}

}  // namespace app_agent::util
