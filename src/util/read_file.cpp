#include "util/read_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "util/system_error.hpp"

namespace app_agent::util {

Result<std::string> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{system_error_text(errno)};
  std::string content;
  std::size_t size = 0;
  content.resize(4096);
  for (;;) {
    const ssize_t n = ::read(fd, content.data() + size, content.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return Error{system_error_text(error)};
    }
    size += static_cast<std::size_t>(n);
    // Short only at the end, which saves a read that would find nothing.
    if (size < content.size()) break;
    content.resize(content.size() * 2);
  }
  ::close(fd);
  content.resize(size);
  return {in_place_value, std::move(content)};
}

}  // namespace app_agent::util
