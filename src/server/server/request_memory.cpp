#include "server/server/request_memory.hpp"

namespace app_agent::server::server {

bool RequestMemory::Share::resize(std::size_t bytes) {
  if (bytes == held_) return true;
  std::atomic<std::size_t>& total = memory_.total_;
  if (bytes <= held_ || bytes <= memory_.small_request_) {
    // Giving back, or staying small: always allowed. Unsigned wrap-around adds the difference.
    total.fetch_add(bytes - held_, std::memory_order_relaxed);
    held_ = bytes;
    return true;
  }
  std::size_t current = total.load(std::memory_order_relaxed);
  do {
    if (current - held_ + bytes > memory_.budget_) return false;
  } while (
      !total.compare_exchange_weak(current, current - held_ + bytes, std::memory_order_relaxed));
  held_ = bytes;
  return true;
}

}  // namespace app_agent::server::server
