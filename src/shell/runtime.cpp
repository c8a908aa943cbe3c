#include "shell/runtime.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

namespace app_agent::shell {

namespace {

using Clock = std::chrono::steady_clock;

// Enough for many commands hanging at once; a further job waits for a free thread.
constexpr std::size_t max_threads_per_kind = 64;
// A file call that has taken this long is waiting on a volume, not reading a disk.
constexpr Clock::duration held_after = std::chrono::milliseconds(50);
// I/O threads beyond the first ones, made only while every thread is held by a file call.
constexpr std::size_t max_extra_io_threads = 32;

// The file-call mark of the I/O thread this is, if it is one.
thread_local std::atomic<std::int64_t>* file_call_mark = nullptr;

std::int64_t ticks_now() {
  return Clock::now().time_since_epoch().count();
}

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

Runtime::Lane::Lane(const UncaughtReport& report)
    : thread([this, &report] {
        file_call_mark = &in_file_call_since;
        run_surviving(context, report);
      }) {}

void Runtime::Lane::stop() {
  if (!thread.joinable()) return;
  keep_running.reset();
  context.stop();
  thread.join();
}

Runtime::Runtime(unsigned io_threads, UncaughtReport report)
    : report_(std::move(report)),
      control_(report_),
      max_lanes_(std::max(io_threads, 1u) + max_extra_io_threads) {
  for (unsigned i = 0; i < std::max(io_threads, 1u); ++i) {
    lanes_.push_back(std::make_unique<Lane>(report_));
  }
  for (auto& pool : pools_) pool = std::make_unique<BlockingPool>(max_threads_per_kind);
}

Runtime::~Runtime() {
  // The control context first: it may still hand connections to the I/O contexts.
  control_.stop();
  std::lock_guard lock(lanes_mutex_);
  for (auto& lane : lanes_) lane->stop();
}

bool Runtime::held(const Lane& lane, std::int64_t now) const {
  const std::int64_t since = lane.in_file_call_since.load(std::memory_order_relaxed);
  return since != 0 && now - since >= Clock::duration(held_after).count();
}

boost::asio::io_context& Runtime::next_context() {
  std::lock_guard lock(lanes_mutex_);
  const std::int64_t now = ticks_now();
  for (std::size_t tried = 0; tried < lanes_.size(); ++tried) {
    Lane& lane = *lanes_[next_++ % lanes_.size()];
    if (!held(lane, now)) return lane.context;
  }
  // Every thread waits on a file: a new one serves this connection, unless none can be made.
  if (lanes_.size() < max_lanes_) {
    try {
      lanes_.reserve(lanes_.size() + 1);
      lanes_.push_back(std::make_unique<Lane>(report_));
      return lanes_.back()->context;
    } catch (const std::exception&) {
      // Out of threads or memory: the connection waits its turn on a held thread.
    }
  }
  return lanes_[next_++ % lanes_.size()]->context;
}

std::size_t Runtime::io_threads() const {
  std::lock_guard lock(lanes_mutex_);
  return lanes_.size();
}

void Runtime::report_to_standard_error(std::string_view what) {
  std::fprintf(stderr, "uncaught exception on an I/O thread: %.*s\n", static_cast<int>(what.size()),
               what.data());
}

FileCall::FileCall() : since_(file_call_mark) {
  if (since_) since_->store(ticks_now(), std::memory_order_relaxed);
}

FileCall::~FileCall() {
  if (since_) since_->store(0, std::memory_order_relaxed);
}

}  // namespace app_agent::shell
