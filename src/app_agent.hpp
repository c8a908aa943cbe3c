#pragma once
// What every request handler shares, read-only, for the life of the server.
#include <string>

#include "config/config.hpp"
#include "shell/app_handle.hpp"

namespace app_agent {

// How the server and the services read the configuration.
class AppController {
 public:
  virtual ~AppController() = default;
  // A complete copy of the agent's Config.
  virtual config::Config custom_config() const = 0;
};

// Made once, then only read: `desktop_state_file` is worked out from `config` and `app_location`
// when the state is made, so changing either afterwards would leave it behind.
struct ServerState final : AppController {
  ServerState(shell::AppHandle app_handle, config::Config config, std::string app_location)
      : app_handle(std::move(app_handle)),
        config(std::move(config)),
        app_location(std::move(app_location)),
        desktop_state_file(config::desktop_state_file(this->config, this->app_location)) {}

  config::Config custom_config() const override { return config; }

  shell::AppHandle app_handle;
  config::Config config;
  std::string app_location;
  // Resolved once, here: reading the state file needs this path and nothing else.
  std::string desktop_state_file;
};

}  // namespace app_agent
