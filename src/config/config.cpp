#include "config/config.hpp"

#include <array>
#include <utility>

#include "util/ascii.hpp"
#include "util/path.hpp"

namespace app_agent::config {

std::string base_folder(const Config& config, const std::string& app_location) {
  return config.location_base_path.value_or(app_location);
}

std::string log_folder(const Config& config, const std::string& app_location) {
  return util::join(base_folder(config, app_location), config.logs_dir_location);
}

std::string desktop_state_file(const Config& config, const std::string& app_location) {
  return util::join(base_folder(config, app_location), config.desktop_state_file_location);
}

util::Result<log::Level> parse_level(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, log::Level>, 6> levels{{
      {"OFF", log::Level::off},
      {"ERROR", log::Level::error},
      {"WARN", log::Level::warn},
      {"INFO", log::Level::info},
      {"DEBUG", log::Level::debug},
      {"TRACE", log::Level::trace},
  }};
  for (const auto& [level_name, level] : levels) {
    if (util::equal_ignoring_ascii_case(name, level_name)) return level;
  }
  return util::Error{"attempted to convert a string that doesn't match an existing log level: " +
                     std::string(name)};
}

}  // namespace app_agent::config
