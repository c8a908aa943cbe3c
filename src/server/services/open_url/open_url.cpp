#include "server/services/open_url/open_url.hpp"

#include "log/log.hpp"
#include "server/services/can_open/can_open.hpp"

namespace app_agent::server::services::open_url {

OpenURLResult open_url(const ServerState& state,
                       const std::optional<desktop_state::DesktopState>& desktop,
                       const OpenURLOptions& options) {
  if (!can_open::can_open(desktop, options.user_id)) return {false};
  if (!options.path) {
    log::debug("options.path not found");
    return {false};
  }
  if (!desktop) return {false};
  if (!desktop->protocol) {
    log::debug("desktop_state.protocol not exists");
    return {false};
  }
  // Nothing is escaped: the scope check and the launcher see exactly what the page sent.
  const std::string url = *desktop->protocol + "://" + *options.path;
  if (auto opened = state.app_handle.url_opener->open(url); !opened) {
    log::debug("error while opening app ({}): {}", url, opened.error().text);
    return {false};
  }
  return {true};
}

}  // namespace app_agent::server::services::open_url
