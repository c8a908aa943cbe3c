#pragma once
// Whether the desktop application can be opened for a user: its executable is installed and the
// user is signed in there.
#include <optional>
#include <string>
#include <string_view>

#include "desktop_state/desktop_state.hpp"

namespace app_agent::server::services::can_open {

struct CanOpenResult {
  bool can_open = false;

  std::string_view to_json() const {
    return can_open ? R"({"canOpen":true})" : R"({"canOpen":false})";
  }
};

// Whether `desktop`, the request's one reading of the desktop state (nothing when it could not be
// read), has the executable installed and `user_id` signed in. Never fails: every negative
// outcome is false, its reason a debug line in the log.
bool can_open(const std::optional<desktop_state::DesktopState>& desktop,
              std::optional<std::string> user_id);

}  // namespace app_agent::server::services::can_open
