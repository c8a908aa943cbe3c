#include "shell/runtime.hpp"

namespace app_agent::shell {

namespace {
// Enough for many commands hanging at once; a further job waits for a free thread.
constexpr std::size_t max_blocking_threads = 64;
}  // namespace

Runtime::Runtime(unsigned threads) : blocking_(max_blocking_threads) {
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) {
    contexts_.push_back(std::make_unique<boost::asio::io_context>(1));
    keep_running_.push_back(boost::asio::make_work_guard(*contexts_.back()));
  }
  for (auto& context : contexts_) {
    threads_.emplace_back([&context = *context] { context.run(); });
  }
}

Runtime::~Runtime() {
  keep_running_.clear();
  for (auto& context : contexts_) context->stop();
  for (auto& thread : threads_) thread.join();
}

boost::asio::io_context& Runtime::next_context() {
  return *contexts_[next_.fetch_add(1, std::memory_order_relaxed) % contexts_.size()];
}

}  // namespace app_agent::shell
