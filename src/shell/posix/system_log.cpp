#include "shell/system_log.hpp"

#include <syslog.h>

#include <string>

#include "log/log.hpp"

namespace app_agent::shell {

void report_to_system_log(std::string_view ident, Severity severity, std::string_view message) {
  // openlog keeps the pointer until closelog, so the name lives until then.
  const std::string name(ident);
  ::openlog(name.c_str(), LOG_PID, LOG_USER);
  ::syslog(severity == Severity::error ? LOG_ERR : LOG_WARNING, "%s",
           log::escape_controls(message).c_str());
  ::closelog();
}

}  // namespace app_agent::shell
