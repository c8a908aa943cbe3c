#include "shell/running_commands.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <unordered_set>

#include "util/system_error.hpp"

namespace app_agent::shell {
namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_set<pid_t> running;
};

// Never destroyed: commands may end on other threads while the process exits.
Registry& registry() {
  static auto* instance = new Registry;
  return *instance;
}

}  // namespace

util::Result<pid_t> start_listed_command(const std::function<int(pid_t&)>& spawn) {
  std::lock_guard lock(registry().mutex);
  pid_t pid = 0;
  if (const int error = spawn(pid); error != 0) return util::system_error({}, error);
  registry().running.insert(pid);
  return pid;
}

util::Result<int> wait_for_listed_command(pid_t pid) {
  for (;;) {
    // Waits without reaping, so the id stays the child's while it is listed. macOS has been seen
    // to answer this for a child that only stopped: the code says whether it really ended.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      std::lock_guard lock(registry().mutex);
      registry().running.erase(pid);
      return util::system_error({}, error);
    }
    if (info.si_code != CLD_EXITED && info.si_code != CLD_KILLED && info.si_code != CLD_DUMPED) {
      // Reported again at once while it stays stopped: look again a little later.
      ::usleep(50'000);
      continue;
    }
    // The child has ended, so reaping it cannot block: the lock is never held while waiting, and
    // an ending agent never waits for it.
    std::lock_guard lock(registry().mutex);
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (reaped < 0) return util::system_error();
    if (reaped == pid) {
      registry().running.erase(pid);
      return status;
    }
  }
}

void end_running_commands() {
  // Held for good: the process is ending, and no command may be reaped (freeing its id for
  // reuse) between being listed and being killed.
  registry().mutex.lock();
  // Each command leads a process group of its own: end whatever it started too.
  for (const pid_t pid : registry().running) ::kill(-pid, SIGKILL);
}

}  // namespace app_agent::shell
