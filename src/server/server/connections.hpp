#pragma once
// The server's live connections, so that a stop can reach every one and wait until none is left.
// Sessions end on their own contexts; the stop waits on the control context.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "server/server/session.hpp"

namespace app_agent::server::server {

class Connections : public std::enable_shared_from_this<Connections> {
 public:
  using Clock = std::chrono::steady_clock;

  // Made with std::make_shared; `control` is the context that stops the server.
  explicit Connections(boost::asio::any_io_executor control)
      : control_(control), drained_(control) {}

  void add(std::shared_ptr<Session> session);
  void remove(const std::shared_ptr<Session>& session);

  // Runs `action` on every live connection's own context.
  template <class Action>
  void for_each(Action action) {
    std::lock_guard lock(mutex_);
    for (const auto& session : sessions_) {
      boost::asio::post(session->executor(), [session, action] { action(*session); });
    }
  }

  // From the stop on, the last connection to end wakes `wait_drained`. On the control context.
  void stopping();
  // Waits until every connection has ended or `deadline` has passed; true when none is left.
  // On the control context.
  boost::asio::awaitable<bool> wait_drained(Clock::time_point deadline);

 private:
  bool empty();

  boost::asio::any_io_executor control_;
  boost::asio::steady_timer drained_;
  std::mutex mutex_;
  std::unordered_set<std::shared_ptr<Session>> sessions_;
  bool stopping_ = false;
};

}  // namespace app_agent::server::server
