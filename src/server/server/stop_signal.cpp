#include "server/server/stop_signal.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace app_agent::server::server {

StopSignal::StopSignal(boost::asio::any_io_executor executor) : wake_(std::move(executor)) {}

void StopSignal::trip() {
  if (tripped_.exchange(true, std::memory_order_acq_rel)) return;
  tripped_at_.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                    std::memory_order_release);
  boost::asio::post(wake_.get_executor(), [this] { wake_.cancel(); });
}

boost::asio::awaitable<void> StopSignal::wait() {
  while (!tripped()) {
    wake_.expires_at(boost::asio::steady_timer::time_point::max());
    boost::system::error_code ignored;
    co_await wake_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
  }
}

}  // namespace app_agent::server::server
