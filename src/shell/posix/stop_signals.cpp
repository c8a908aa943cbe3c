#include "shell/stop_signals.hpp"

#include <pthread.h>

#include <csignal>

namespace app_agent::shell {
namespace {

// Whether the agent was started ignoring SIGHUP, as `nohup` starts a program: it then outlives
// the terminal, as its starter asked. Read once, before anything installs a handler.
bool hang_up_ignored() {
  static const bool ignored = [] {
    struct sigaction current {};
    return ::sigaction(SIGHUP, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
  }();
  return ignored;
}

sigset_t stop_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : stop_signal_numbers()) sigaddset(&signals, signal);
  return signals;
}

}  // namespace

std::vector<int> stop_signal_numbers() {
  // SIGHUP: the terminal the agent runs in was closed.
  if (hang_up_ignored()) return {SIGINT, SIGTERM};
  return {SIGINT, SIGTERM, SIGHUP};
}

void hold_stop_signals() {
  const sigset_t signals = stop_signals();
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void release_stop_signals() {
  const sigset_t signals = stop_signals();
  ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

}  // namespace app_agent::shell
