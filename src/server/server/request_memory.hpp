#pragma once
// Memory held for requests, over all connections, from their first byte until their answer has
// been written. A connection may always hold what a small request needs; beyond that it grows
// only while the total stays within the budget, so many slow clients with large unfinished
// requests, or many large requests waiting for a slow answer, cannot exhaust the agent's memory
// and a small request still finds room.
#include <array>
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
    explicit Share(RequestMemory& memory);
    ~Share() { resize(0); }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    // Makes this connection's part `bytes`; false, changing nothing, when that is more than a
    // small request needs and would take the total past the budget.
    bool resize(std::size_t bytes);

   private:
    RequestMemory& memory_;
    std::atomic<std::size_t>& small_part_;
    std::size_t held_ = 0;
  };

  std::size_t total() const;

 private:
  // What each share holds up to a small request is counted on one of several counters, chosen by
  // the thread that made the share, so that every request's growing and shrinking stays in its
  // own thread's cache; only the rest, and the check of a larger request, meet on one counter.
  // Each counter a cache line from the next.
  struct Counter {
    std::atomic<std::size_t> bytes{0};
    char apart[64 - sizeof(std::atomic<std::size_t>)];
  };
  static constexpr std::size_t counters = 64;

  std::size_t small_parts() const;

  const std::size_t budget_;
  const std::size_t small_request_;
  std::array<Counter, counters> small_parts_{};
  std::atomic<std::size_t> beyond_small_{0};
};

}  // namespace app_agent::server::server
