#pragma once
// The agent takes no arguments to run; these few only answer a person at a terminal, without
// starting a second agent beside a running one.
#include <optional>
#include <string>
#include <vector>

namespace app_agent::application {

struct CommandLineAnswer {
  int exit_status = 0;
  std::string standard_output;
  std::string standard_error;
};

// Nothing when the agent should start; otherwise what to print and the status to exit with:
// the usage for --help, the version for --version, and an error for anything else.
std::optional<CommandLineAnswer> answer_command_line(const std::vector<std::string>& arguments);

}  // namespace app_agent::application
