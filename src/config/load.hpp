#pragma once
// Builds the Config from three layers, later winning: built-in defaults, the first "App.toml"
// found upwards from the working folder, and "APP_AGENT_" environment variables.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "util/result.hpp"

namespace app_agent::config {

inline constexpr std::string_view env_prefix = "APP_AGENT_";
inline constexpr std::string_view file_name = "App.toml";
// The most parts a key may have (a setting has one): deeper keys are a load error, so nothing
// nests without bound. App.toml and a typed environment value hold fewer dots than this.
inline constexpr std::size_t max_key_parts = 1000;

// Told, in words, about an App.toml that was found but passed over.
using Notice = std::function<void(const std::string&)>;

// A failure's text names the offending key or file and the layer it came from.
// `environment` holds "NAME=value" entries, as in `environ`. An App.toml that is not the user's
// own, or that others can write, is not read: loading goes on as without it, and `notice` says so.
util::Result<Config> load(const std::string& working_folder,
                          const std::vector<std::string>& environment, const Notice& notice = {});

// The same, with `content` standing for the App.toml found at `file`.
util::Result<Config> load_with_file(const std::string& file, std::string_view content,
                                    const std::vector<std::string>& environment);

// The same, from the process's own working folder and environment.
util::Result<Config> load_from_process(const Notice& notice = {});

}  // namespace app_agent::config
