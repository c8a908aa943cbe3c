#include "shell/executable_path.hpp"

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#else
#include <unistd.h>
#endif

#include <cstdint>
#include <vector>

#include "util/system_error.hpp"

namespace app_agent::shell {

util::Result<std::string> executable_path() {
#if defined(__APPLE__)
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
    return util::Error{"executable path too long"};
  }
  return {util::in_place_value, buffer.data()};
#else
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return util::system_error();
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return {util::in_place_value, buffer.data(), static_cast<std::size_t>(length)};
    }
    buffer.resize(buffer.size() * 2);
  }
#endif
}

}  // namespace app_agent::shell
