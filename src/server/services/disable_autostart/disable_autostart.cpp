#include "server/services/disable_autostart/disable_autostart.hpp"

#include "log/log.hpp"

namespace app_agent::server::services::disable_autostart {

bool disable_autostart(const ServerState& state) {
  if (auto error = state.app_handle.login_items->disable()) {
    log::debug("error while disabling autostart: {}", *error);
    return false;
  }
  return true;
}

}  // namespace app_agent::server::services::disable_autostart
