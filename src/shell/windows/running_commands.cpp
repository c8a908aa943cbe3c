// Windows: the agent runs no commands (the shell opens URLs, the registry holds launch at login),
// so there are none to refuse or end.
#include "shell/running_commands.hpp"

namespace app_agent::shell {

void refuse_new_commands() {}
void accept_new_commands() {}
void end_running_commands() {}

}  // namespace app_agent::shell
