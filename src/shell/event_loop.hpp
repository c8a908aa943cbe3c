#pragma once
// The main thread's event loop. The agent has no window; the loop exists because a macOS
// application needs one, and it keeps the process in the accessory role (no Dock icon).
#include <functional>

namespace app_agent::shell {

// Sets the accessory activation policy, runs the loop and calls `on_ready` once it has started.
// When the system or the user asks the application to quit (logout, restart, a quit Apple
// event), it calls `on_quit` and leaves ending the process to it. Never returns.
[[noreturn]] void run_event_loop(const std::function<void()>& on_ready,
                                 const std::function<void()>& on_quit);

}  // namespace app_agent::shell
