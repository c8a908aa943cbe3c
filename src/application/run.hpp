#pragma once

namespace app_agent::application {

// The whole process: start-up, then the event loop. Never returns; a start-up failure ends the
// process with status 1 after writing its message to standard error. `--help` and `--version`
// answer and end the process before anything starts.
[[noreturn]] void run(int argc, char** argv);

}  // namespace app_agent::application
