#pragma once
// Opens the desktop application at a location, through its own URL scheme.
#include <optional>
#include <string>

#include "app_agent.hpp"
#include "desktop_state/desktop_state.hpp"

namespace app_agent::server::services::open_url {

struct OpenURLOptions {
  std::optional<std::string> path;
  std::optional<std::string> user_id;
};

struct OpenURLResult {
  bool opened = false;

  std::string_view to_json() const { return opened ? R"({"opened":true})" : R"({"opened":false})"; }
};

// Opens with the URL opener of `state`, after the can-open check; `desktop` is the request's one
// reading of the desktop state. Never fails: every failure is `opened` false, with a debug line
// where it has a reason.
OpenURLResult open_url(const ServerState& state,
                       const std::optional<desktop_state::DesktopState>& desktop,
                       const OpenURLOptions& options);

}  // namespace app_agent::server::services::open_url
