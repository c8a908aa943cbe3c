#include "shell/uncut_step.hpp"

#include <shared_mutex>

namespace app_agent::shell {
namespace {

// Never destroyed: steps may run on other threads while the process exits.
std::shared_timed_mutex& steps() {
  static auto* instance = new std::shared_timed_mutex;
  return *instance;
}

}  // namespace

UncutStep::UncutStep() {
  steps().lock_shared();
}

UncutStep::~UncutStep() {
  steps().unlock_shared();
}

void finish_uncut_steps(std::chrono::milliseconds at_most) {
  // Kept once taken: the process is ending.
  (void)steps().try_lock_for(at_most);
}

}  // namespace app_agent::shell
