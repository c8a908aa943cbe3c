#include <mach/mach.h>
#include <pthread.h>

#include <thread>

#include "shell/scheduling.hpp"

namespace app_agent::shell {

// macOS lets a process set no affinity: every processor is usable.
unsigned usable_processors() {
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? all : 1;
}

SchedulerThread this_scheduler_thread() {
  // The port stays valid while the thread lives, and the runtime's threads live as long as it.
  return static_cast<SchedulerThread>(::pthread_mach_thread_np(::pthread_self()));
}

bool is_waiting(SchedulerThread thread) {
  thread_basic_info_data_t info{};
  mach_msg_type_number_t count = THREAD_BASIC_INFO_COUNT;
  if (::thread_info(static_cast<thread_act_t>(thread), THREAD_BASIC_INFO,
                    reinterpret_cast<thread_info_t>(&info), &count) != KERN_SUCCESS) {
    return true;
  }
  return info.run_state == TH_STATE_WAITING || info.run_state == TH_STATE_UNINTERRUPTIBLE;
}

}  // namespace app_agent::shell
