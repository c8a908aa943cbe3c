#pragma once
// A connection's deadline, watched by one timer that is re-armed only when it fires or when the
// deadline moves earlier than it: moving the deadline for each request costs a store, not two
// timer operations (which had cost a third of a small request's time).
#include <boost/asio/awaitable.hpp>
#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>

namespace app_agent::server::server {

// A connection's socket: TCP when served, either end of a local socket pair under the fuzzer.
using ConnectionSocket = boost::asio::generic::stream_protocol::socket;

class ConnectionDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  // All calls on the socket's own (single-threaded) executor.
  explicit ConnectionDeadline(ConnectionSocket& socket);

  void expire_after(Clock::duration duration);
  void expire_never();

  // Closes the socket once the deadline has passed; returns then or after `stop`.
  boost::asio::awaitable<void> watch();
  void stop();

 private:
  ConnectionSocket& socket_;
  boost::asio::steady_timer timer_;
  Clock::time_point deadline_ = Clock::time_point::max();
  Clock::time_point armed_ = Clock::time_point::max();
  bool stopped_ = false;
};

}  // namespace app_agent::server::server
