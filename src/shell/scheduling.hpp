#pragma once
// What the system's scheduler says of this process: how many processors it may run on, and
// whether one of its threads is waiting (blocked in a call) rather than running or ready to run.
#include <cstdint>

namespace app_agent::shell {

// The processors this process may run on: its affinity where the system has one (as `taskset`
// or a container sets it), not the machine's total. At least 1.
unsigned usable_processors();

// How a thread of this process is named to the scheduler; 0 names none.
using SchedulerThread = std::uint64_t;

// The calling thread.
SchedulerThread this_scheduler_thread();

// Whether `thread` is asleep in the kernel (waiting on a file, a lock or the network) rather
// than running, ready to run, or stopped. Where the system cannot tell, true: the caller then
// goes by elapsed time alone.
bool is_waiting(SchedulerThread thread);

}  // namespace app_agent::shell
