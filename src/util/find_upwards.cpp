#include "util/find_upwards.hpp"

#include <sys/stat.h>

#include "util/path.hpp"

namespace app_agent::util {

bool names_regular_file(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::optional<std::string> find_upwards(std::string folder, std::string_view name) {
  for (;;) {
    if (auto candidate = join(folder, name); names_regular_file(candidate)) return candidate;
    if (!has_relative_part(folder)) return std::nullopt;
    folder = std::string(parent(folder));
  }
}

}  // namespace app_agent::util
