#pragma once
// The commands the agent has started and not yet reaped, so that none outlives the agent.
#include <sys/types.h>

#include <functional>

#include "util/result.hpp"

namespace app_agent::shell {

// Both called by the command runner. Starts a command through `spawn` (posix_spawn's way: 0 and
// the child's id set, or an error number) and lists it, so an ending agent cannot miss it; gives
// the child's id.
util::Result<pid_t> start_listed_command(const std::function<int(pid_t&)>& spawn);
// Waits for the child to end, then reaps it and takes it off the list; gives its wait status. It
// stays a zombie until reaped, so its id cannot be reused while listed.
util::Result<int> wait_for_listed_command(pid_t pid);

// Kills every listed command and its process group; no command is started or reaped afterwards.
// Called once, as the process ends.
void end_running_commands();

}  // namespace app_agent::shell
