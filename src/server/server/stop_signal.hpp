#pragma once
// The server's one stop signal: an atomic flag plus a wake-up of the task that waits on it.
// Tripped from any thread, at any time, by `/shutdown`, SIGINT, SIGTERM, SIGHUP or the
// application's quit. Tripping it again changes nothing; a wait that starts after the trip returns
// at once.
#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>

namespace app_agent::server::server {

class StopSignal {
 public:
  // `executor` must be the (single-threaded) executor of the task that waits.
  explicit StopSignal(boost::asio::any_io_executor executor);

  void trip();
  bool tripped() const { return tripped_.load(std::memory_order_acquire); }
  // When it was first tripped; read only once it is.
  std::chrono::steady_clock::time_point tripped_at() const {
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(tripped_at_.load(std::memory_order_acquire)));
  }
  boost::asio::awaitable<void> wait();

 private:
  std::atomic<bool> tripped_{false};
  std::atomic<std::chrono::steady_clock::rep> tripped_at_{0};
  boost::asio::steady_timer wake_;
};

}  // namespace app_agent::server::server
