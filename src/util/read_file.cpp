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

}  // namespace

Result<std::string> read_file(const std::string& path, std::size_t limit) {
  auto read = read_owned_file(path, limit);
  if (!read) return read.error();
  return {in_place_value, std::move(read->text)};
}

Result<OwnedContent> read_owned_file(const std::string& path, std::size_t limit) {
  // Without O_NONBLOCK, opening a named pipe waits for a writer, for good.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return system_error();
  // What was opened, not what was at the path a moment before.
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return system_error();
  if (!S_ISREG(status.st_mode)) return Error{"not a regular file"};
  if (static_cast<std::uintmax_t>(status.st_size) > limit) return too_large(limit);

  // One byte more than the limit, to notice a file that grew since it was measured.
  std::string content(static_cast<std::size_t>(status.st_size) + 1, '\0');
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
  }
  content.resize(size);
  return OwnedContent{std::move(content), status.st_uid,
                      static_cast<mode_t>(status.st_mode & 07777)};
}

}  // namespace app_agent::util
