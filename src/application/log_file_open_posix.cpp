// Opening the log file on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "application/log_file_open.hpp"
#include "util/system_error.hpp"

namespace app_agent::application {
namespace {

// Why what is at the log file's path is not a log file the agent may use, if it is not.
std::optional<std::string_view> not_a_log_file(mode_t mode) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "something else";
}

}  // namespace

// Never through a final symbolic link, and without waiting on a named pipe.
util::Result<OpenLogFile> open_log_file(const std::string& file) {
  const int flags = O_RDWR | O_APPEND | O_CREAT;
  const auto refused = [&](std::string_view what) {
    return util::Error{"failed to open log file " + file + ": it is " + std::string(what) +
                       ", not a regular file"};
  };
  util::UniqueFd fd(::open(file.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  struct stat status {};
  if (!fd) {
    // A link's own status says what it is; O_NOFOLLOW only says "too many levels of links".
    const int error = errno;
    if (::lstat(file.c_str(), &status) == 0) {
      if (const auto what = not_a_log_file(status.st_mode)) return refused(*what);
    }
    return util::system_error(error, "failed to open log file " + file);
  }
  if (::fstat(fd.get(), &status) != 0) {
    const int error = errno;
    return util::system_error(error, "failed to measure log file " + file);
  }
  if (const auto what = not_a_log_file(status.st_mode)) return refused(*what);
  return OpenLogFile{std::move(fd), static_cast<std::uintmax_t>(status.st_size)};
}

util::Result<> empty_log_file(const OpenLogFile& log) {
  if (::ftruncate(log.fd.get(), 0) != 0) return util::system_error();
  return {};
}

}  // namespace app_agent::application
