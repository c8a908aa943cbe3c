#pragma once
// Runs a system command directly (no shell) and waits for it. The child gets no descriptor of the
// agent's: not the listening socket, not a connection, not the log file.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace app_agent::shell {

struct Command {
  std::string program;
  std::vector<std::string> arguments;  // without the program name
  // Look `program` up on PATH instead of taking it as a path.
  bool search_path = false;
  // Capture standard output and error; otherwise both go to the null device.
  bool capture_output = false;
  // A command still running after this long is let go (see `released`); ignored when capturing,
  // since the output is only whole once the command ends. For a launcher that waits on what it
  // launched, which is the user's and outlives the agent.
  std::optional<std::chrono::milliseconds> release_after = std::nullopt;
  // Told the wait status of a command let go once it ends (see LateEnd: brief).
  std::function<void(int wait_status)> on_end_after_release = {};
};

struct Finished {
  // Still running when let go: it neither failed nor finished within `release_after`.
  bool released = false;
  int wait_status = 0;  // as waitpid reports it; 0 when released
  std::string standard_output;
  std::string standard_error;
};

// Standard input is always the null device. A command that cannot be started gives the system's
// error text, such as "No such file or directory (os error 2)".
util::Result<Finished> run_command(const Command& command);

// The exit code, or 1 when the command ended without one (killed by a signal).
int exit_code(int wait_status);

// "exit status 1 (raw wait status 256)" or "signal 9 (raw wait status 9)".
std::string describe_wait_status(int wait_status);

}  // namespace app_agent::shell
