#pragma once
// The calendar fields of a moment in UTC, on every system's own thread-safe call.
#include <ctime>

namespace app_agent::util {

inline std::tm utc_calendar(std::time_t moment) {
  std::tm fields{};
#ifdef _WIN32
  ::gmtime_s(&fields, &moment);
#else
  ::gmtime_r(&moment, &fields);
#endif
  return fields;
}

}  // namespace app_agent::util
