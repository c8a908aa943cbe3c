#pragma once
// Memory held for requests, over all connections, from their first byte until their answer has
// been written. A connection may always hold what a small request needs; beyond that it grows
// only while the total stays within the budget, so many slow clients with large unfinished
// requests, or many large requests waiting for a slow answer, cannot exhaust the agent's memory
// and a small request still finds room.
#include <atomic>
#include <cstddef>

namespace app_agent::server::server {

class RequestMemory {
 public:
  RequestMemory(std::size_t budget, std::size_t small_request)
      : budget_(budget), small_request_(small_request) {}

  // One connection's part of the total; gives it back when it ends.
  class Share {
   public:
    explicit Share(RequestMemory& memory) : memory_(memory) {}
    ~Share() { resize(0); }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    // Makes this connection's part `bytes`; false, changing nothing, when that is more than a
    // small request needs and would take the total past the budget.
    bool resize(std::size_t bytes);

   private:
    RequestMemory& memory_;
    std::size_t held_ = 0;
  };

  std::size_t total() const { return total_.load(std::memory_order_relaxed); }

 private:
  const std::size_t budget_;
  const std::size_t small_request_;
  std::atomic<std::size_t> total_{0};
};

}  // namespace app_agent::server::server
