#pragma once
// The agent's settings, loaded once at start-up and never changed afterwards.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "log/log.hpp"
#include "util/result.hpp"

namespace app_agent::config {

struct Config {
  std::string log_level = "info";
  std::string logs_dir_location = "logs";
  std::string desktop_state_file_location = "desktop.json";
  // When absent, the agent's application location is the base folder.
  std::optional<std::string> location_base_path;
  std::uint16_t server_port = 42950;

  bool operator==(const Config&) const = default;
};

// The folder the log folder and the state file are joined onto: `location_base_path` when set,
// else the application location.
std::string base_folder(const Config& config, const std::string& app_location);
std::string log_folder(const Config& config, const std::string& app_location);
std::string desktop_state_file(const Config& config, const std::string& app_location);

// A level name in any ASCII letter case, untrimmed.
util::Result<log::Level> parse_level(std::string_view name);

}  // namespace app_agent::config
