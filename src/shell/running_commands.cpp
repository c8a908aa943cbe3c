#include "shell/running_commands.hpp"

#include <sys/wait.h>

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
  if (const int error = spawn(pid); error != 0) return util::Error{util::system_error_text(error)};
  registry().running.insert(pid);
  return pid;
}

util::Result<int> wait_for_listed_command(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) break;
  }
  std::lock_guard lock(registry().mutex);
  registry().running.erase(pid);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return util::Error{util::system_error_text(errno)};
  }
  return status;
}

void end_running_commands() {
  // Held for good: the process is ending, and no command may be reaped (freeing its id for
  // reuse) between being listed and being killed.
  registry().mutex.lock();
  // Each command leads a process group of its own: end whatever it started too.
  for (const pid_t pid : registry().running) ::kill(-pid, SIGKILL);
}

}  // namespace app_agent::shell
