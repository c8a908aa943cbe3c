#pragma once
// Builds the Config from three layers, later winning: built-in defaults, the first "App.toml"
// found upwards from the working folder, and "APP_AGENT_" environment variables.
#include <string>
#include <variant>
#include <vector>

#include "config/config.hpp"

namespace app_agent::config {

inline constexpr std::string_view env_prefix = "APP_AGENT_";
inline constexpr std::string_view file_name = "App.toml";

struct LoadError {
  // Names the offending key or file and the layer it came from.
  std::string description;
};

// `environment` holds "NAME=value" entries, as in `environ`.
std::variant<Config, LoadError> load(const std::string& working_folder,
                                     const std::vector<std::string>& environment);

// The same, from the process's own working folder and environment.
std::variant<Config, LoadError> load_from_process();

}  // namespace app_agent::config
