#pragma once
// The commands the agent has started and not yet reaped, so that none outlives the agent but
// those it has let go.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>

#include "util/result.hpp"

namespace app_agent::shell {

// Both called by the command runner. Starts a command through `spawn` (posix_spawn's way: 0 and
// the child's id set, or an error number) and lists it, so an ending agent cannot miss it; gives
// the child's id. Fails without starting anything once new commands are refused.
util::Result<pid_t> start_listed_command(const std::function<int(pid_t&)>& spawn);
// Called with the wait status of a command let go once it ends, on the one thread that watches
// every such command: brief, so that the others' ends are told in time.
using LateEnd = std::function<void(int wait_status)>;

// Waits for the child to end, then reaps it and takes it off the list; gives its wait status. It
// stays a zombie until reaped, so its id cannot be reused while listed. With `patience`, a child
// still running after it is let go instead: no longer waited for, never killed by the agent, and
// reaped later (at once when it ends, with `late_end` told, when a thread can wait for it);
// nothing is given then.
util::Result<std::optional<int>> wait_for_listed_command(
    pid_t pid, std::optional<std::chrono::milliseconds> patience = std::nullopt,
    LateEnd late_end = {});

// From now on no command starts: called when a stop's grace is over, since a command started
// then would only be killed a moment later.
void refuse_new_commands();
// Commands start again: called when a server starts (a process may run one after another).
void accept_new_commands();

// Kills every listed command and its process group; no command is started or reaped afterwards.
// Commands let go are left alone. Called once, as the process ends.
void end_running_commands();

}  // namespace app_agent::shell
