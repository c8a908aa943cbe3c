#pragma once
// A ServerState for tests: files under a temporary base folder, fake commands by path.
#include "app_agent.hpp"
#include "shell/macos/apple_script_login_items.hpp"

namespace test_support {

inline app_agent::ServerState make_state(const std::string& base,
                                         std::string launcher = "/nonexistent/open",
                                         std::string osascript = "/nonexistent/osascript",
                                         std::string app_path = "/nonexistent/BrelkoAppAgent.app",
                                         std::optional<std::string> version = "0.0.9") {
  app_agent::config::Config config;
  config.location_base_path = base;
  // Port 0 lets the system pick a free port, which ServerFixture learns through serve's bound-port
  // callback.
  config.server_port = 0;
  app_agent::shell::AppHandle handle{
      .version = version,
      .url_opener = std::make_shared<app_agent::shell::UrlOpener>(
          "^brelko://", app_agent::shell::Launcher{.program = std::move(launcher)}),
      .login_items = std::make_shared<app_agent::shell::AppleScriptLoginItems>(
          std::move(app_path), std::move(osascript)),
  };
  return app_agent::ServerState(std::move(handle), std::move(config), "/nonexistent/location");
}

}  // namespace test_support
