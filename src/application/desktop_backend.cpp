// Compiled into the agent's executable, not its library, with the backend's macro set: the
// tests build one executable of each kind.
#include "application/desktop_backend.hpp"

#include <cstdlib>
#include <vector>

#include "config/load.hpp"
#include "identity.hpp"
#include "util/path.hpp"

#if defined(APP_AGENT_DESKTOP_BACKEND_MACOS)
#include "shell/macos/apple_script_login_items.hpp"
#elif defined(APP_AGENT_DESKTOP_BACKEND_XDG)
#include "shell/xdg/xdg_autostart.hpp"
#elif defined(APP_AGENT_DESKTOP_BACKEND_WINDOWS)
#include "shell/windows/run_key_login_items.hpp"
#else
#error "build with APP_AGENT_DESKTOP_BACKEND_MACOS, _XDG or _WINDOWS"
#endif

namespace app_agent::application {

#if defined(APP_AGENT_DESKTOP_BACKEND_XDG)
namespace {

// What an autostart entry sets for the agent it starts: the base folder, when this start has one,
// so that a start at login finds the same state file and log (an installed agent is started
// with one, its folder holding nothing of the user's). Absolute: the session starts it elsewhere.
util::Result<std::vector<std::string>> autostart_environment(
    const std::optional<std::string>& location_base_path) {
  if (!location_base_path) return std::vector<std::string>{};
  std::string base = *location_base_path;
  if (!util::is_absolute(base)) {
    const auto here = util::working_folder();
    if (!here) return util::Error{"cannot resolve " + base + ": " + here.error().text};
    base = util::join(*here, base);
  }
  return std::vector<std::string>{std::string(config::env_prefix) + "LOCATION_BASE_PATH=" + base};
}

}  // namespace
#endif

util::Result<DesktopBackend> make_desktop_backend(
    const std::string& executable,
    [[maybe_unused]] const std::optional<std::string>& location_base_path) {
  const std::string scope(identity::open_scope);
#if defined(APP_AGENT_DESKTOP_BACKEND_MACOS)
  auto app_path = shell::login_item_app_path(executable, identity::product_name);
  if (!app_path) return app_path.error();
  return DesktopBackend{
      .url_opener = std::make_shared<shell::UrlOpener>(scope),
      .login_items = std::make_shared<shell::AppleScriptLoginItems>(*std::move(app_path)),
  };
#elif defined(APP_AGENT_DESKTOP_BACKEND_WINDOWS)
  // The Run value starts this very executable, wherever it was installed.
  auto app_path = util::canonical(executable);
  if (!app_path) return app_path.error();
  return DesktopBackend{
      .url_opener = std::make_shared<shell::UrlOpener>(scope),
      .login_items = std::make_shared<shell::RunKeyLoginItems>(std::string(identity::product_name),
                                                               *std::move(app_path)),
  };
#else
  // The entry starts this very executable, wherever it was started from.
  auto app_path = util::canonical(executable);
  if (!app_path) return app_path.error();
  auto environment = autostart_environment(location_base_path);
  if (!environment) return environment.error();
  return DesktopBackend{
      .url_opener = std::make_shared<shell::UrlOpener>(
          scope, shell::Launcher{.program = "xdg-open",
                                 .search_path = true,
                                 .let_go_after = std::chrono::milliseconds(1500)}),
      .login_items = std::make_shared<shell::XdgAutostart>(
          std::string(identity::product_name), *std::move(app_path),
          shell::autostart_entry_path(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"),
                                      identity::product_name),
          *std::move(environment)),
  };
#endif
}

}  // namespace app_agent::application
