#include <unistd.h>

#include "shell/event_loop.hpp"

namespace app_agent::shell {

void run_event_loop(const std::function<void()>& on_ready, const std::function<void()>& on_quit) {
  // A Linux process is asked to quit only by SIGTERM, SIGINT or SIGHUP (its terminal closed), which
  // the server takes itself.
  (void)on_quit;
  on_ready();
  // Nothing happens on the main thread; the process ends from the server task.
  for (;;) ::pause();
}

}  // namespace app_agent::shell
