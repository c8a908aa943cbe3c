// Opening the log file on Windows: a handle sharing reading, writing and deletion (another
// agent's start may open it too, and the log may be renamed away), written through the C
// runtime's descriptor made from it.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <optional>

#include "application/log_file_open.hpp"
#include "util/system_error.hpp"
#include "util/wide.hpp"

namespace app_agent::application {
namespace {

// Why the open file is not a log file the agent may use, if it is not.
std::optional<std::string_view> not_a_log_file(HANDLE file) {
  switch (::GetFileType(file)) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_PIPE:
      return "a named pipe";
    case FILE_TYPE_CHAR:
      return "a device";
    default:
      return "something else";
  }
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)) {
    return "something that cannot be told";
  }
  if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return "a symbolic link";
  if (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) return "a folder";
  return std::nullopt;
}

}  // namespace

util::Result<OpenLogFile> open_log_file(const std::string& file) {
  const auto refused = [&](std::string_view what) {
    return util::Error{"failed to open log file " + file + ": it is " + std::string(what) +
                       ", not a regular file"};
  };
  const auto wide = util::widen(file);
  if (!wide) return util::Error{"failed to open log file " + file + ": the path is not UTF-8"};
  // A link or junction in the file's place is opened as itself, to be refused; so is a folder,
  // which needs backup semantics to be opened at all.
  const HANDLE handle = ::CreateFileW(
      wide->c_str(), GENERIC_READ | GENERIC_WRITE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return util::windows_error(::GetLastError(), "failed to open log file " + file);
  }
  if (const auto what = not_a_log_file(handle)) {
    ::CloseHandle(handle);
    return refused(*what);
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle, &size)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    return util::windows_error(error, "failed to measure log file " + file);
  }
  // The descriptor owns the handle from here; every write goes to the end.
  util::UniqueFd fd(::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_BINARY));
  if (!fd) {
    ::CloseHandle(handle);
    return util::Error{"failed to open log file " + file + ": no descriptor for it"};
  }
  return OpenLogFile{std::move(fd), static_cast<std::uintmax_t>(size.QuadPart)};
}

util::Result<> empty_log_file(const OpenLogFile& log) {
  if (const int error = ::_chsize_s(log.fd.get(), 0); error != 0) {
    return util::system_error(error);
  }
  return {};
}

}  // namespace app_agent::application
