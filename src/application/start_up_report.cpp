#include "application/start_up_report.hpp"

#include <cstdio>
#include <cstdlib>

#include "identity.hpp"
#include "log/log.hpp"
#include "shell/system_log.hpp"

namespace app_agent::application {

namespace {

// Standard error gets the text escaped, so that a value from the environment or App.toml cannot
// drive the terminal; the system log escapes its own copy.
void report(shell::Severity severity, std::string_view prefix, const std::string& text) {
  std::fprintf(stderr, "%.*s%s\n", static_cast<int>(prefix.size()), prefix.data(),
               log::escape_controls(text).c_str());
  shell::report_to_system_log(identity::product_name, severity, text);
}

}  // namespace

void stop_start_up(std::string_view message, std::string_view details) {
  std::string line(message);
  if (!details.empty()) line += ": " + std::string(details);
  report(shell::Severity::error, "", line);
  std::exit(1);
}

void warn_at_start_up(const std::string& message) {
  report(shell::Severity::warning, "warning: ", message);
}

}  // namespace app_agent::application
