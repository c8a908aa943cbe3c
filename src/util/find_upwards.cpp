#include "util/find_upwards.hpp"

#include <sys/stat.h>

namespace app_agent::util {

bool names_regular_file(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::optional<std::filesystem::path> find_upwards(std::filesystem::path folder,
                                                  const std::filesystem::path& name) {
  for (;;) {
    if (auto candidate = folder / name; names_regular_file(candidate)) return candidate;
    if (!folder.has_relative_path()) return std::nullopt;
    folder = folder.parent_path();
  }
}

}  // namespace app_agent::util
