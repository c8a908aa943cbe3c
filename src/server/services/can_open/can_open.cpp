#include "server/services/can_open/can_open.hpp"

#include <algorithm>

#include "desktop_state/desktop_state.hpp"
#include "log/log.hpp"
#include "util/file_status.hpp"

namespace app_agent::server::services::can_open {
bool can_open(const ServerState& state, std::optional<std::string> user_id) {
  using desktop_state::DesktopState;
  if (!user_id) {
    log::debug("user_id not found");
    return false;
  }
  const auto installed = DesktopState::from_server_state(state);
  if (!installed) return false;
  if (!installed->executable_path) {
    log::debug("desktop_state.executable_path not exists");
    return false;
  }
  // A regular file (links followed) with at least one execute bit.
  const auto app = util::file_status(*installed->executable_path);
  if (!app.regular_file || !app.executable) {
    log::debug("app not exists ({})", *installed->executable_path);
    return false;
  }
  // The user check reads the state again, so it sees the file as it is now.
  const auto signed_in = DesktopState::from_server_state(state);
  if (!signed_in) return false;
  if (!signed_in->authed_user_ids) {
    log::debug("desktop_state.authed_user_ids not exists");
    return false;
  }
  const auto& users = *signed_in->authed_user_ids;
  if (std::find(users.begin(), users.end(), *user_id) == users.end()) {
    log::debug("user ({}) is not authed", *user_id);
    return false;
  }
  return true;
}

}  // namespace app_agent::server::services::can_open
