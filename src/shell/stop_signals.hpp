#pragma once
// SIGINT, SIGTERM and SIGHUP stop the agent only through the server's orderly stop. Until the
// server handles them they are held (blocked and left pending), so a stop asked for during start-up
// is the ordinary stop once the server serves, not the default action that would leave a running
// command behind. SIGHUP is left out when the agent was started ignoring it (`nohup`).
#include <vector>

namespace app_agent::shell {

// Blocks them in the calling thread and in every thread it makes from then on. Called first
// thing in `main`, before any thread exists, and by every thread that must never take them.
void hold_stop_signals();

// Unblocks them in the calling thread, which then takes the pending and later ones. Called once
// the server's own handling is in place.
void release_stop_signals();

// The signals that stop the agent, for the server to handle.
std::vector<int> stop_signal_numbers();

}  // namespace app_agent::shell
