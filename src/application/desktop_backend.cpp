// Compiled into the agent's executable, not its library, with the backend's macro set: the
// tests build one executable of each kind.
#include "application/desktop_backend.hpp"

#include <cstdlib>

#include "identity.hpp"
#include "shell/apple_script_login_items.hpp"
#include "shell/xdg_autostart.hpp"
#include "util/path.hpp"

#if !defined(APP_AGENT_DESKTOP_BACKEND_MACOS) && !defined(APP_AGENT_DESKTOP_BACKEND_XDG)
#error "build with APP_AGENT_DESKTOP_BACKEND_MACOS or APP_AGENT_DESKTOP_BACKEND_XDG"
#endif

namespace app_agent::application {

util::Result<DesktopBackend> make_desktop_backend(const std::string& executable) {
  const std::string scope(identity::open_scope);
#if defined(APP_AGENT_DESKTOP_BACKEND_MACOS)
  auto app_path = shell::login_item_app_path(executable, identity::product_name);
  if (!app_path) return app_path.error();
  return DesktopBackend{
      .url_opener = std::make_shared<shell::UrlOpener>(scope),
      .login_items = std::make_shared<shell::AppleScriptLoginItems>(*std::move(app_path)),
  };
#else
  // The entry starts this very executable, wherever it was started from.
  auto app_path = util::canonical(executable);
  if (!app_path) return util::Error{"cannot resolve " + executable + ": " + app_path.error().text};
  return DesktopBackend{
      .url_opener = std::make_shared<shell::UrlOpener>(scope, "xdg-open", true),
      .login_items = std::make_shared<shell::XdgAutostart>(
          std::string(identity::product_name), *std::move(app_path),
          shell::autostart_entry_path(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"),
                                      identity::product_name)),
  };
#endif
}

}  // namespace app_agent::application
