#include "config/config.hpp"

#include <array>
#include <utility>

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

std::optional<log::Level> parse_level(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, log::Level>, 6> levels{{
      {"OFF", log::Level::off},
      {"ERROR", log::Level::error},
      {"WARN", log::Level::warn},
      {"INFO", log::Level::info},
      {"DEBUG", log::Level::debug},
      {"TRACE", log::Level::trace},
  }};
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  for (const auto& [level_name, level] : levels) {
    if (name.size() != level_name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) same = upper(name[i]) == level_name[i];
    if (same) return level;
  }
  return std::nullopt;
}

}  // namespace app_agent::config
