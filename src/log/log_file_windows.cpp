#include <io.h>
#include <windows.h>

#include "log/log_file.hpp"
#include "util/wide.hpp"

namespace app_agent::log {
namespace {

std::optional<FileIdentity> identity_of(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(file, &information)) return std::nullopt;
  return FileIdentity{
      information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

}  // namespace

std::optional<FileIdentity> identity_of_open(int fd) {
  return identity_of(handle_of(fd));
}

std::optional<FileIdentity> identity_at(const std::string& path) {
  const auto wide = util::widen(path);
  if (!wide) return std::nullopt;
  // No access asked: only what the file is. A link or junction is opened as itself.
  const HANDLE file = ::CreateFileW(
      wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  auto identity = identity_of(file);
  ::CloseHandle(file);
  return identity;
}

bool ends_mid_line(int fd) {
  const HANDLE file = handle_of(fd);
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size) || size.QuadPart == 0) return false;
  // A read at an offset of its own, which leaves the descriptor's position where it was.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(size.QuadPart - 1);
  at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
  char last = '\n';
  DWORD read = 0;
  return ::ReadFile(file, &last, 1, &read, &at) && read == 1 && last != '\n';
}

}  // namespace app_agent::log
