#include "application/run.hpp"

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  // A program without a console of its own (none opens at login) still answers --help and
  // --version in the console it was started from.
  if (argc > 1 && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
  }
#endif
  app_agent::application::run(argc, argv);
}
