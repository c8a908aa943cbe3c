#pragma once
// The main thread's event loop. The agent has no window; the loop exists because a macOS
// application needs one, and it keeps the process in the accessory role (no Dock icon).
#include <functional>

namespace app_agent::shell {

// Sets the accessory activation policy, runs the loop and calls `on_ready` once it has started.
// Never returns.
[[noreturn]] void run_event_loop(const std::function<void()>& on_ready);

}  // namespace app_agent::shell
