#pragma once
// What the desktop application records in its state file, read afresh on every call.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_agent.hpp"

namespace app_agent::desktop_state {

// The web application's origin, when the state file names none.
inline constexpr std::string_view default_app_origin = "https://app.brelko.com";

struct DesktopState {
  std::optional<std::vector<std::string>> authed_user_ids;
  std::optional<std::string> app_origin = std::string(default_app_origin);
  std::optional<std::string> executable_path;
  std::optional<std::string> protocol;

  // The defaults when nothing exists at the file's path; the file's values over the defaults
  // when it is valid; nothing when it exists but cannot be read or is not a valid state file.
  static std::optional<DesktopState> from_server_state(const ServerState& state);

  bool operator==(const DesktopState&) const = default;
};

// The state file's path: the base folder joined with the configured location.
std::string state_file_path(const ServerState& state);

}  // namespace app_agent::desktop_state
