#include "application/logging_setup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>

#include "util/file_status.hpp"
#include "util/path.hpp"
#include "util/system_error.hpp"
#include "util/unique_fd.hpp"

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

struct OpenLogFile {
  util::UniqueFd fd;
  std::uintmax_t size;
};

// Opens the log file with `flags`, never through a final symbolic link and without waiting on a
// named pipe, and only when what was opened is a regular file.
util::Result<OpenLogFile> open_log_file(const std::string& file, int flags) {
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

// The log folder, made only when missing: a regular file in its place is then the log file's
// failure. Then the log file in it, opened to be read and appended to.
util::Result<OpenLogFile> open_in_folder(const std::string& folder, const std::string& file) {
  if (!util::file_status(folder).exists) {
    if (auto made = util::create_folders(folder); !made) {
      return util::Error{"failed to create log folder " + folder + ": " + made.error().text};
    }
  }
  return open_log_file(file, O_RDWR | O_APPEND | O_CREAT);
}

}  // namespace

util::Result<> set_up_logging(const std::string& folder, log::Level threshold,
                              std::string_view product_name) {
  const std::string file = util::join(folder, std::string(product_name) + ".log");
  auto opened = open_in_folder(folder, file);
  if (!opened) return opened.error();
  // Read as well as appended to: the last byte says whether an earlier run left a line unfinished.
  // An over-size log from earlier runs is emptied; the size rule applies only here. Emptied in
  // place, not deleted: an agent already running (this start will fail to bind) goes on writing
  // into the same file, and its lines must stay readable there.
  if (opened->size > log_size_limit && ::ftruncate(opened->fd.get(), 0) != 0) {
    const int error = errno;
    return util::system_error(error, "failed to empty log file " + file);
  }
  log::Console* console = nullptr;
  try {
    console = new log::Console(STDOUT_FILENO);
  } catch (const std::system_error& e) {
    return util::Error{std::string("failed to start the log's writer for standard output: ") +
                       e.what()};
  }
  // The same rules for a file opened afresh, when the one written to was removed or renamed away.
  auto reopen = [folder, file]() -> util::Result<util::UniqueFd> {
    auto again = open_in_folder(folder, file);
    if (!again) return again.error();
    return std::move(again->fd);
  };
  log::install({.file = std::move(opened->fd),
                .file_name = file,
                .reopen = std::move(reopen),
                .console = console},
               threshold);
  return {};
}

}  // namespace app_agent::application
