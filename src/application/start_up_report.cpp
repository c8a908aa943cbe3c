#include "application/start_up_report.hpp"

#include <cstdio>
#include <cstdlib>

#include "identity.hpp"
#include "log/log.hpp"
#include "shell/system_log.hpp"

namespace app_agent::application {

void stop_start_up(std::string_view message, std::string_view details) {
  std::string line(message);
  if (!details.empty()) line += ": " + std::string(details);
  // A value from the environment or App.toml must not drive the terminal.
  std::fprintf(stderr, "%s\n", log::escape_controls(line).c_str());
  shell::report_to_system_log(identity::product_name, shell::Severity::error, line);
  std::exit(1);
}

void warn_at_start_up(const std::string& message) {
  const std::string text = log::escape_controls(message);
  std::fprintf(stderr, "warning: %s\n", text.c_str());
  shell::report_to_system_log(identity::product_name, shell::Severity::warning, message);
}

}  // namespace app_agent::application
