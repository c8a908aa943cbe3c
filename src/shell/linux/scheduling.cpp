#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <thread>

#include "shell/scheduling.hpp"
#include "util/unique_fd.hpp"

namespace app_agent::shell {

unsigned usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? all : 1;
}

SchedulerThread this_scheduler_thread() {
  return static_cast<SchedulerThread>(::gettid());
}

bool is_waiting(SchedulerThread thread) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%llu/stat",
                static_cast<unsigned long long>(thread));
  const util::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return true;
  char text[512];
  const ssize_t length = ::read(fd.get(), text, sizeof text);
  if (length <= 0) return true;
  // "tid (name) S ...": the name may hold spaces and parentheses, so the state follows the last
  // closing one.
  const std::string_view stat(text, static_cast<std::size_t>(length));
  const auto name_end = stat.rfind(')');
  if (name_end == std::string_view::npos || name_end + 2 >= stat.size()) return true;
  const char state = stat[name_end + 2];
  // S: asleep, interruptibly; D: asleep in the kernel, as on a volume that stops answering.
  return state == 'S' || state == 'D';
}

}  // namespace app_agent::shell
