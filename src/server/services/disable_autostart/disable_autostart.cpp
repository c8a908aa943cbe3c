#include "server/services/disable_autostart/disable_autostart.hpp"

#include "log/log.hpp"

namespace app_agent::server::services::disable_autostart {

bool disable_autostart(const ServerState& state) {
  if (auto done = state.app_handle.login_items->disable(); !done) {
    log::debug("error while disabling autostart: {}", done.error().text);
    return false;
  }
  return true;
}

}  // namespace app_agent::server::services::disable_autostart
