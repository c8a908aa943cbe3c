#pragma once
#include "app_agent.hpp"

namespace app_agent::server::services::disable_autostart {

// Removes the agent's login item; false (and a debug line) when that fails.
bool disable_autostart(const ServerState& state);

}  // namespace app_agent::server::services::disable_autostart
