#pragma once

namespace app_agent::application {

// The whole process: start-up, then the event loop. Never returns; a start-up failure ends the
// process with status 1 after writing its message to standard error.
[[noreturn]] void run();

}  // namespace app_agent::application
