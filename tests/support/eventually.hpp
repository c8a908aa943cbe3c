#pragma once
// Waiting on what a test can observe (a file, a line of output) instead of sleeping a guessed time.
#include <chrono>
#include <thread>

namespace test_support {

// Whether `condition` holds within the generous `bound`, asked again every 20 ms.
template <class Condition>
bool eventually(Condition condition,
                std::chrono::milliseconds bound = std::chrono::milliseconds(10000)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace test_support
