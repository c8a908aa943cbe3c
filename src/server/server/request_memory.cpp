#include "server/server/request_memory.hpp"

#include <algorithm>

namespace app_agent::server::server {

namespace {

// The counter of the calling thread, given out in turn as threads first ask.
std::size_t this_threads_counter(std::size_t counters) {
  static std::atomic<std::size_t> next{0};
  thread_local const std::size_t mine = next.fetch_add(1, std::memory_order_relaxed);
  return mine % counters;
}

}  // namespace

RequestMemory::Share::Share(RequestMemory& memory)
    : memory_(memory), small_part_(memory.small_parts_[this_threads_counter(counters)].bytes) {}

bool RequestMemory::Share::resize(std::size_t bytes) {
  if (bytes == held_) return true;
  const std::size_t small = memory_.small_request_;
  const std::size_t held_beyond = held_ - std::min(held_, small);
  const std::size_t beyond = bytes - std::min(bytes, small);
  std::atomic<std::size_t>& total_beyond = memory_.beyond_small_;
  if (beyond > held_beyond) {
    // Growing past a small request: only while everything held stays within the budget.
    const std::size_t others_small = memory_.small_parts();
    std::size_t current = total_beyond.load(std::memory_order_relaxed);
    do {
      if (others_small - std::min(held_, small) + current - held_beyond + bytes > memory_.budget_) {
        return false;
      }
    } while (!total_beyond.compare_exchange_weak(current, current - held_beyond + beyond,
                                                 std::memory_order_relaxed));
  } else if (beyond != held_beyond) {
    // Unsigned wrap-around adds the difference.
    total_beyond.fetch_add(beyond - held_beyond, std::memory_order_relaxed);
  }
  const std::size_t small_now = std::min(bytes, small);
  const std::size_t small_held = std::min(held_, small);
  if (small_now != small_held)
    small_part_.fetch_add(small_now - small_held, std::memory_order_relaxed);
  held_ = bytes;
  return true;
}

std::size_t RequestMemory::small_parts() const {
  std::size_t sum = 0;
  for (const Counter& counter : small_parts_) sum += counter.bytes.load(std::memory_order_relaxed);
  return sum;
}

std::size_t RequestMemory::total() const {
  return small_parts() + beyond_small_.load(std::memory_order_relaxed);
}

}  // namespace app_agent::server::server
