#include <windows.h>

#include <bit>
#include <thread>

#include "shell/scheduling.hpp"

namespace app_agent::shell {

unsigned usable_processors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
  }
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? all : 1;
}

SchedulerThread this_scheduler_thread() {
  return ::GetCurrentThreadId();
}

// Windows tells a thread's state only through the system-wide process snapshot, far too costly
// to take here: elapsed time decides alone.
bool is_waiting(SchedulerThread) {
  return true;
}

}  // namespace app_agent::shell
