#include "server/services/enable_autostart/enable_autostart.hpp"

#include "log/log.hpp"

namespace app_agent::server::services::enable_autostart {

bool enable_autostart(const ServerState& state) {
  if (auto done = state.app_handle.login_items->enable(); !done) {
    log::debug("error while enabling autostart: {}", done.error().text);
    return false;
  }
  return true;
}

}  // namespace app_agent::server::services::enable_autostart
