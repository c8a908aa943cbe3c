#include "server/services/health_check/health_check.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include "log/log.hpp"

namespace app_agent::server::services::health_check {

std::string HealthCheckResult::to_json() const {
  return std::string(R"({"healthy":)") + (healthy ? "true" : "false") + R"(,"currentVersion":)" +
         boost::json::serialize(boost::json::string(current_version)) + R"(,"autostartEnabled":)" +
         (autostart_enabled ? "true" : "false") + "}";
}

HealthCheckResult health_check(const ServerState& state) {
  HealthCheckResult result;
  const auto enabled = state.app_handle.login_items->is_enabled();
  if (enabled) {
    result.autostart_enabled = *enabled;
  } else {
    log::debug("error while checking whether autostart is enabled: {}", enabled.error().text);
  }
  if (state.app_handle.version) {
    result.current_version = *state.app_handle.version;
    result.healthy = true;
  } else {
    log::debug("package.version not found");
    result.current_version = "0.0.0";
  }
  return result;
}

}  // namespace app_agent::server::services::health_check
