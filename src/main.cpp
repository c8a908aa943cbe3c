#include "application/run.hpp"

#ifdef _WIN32
#include <windows.h>

#include <cstdio>

namespace {

bool has_handle(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// A program without a console of its own (none opens at login) joins the console it was started
// from, if any: --help and --version answer there, the log shows there, and Ctrl-C, Ctrl-Break
// and closing that console stop the agent as a signal does. Streams the parent redirected keep
// their place.
void join_parent_console() {
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!has_handle(STD_OUTPUT_HANDLE)) std::freopen("CONOUT$", "w", stdout);
  if (!has_handle(STD_ERROR_HANDLE)) std::freopen("CONOUT$", "w", stderr);
}

}  // namespace
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  join_parent_console();
#endif
  app_agent::application::run(argc, argv);
}
