#include "util/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "util/system_error.hpp"
#include "util/unique_fd.hpp"

namespace app_agent::util {
namespace {

Error too_large(std::size_t limit) {
  return Error{"larger than " + std::to_string(limit) + " bytes"};
}

// Without O_NONBLOCK, opening a named pipe waits for a writer, for good; without O_NOCTTY, a
// terminal could become the agent's.
UniqueFd open_for_reading(const std::string& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

// How far a read goes: to the end, or to the size the file's status gave. The latter saves the
// read that finds the end, for a file whose every prefix is invalid (the JSON state file); a file
// read line by line (App.toml, an autostart entry) is read to its end, so that lines written
// meanwhile are not lost.
enum class Until { end, measured_size };

// All of the regular file open as `fd`, `status` its own, into `content`.
Result<> read_open_file(const UniqueFd& fd, const struct stat& status, std::size_t limit,
                        Until until, std::string& content) {
  if (static_cast<std::uintmax_t>(status.st_size) > limit) return too_large(limit);
  // One byte more than the size, to notice a file that grew since it was measured.
  content.resize(static_cast<std::size_t>(status.st_size) + 1);
  std::size_t size = 0;
  for (;;) {
    if (size == content.size()) {
      if (size > limit) return too_large(limit);
      content.resize(std::min(content.size() * 2, limit + 1));
    }
    const ssize_t n = ::read(fd.get(), content.data() + size, content.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_error();
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
    if (until == Until::measured_size && size == static_cast<std::size_t>(status.st_size)) break;
  }
  content.resize(size);
  return {};
}

}  // namespace

Result<std::string> read_file(const std::string& path, std::size_t limit) {
  auto read = read_owned_file(path, limit);
  if (!read) return read.error();
  return {in_place_value, std::move(read->text)};
}

std::optional<Result<std::string>> read_regular_file(const std::string& path, std::size_t limit) {
  std::string content;
  auto read = read_regular_file(path, content, limit);
  if (!read) return std::nullopt;
  if (!*read) return Result<std::string>{read->error()};
  return Result<std::string>{in_place_value, std::move(content)};
}

std::optional<Result<>> read_regular_file(const std::string& path, std::string& content,
                                          std::size_t limit) {
  const UniqueFd fd = open_for_reading(path);
  struct stat status {};
  if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return read_open_file(fd, status, limit, Until::measured_size, content);
}

Result<OwnedContent> read_owned_file(const std::string& path, std::size_t limit) {
  const UniqueFd fd = open_for_reading(path);
  if (!fd) return system_error();
  // What was opened, not what was at the path a moment before.
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return system_error();
  if (!S_ISREG(status.st_mode)) return Error{"not a regular file"};
  std::string text;
  if (auto read = read_open_file(fd, status, limit, Until::end, text); !read) return read.error();
  return OwnedContent{std::move(text), status.st_uid, static_cast<mode_t>(status.st_mode & 07777)};
}

}  // namespace app_agent::util
