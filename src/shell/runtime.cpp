#include "shell/runtime.hpp"

#include <cstdio>
#include <exception>

namespace app_agent::shell {

namespace {

// Enough for many commands hanging at once; a further job waits for a free thread.
constexpr std::size_t max_threads_per_kind = 64;

// Runs `context` until it is stopped; an exception from a handler ends only that handler.
void run_surviving(boost::asio::io_context& context, const Runtime::UncaughtReport& report) {
  for (;;) {
    try {
      context.run();
      return;
    } catch (const std::exception& e) {
      report(e.what());
    } catch (...) {
      report("an exception of unknown type");
    }
  }
}

}  // namespace

Runtime::Runtime(unsigned threads, UncaughtReport report) : report_(std::move(report)) {
  for (auto& pool : pools_) pool = std::make_unique<BlockingPool>(max_threads_per_kind);
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) {
    contexts_.push_back(std::make_unique<boost::asio::io_context>(1));
    keep_running_.push_back(boost::asio::make_work_guard(*contexts_.back()));
  }
  for (auto& context : contexts_) {
    threads_.emplace_back([this, &context = *context] { run_surviving(context, report_); });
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

void Runtime::report_to_standard_error(std::string_view what) {
  std::fprintf(stderr, "uncaught exception on an I/O thread: %.*s\n", static_cast<int>(what.size()),
               what.data());
}

}  // namespace app_agent::shell
