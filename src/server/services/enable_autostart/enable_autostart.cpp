#include "server/services/enable_autostart/enable_autostart.hpp"

#include "log/log.hpp"

namespace app_agent::server::services::enable_autostart {

bool enable_autostart(const ServerState& state) {
  if (auto error = state.app_handle.login_items->enable()) {
    log::debug("error while enabling autostart: {}", *error);
    return false;
  }
  return true;
}

}  // namespace app_agent::server::services::enable_autostart
