#pragma once
// How a start tells the user what went wrong before the log exists. Started by Finder, by
// LaunchServices or at login, the agent's standard error goes nowhere: the system log has it too.
#include <string>
#include <string_view>

namespace app_agent::application {

// Writes "<message>: <details>" (or the message alone) to standard error and the system log,
// then ends the process with status 1.
[[noreturn]] void stop_start_up(std::string_view message, std::string_view details);

// Something the user should know of a start that goes on, such as a configuration file passed
// over: "warning: <message>" on standard error, and the system log.
void warn_at_start_up(const std::string& message);

}  // namespace app_agent::application
