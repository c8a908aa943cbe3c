#include <mach-o/dyld.h>

#include <cstdint>
#include <vector>

#include "shell/executable_path.hpp"

namespace app_agent::shell {

util::Result<std::string> executable_path() {
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
    return util::Error{"executable path too long"};
  }
  return {util::in_place_value, buffer.data()};
}

}  // namespace app_agent::shell
