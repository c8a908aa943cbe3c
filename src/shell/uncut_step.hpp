#pragma once
// Short steps that the process's end must not cut in the middle, such as putting a file in place
// under a temporary name: the end waits for those in progress, for a bounded time.
#include <chrono>

namespace app_agent::shell {

// Held for the step's lifetime. Steps run side by side; none starts once the end has begun
// (unless the end gave up waiting for one in progress).
class UncutStep {
 public:
  UncutStep();
  ~UncutStep();
  UncutStep(const UncutStep&) = delete;
  UncutStep& operator=(const UncutStep&) = delete;
};

// Waits up to `at_most` for the steps in progress to finish; no step starts afterwards. Called
// once, as the process ends.
void finish_uncut_steps(std::chrono::milliseconds at_most);

}  // namespace app_agent::shell
