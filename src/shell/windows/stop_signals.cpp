// Ctrl-C and Ctrl-Break (the C runtime's SIGINT and SIGBREAK), and SIGTERM, which the runtime
// raises only when asked to. The window the event loop keeps takes the other ways Windows asks a
// program to quit. Windows has no signal masks: a stop asked for before the server handles it is
// held by a console handler of the agent's own, and raised again once the server's is in place.
#include <windows.h>

#include <atomic>
#include <csignal>

#include "shell/stop_signals.hpp"

namespace app_agent::shell {
namespace {

std::atomic<int> held_signal{0};

BOOL WINAPI hold(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  held_signal.store(event == CTRL_C_EVENT ? SIGINT : SIGBREAK);
  return TRUE;
}

}  // namespace

std::vector<int> stop_signal_numbers() {
  return {SIGINT, SIGTERM, SIGBREAK};
}

void hold_stop_signals() {
  static const bool installed = ::SetConsoleCtrlHandler(hold, TRUE) != FALSE;
  (void)installed;
}

void release_stop_signals() {
  ::SetConsoleCtrlHandler(hold, FALSE);
  if (const int signal = held_signal.exchange(0)) std::raise(signal);
}

}  // namespace app_agent::shell
