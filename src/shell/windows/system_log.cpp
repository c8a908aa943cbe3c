// Windows's event log, as the system log of a failed start.
#include <windows.h>

#include <string>

#include "log/log.hpp"
#include "shell/system_log.hpp"
#include "util/wide.hpp"

namespace app_agent::shell {

void report_to_system_log(std::string_view ident, Severity severity, std::string_view message) {
  const auto source = util::widen(ident);
  const auto text = util::widen(log::escape_controls(message));
  if (!source || !text) return;
  const HANDLE log = ::RegisterEventSourceW(nullptr, source->c_str());
  if (log == nullptr) return;
  const wchar_t* strings[] = {text->c_str()};
  ::ReportEventW(log, severity == Severity::error ? EVENTLOG_ERROR_TYPE : EVENTLOG_WARNING_TYPE, 0,
                 0, nullptr, 1, 0, strings, nullptr);
  ::DeregisterEventSource(log);
}

}  // namespace app_agent::shell
