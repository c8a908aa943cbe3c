#include "shell/running_commands.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <iterator>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "util/system_error.hpp"

namespace app_agent::shell {
namespace {

// A command let go whose end is wanted.
struct Watched {
  pid_t pid;
  LateEnd late_end;
};

struct Registry {
  std::mutex mutex;
  std::unordered_set<pid_t> running;
  // Let go: what they started belongs to the user, and they are only reaped.
  std::unordered_set<pid_t> released;
  // Let go with their end wanted, not yet taken by the watcher.
  std::vector<Watched> to_watch;
  std::condition_variable watch_added;
  bool watcher_started = false;
  bool refusing = false;
};

// Never destroyed: commands may end on other threads while the process exits.
Registry& registry() {
  static auto* instance = new Registry;
  return *instance;
}

// waitpid, again when a signal cut it short.
pid_t wait_pid(pid_t pid, int& status, int options) {
  pid_t reaped = 0;
  while ((reaped = ::waitpid(pid, &status, options)) < 0 && errno == EINTR) {
  }
  return reaped;
}

// Reaps the commands let go that have ended since; called with the registry locked.
void reap_released(Registry& registry) {
  for (auto it = registry.released.begin(); it != registry.released.end();) {
    int status = 0;
    const pid_t reaped = wait_pid(*it, status, WNOHANG);
    it = reaped == 0 ? std::next(it) : registry.released.erase(it);
  }
}

// Whether the child has ended, without reaping it. With WNOHANG in `options`, without waiting.
util::Result<bool> has_ended(pid_t pid, int options) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | options) < 0) {
      if (errno == EINTR) continue;
      return util::system_error();
    }
    // With WNOHANG, a child that has not ended leaves si_pid 0. macOS has been seen to answer for
    // a child that only stopped: the code says whether it really ended.
    if (info.si_pid == 0) return false;
    return info.si_code == CLD_EXITED || info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
  }
}

// Reaps `pid` once it has ended, which it has or is about to; called with the registry locked.
// Gives its wait status, or nothing when the system no longer knows it.
std::optional<int> reap_ended(pid_t pid) {
  int status = 0;
  if (wait_pid(pid, status, 0) != pid) return std::nullopt;
  return status;
}

// How often the watcher looks at the commands it watches.
constexpr auto watch_period = std::chrono::milliseconds(50);

// The one thread that waits for every command let go whose end is wanted: it looks at each in
// turn, reaps those that have ended and tells their `late_end`. It sleeps while there are none.
void watch_released() {
  Registry& registry = shell::registry();
  // The watcher's own, so that it looks at them without the lock.
  std::vector<Watched> watched;
  std::vector<std::pair<LateEnd, int>> ended;
  for (;;) {
    {
      // Held for good once the agent ends: then nothing is reaped or told any more.
      std::unique_lock lock(registry.mutex);
      if (watched.empty()) {
        registry.watch_added.wait(lock, [&] { return !registry.to_watch.empty(); });
      } else {
        registry.watch_added.wait_for(lock, watch_period);
      }
      std::move(registry.to_watch.begin(), registry.to_watch.end(), std::back_inserter(watched));
      registry.to_watch.clear();
    }
    // Unreaped, a watched command keeps its id: looking without the lock cannot find another.
    // Those still running (or only stopped) come first; a command the system no longer knows
    // counts as ended, and is dropped untold.
    const auto done = std::partition(watched.begin(), watched.end(), [](const Watched& command) {
      const auto has = has_ended(command.pid, WNOHANG);
      return has && !*has;
    });
    if (done == watched.end()) continue;
    {
      std::lock_guard lock(registry.mutex);
      for (auto it = done; it != watched.end(); ++it) {
        if (const auto status = reap_ended(it->pid)) {
          ended.emplace_back(std::move(it->late_end), *status);
        }
      }
    }
    watched.erase(done, watched.end());
    for (const auto& [late_end, status] : ended) late_end(status);
    ended.clear();
  }
}

// Lets `pid` go: watched by the watcher when `late_end` wants its end and the watcher can be had,
// else reaped when the next command starts or ends. Called with the registry locked.
void let_go(Registry& registry, pid_t pid, const LateEnd& late_end) {
  registry.running.erase(pid);
  if (late_end) {
    try {
      if (!registry.watcher_started) {
        std::thread(watch_released).detach();
        registry.watcher_started = true;
      }
      registry.to_watch.push_back({pid, late_end});
      registry.watch_added.notify_one();
      return;
    } catch (const std::exception&) {
      // No thread or memory to be had: the command is still reaped, only its end goes untold.
    }
  }
  registry.released.insert(pid);
}

}  // namespace

util::Result<pid_t> start_listed_command(const std::function<int(pid_t&)>& spawn) {
  std::lock_guard lock(registry().mutex);
  reap_released(registry());
  if (registry().refusing) return util::Error{"the agent is stopping"};
  pid_t pid = 0;
  if (const int error = spawn(pid); error != 0) return util::system_error(error);
  registry().running.insert(pid);
  return pid;
}

util::Result<std::optional<int>> wait_for_listed_command(
    pid_t pid, std::optional<std::chrono::milliseconds> patience, LateEnd late_end) {
  const auto deadline =
      std::chrono::steady_clock::now() + patience.value_or(std::chrono::milliseconds(0));
  for (;;) {
    const auto ended = has_ended(pid, patience ? WNOHANG : 0);
    if (!ended) {
      std::lock_guard lock(registry().mutex);
      registry().running.erase(pid);
      return ended.error();
    }
    if (!*ended) {
      if (patience && std::chrono::steady_clock::now() >= deadline) {
        std::lock_guard lock(registry().mutex);
        let_go(registry(), pid, late_end);
        return std::optional<int>{};
      }
      // Still running, or only stopped: look again a little later.
      std::this_thread::sleep_for(std::chrono::milliseconds(patience ? 20 : 50));
      continue;
    }
    // The child has ended, so reaping it cannot block: the lock is never held while waiting, and
    // an ending agent never waits for it.
    std::lock_guard lock(registry().mutex);
    int status = 0;
    const pid_t reaped = wait_pid(pid, status, WNOHANG);
    if (reaped < 0) return util::system_error();
    if (reaped == pid) {
      registry().running.erase(pid);
      reap_released(registry());
      return std::optional<int>{status};
    }
  }
}

void refuse_new_commands() {
  std::lock_guard lock(registry().mutex);
  registry().refusing = true;
}

void accept_new_commands() {
  std::lock_guard lock(registry().mutex);
  registry().refusing = false;
}

void end_running_commands() {
  // Held for good: the process is ending, and no command may be reaped (freeing its id for
  // reuse) between being listed and being killed.
  registry().mutex.lock();
  // Each command leads a process group of its own: end whatever it started too.
  for (const pid_t pid : registry().running) ::kill(-pid, SIGKILL);
}

}  // namespace app_agent::shell
