#pragma once
// The desktop backend the agent was built with: how it opens URLs and starts at login. Chosen at
// build time (APP_AGENT_DESKTOP_BACKEND): macOS's `/usr/bin/open` and `osascript`, a free
// desktop's `xdg-open` and XDG autostart entry, or Windows's shell and Run key.
#include <memory>
#include <optional>
#include <string>

#include "shell/login_items.hpp"
#include "shell/url_opener.hpp"
#include "util/result.hpp"

namespace app_agent::application {

struct DesktopBackend {
  std::shared_ptr<const shell::UrlOpener> url_opener;
  std::shared_ptr<const shell::LoginItems> login_items;
};

// The backend for the agent running as `executable` with `location_base_path` set or not. Fails
// when the login item's path cannot be worked out.
util::Result<DesktopBackend> make_desktop_backend(
    const std::string& executable, const std::optional<std::string>& location_base_path);

}  // namespace app_agent::application
