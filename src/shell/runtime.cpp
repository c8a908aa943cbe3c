#include "shell/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace app_agent::shell {

namespace {
// Enough for many commands hanging at once; a further job waits for a free thread.
constexpr std::size_t max_blocking_threads = 64;
}  // namespace

Runtime::Runtime(unsigned threads)
    : context_(static_cast<int>(std::max(threads, 1u))),
      keep_running_(boost::asio::make_work_guard(context_)),
      blocking_(max_blocking_threads) {
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) {
    threads_.emplace_back([this] { context_.run(); });
  }
}

Runtime::~Runtime() {
  keep_running_.reset();
  context_.stop();
  for (auto& thread : threads_) thread.join();
}

void Runtime::spawn(boost::asio::awaitable<void> task) {
  boost::asio::co_spawn(context_, std::move(task), boost::asio::detached);
}

}  // namespace app_agent::shell
