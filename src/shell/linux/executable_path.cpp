#include <unistd.h>

#include <vector>

#include "shell/executable_path.hpp"
#include "util/system_error.hpp"

namespace app_agent::shell {

util::Result<std::string> executable_path() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return util::system_error();
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return {util::in_place_value, buffer.data(), static_cast<std::size_t>(length)};
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace app_agent::shell
