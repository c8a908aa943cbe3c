#include "server/server/connections.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace app_agent::server::server {

namespace asio = boost::asio;

void Connections::add(std::shared_ptr<Session> session) {
  std::lock_guard lock(mutex_);
  sessions_.insert(std::move(session));
}

void Connections::remove(const std::shared_ptr<Session>& session) {
  std::lock_guard lock(mutex_);
  sessions_.erase(session);
  if (sessions_.empty() && stopping_) {
    asio::post(control_, [self = shared_from_this()] { self->drained_.cancel(); });
  }
}

void Connections::stopping() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
}

asio::awaitable<bool> Connections::wait_drained(Clock::time_point deadline) {
  while (!empty() && Clock::now() < deadline) {
    drained_.expires_at(deadline);
    boost::system::error_code ignored;
    co_await drained_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  co_return empty();
}

bool Connections::empty() {
  std::lock_guard lock(mutex_);
  return sessions_.empty();
}

}  // namespace app_agent::server::server
