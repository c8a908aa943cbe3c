#pragma once
// The commands the agent has started and not yet reaped, so that none outlives the agent.
#include <sys/types.h>

#include <functional>

namespace app_agent::shell {

// Both called by the command runner. Starts a command through `spawn` (which returns 0 and sets
// the child's id, or returns an error number) and lists it, so an ending agent cannot miss it.
int start_listed_command(pid_t& pid, const std::function<int(pid_t&)>& spawn);
// Waits for the child to end, then reaps it and takes it off the list; its wait status, or -1
// with errno set. It stays a zombie until reaped, so its id cannot be reused while listed.
int wait_for_listed_command(pid_t pid);

// Kills every listed command and its process group; no command is started or reaped afterwards.
// Called once, as the process ends.
void end_running_commands();

}  // namespace app_agent::shell
