#include "util/find_upwards.hpp"

#include "util/file_status.hpp"
#include "util/path.hpp"

namespace app_agent::util {

std::optional<std::string> find_upwards(std::string folder, std::string_view name) {
  for (;;) {
    if (auto candidate = join(folder, name); file_status(candidate).regular_file) return candidate;
    if (!has_relative_part(folder)) return std::nullopt;
    folder = std::string(parent(folder));
  }
}

}  // namespace app_agent::util
