#pragma once
// The system's own log (macOS's unified log, the journal or a syslog daemon elsewhere): where a
// failed start can be read when the agent was started without a terminal, by Finder or at login.
#include <string_view>

namespace app_agent::shell {

enum class Severity { error, warning };

// Writes `message` under the name `ident`, control characters escaped. Without a system log to
// take it, nothing happens.
void report_to_system_log(std::string_view ident, Severity severity, std::string_view message);

}  // namespace app_agent::shell
