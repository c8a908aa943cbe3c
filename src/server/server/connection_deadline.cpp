#include "server/server/connection_deadline.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace app_agent::server::server {

ConnectionDeadline::ConnectionDeadline(ConnectionSocket& socket)
    : socket_(socket), timer_(socket.get_executor()) {}

void ConnectionDeadline::expire_after(Clock::duration duration) {
  deadline_ = Clock::now() + duration;
  // The watch re-arms the timer for the earlier deadline.
  if (deadline_ < armed_) timer_.cancel();
}

void ConnectionDeadline::expire_never() {
  deadline_ = Clock::time_point::max();
}

boost::asio::awaitable<void> ConnectionDeadline::watch() {
  while (!stopped_) {
    armed_ = deadline_;
    timer_.expires_at(armed_);
    boost::system::error_code ignored;
    co_await timer_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
    if (!stopped_ && Clock::now() >= deadline_) {
      socket_.close(ignored);
      break;
    }
  }
}

void ConnectionDeadline::stop() {
  stopped_ = true;
  timer_.cancel();
}

}  // namespace app_agent::server::server
