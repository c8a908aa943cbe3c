#pragma once
// That the agent runs, its version, and whether it starts at login.
#include <string>

#include "app_agent.hpp"

namespace app_agent::server::services::health_check {

struct HealthCheckResult {
  bool healthy = false;
  std::string current_version;
  bool autostart_enabled = false;

  // Members always in this order: healthy, currentVersion, autostartEnabled.
  std::string to_json() const;
};

HealthCheckResult health_check(const ServerState& state);

}  // namespace app_agent::server::services::health_check
