#pragma once
#include "app_agent.hpp"

namespace app_agent::server::services::enable_autostart {

// Adds the agent's login item; false (and a debug line) when that fails.
bool enable_autostart(const ServerState& state);

}  // namespace app_agent::server::services::enable_autostart
