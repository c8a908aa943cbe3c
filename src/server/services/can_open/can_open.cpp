#include "server/services/can_open/can_open.hpp"

#include <algorithm>
#include <optional>

#include "log/log.hpp"
#include "shell/runtime.hpp"
#include "util/file_status.hpp"

namespace app_agent::server::services::can_open {
bool can_open(const std::optional<desktop_state::DesktopState>& desktop,
              std::optional<std::string> user_id) {
  if (!user_id) {
    log::debug("user_id not found");
    return false;
  }
  if (!desktop) return false;
  if (!desktop->executable_path) {
    log::debug("desktop_state.executable_path not exists");
    return false;
  }
  const std::string& path = *desktop->executable_path;
  // A regular file (links followed) with at least one execute bit.
  const auto app = [&]() -> std::optional<util::FileStatus> {
    const shell::FileCall file_call(path);
    if (file_call.held_elsewhere()) return std::nullopt;
    return util::file_status(path);
  }();
  // Its volume has stopped answering (a network share, a disk gone): the look would only wait
  // beside the one already waiting, and the application cannot be started from there now.
  if (!app) {
    log::debug("app not answering ({})", path);
    return false;
  }
  if (!app->regular_file || !app->executable) {
    log::debug("app not exists ({})", *desktop->executable_path);
    return false;
  }
  if (!desktop->authed_user_ids) {
    log::debug("desktop_state.authed_user_ids not exists");
    return false;
  }
  const auto& users = *desktop->authed_user_ids;
  if (std::find(users.begin(), users.end(), *user_id) == users.end()) {
    log::debug("user ({}) is not authed", *user_id);
    return false;
  }
  return true;
}

}  // namespace app_agent::server::services::can_open
