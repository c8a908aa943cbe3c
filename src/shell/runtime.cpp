#include "shell/runtime.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

#include "shell/stop_signals.hpp"

namespace app_agent::shell {

namespace {

using Clock = std::chrono::steady_clock;

// Enough for many commands hanging at once; a further job waits for a free thread.
constexpr std::size_t max_threads_per_kind = 64;
// A file call that has taken this long is waiting on a volume, not reading a disk.
constexpr Clock::duration held_after = std::chrono::milliseconds(50);
// I/O threads beyond the first ones, made only while every thread is held by a file call.
constexpr std::size_t max_extra_io_threads = 32;

std::int64_t ticks_now() {
  return Clock::now().time_since_epoch().count();
}

std::size_t hash_of(std::string_view path) {
  // 0 stands for no path.
  return std::max<std::size_t>(std::hash<std::string_view>{}(path), 1);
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

thread_local Runtime* Runtime::this_runtime_ = nullptr;
thread_local Runtime::Lane* Runtime::this_lane_ = nullptr;

Runtime::Lane::Lane(Runtime& runtime, const UncaughtReport& report)
    : thread([this, &runtime, &report] {
        // The control thread takes the stop signals; a lane made after it began to must not.
        hold_stop_signals();
        this_runtime_ = &runtime;
        this_lane_ = this;
        run_surviving(context, report);
      }) {}

void Runtime::Lane::stop() {
  if (!thread.joinable()) return;
  keep_running.reset();
  context.stop();
  thread.join();
}

bool Runtime::Lane::held(std::int64_t now, std::size_t path_hash) const {
  const std::int64_t since = in_file_call_since.load(std::memory_order_relaxed);
  if (since == 0 || now - since < Clock::duration(held_after).count()) return false;
  return path_hash == 0 || file_call_path.load(std::memory_order_relaxed) == path_hash;
}

Runtime::Runtime(unsigned io_threads, UncaughtReport report)
    : report_(std::move(report)),
      control_(*this, report_),
      max_lanes_(std::max(io_threads, 1u) + max_extra_io_threads) {
  lanes_.reserve(max_lanes_);
  for (unsigned i = 0; i < std::max(io_threads, 1u); ++i) {
    lanes_.push_back(std::make_unique<Lane>(*this, report_));
  }
  lane_count_.store(lanes_.size(), std::memory_order_release);
  for (auto& pool : pools_) pool = std::make_unique<BlockingPool>(max_threads_per_kind);
}

Runtime::~Runtime() {
  // The control context first: it may still hand connections to the I/O contexts.
  control_.stop();
  for (auto& lane : lanes_) lane->stop();
}

boost::asio::io_context& Runtime::next_context() {
  const std::lock_guard lock(adding_);
  const std::int64_t now = ticks_now();
  for (std::size_t tried = 0; tried < lanes_.size(); ++tried) {
    Lane& lane = *lanes_[next_++ % lanes_.size()];
    if (!lane.held(now)) return lane.context;
  }
  // Every thread waits on a file: a new one serves this connection, unless none can be made.
  if (lanes_.size() < max_lanes_) {
    try {
      lanes_.push_back(std::make_unique<Lane>(*this, report_));
      lane_count_.store(lanes_.size(), std::memory_order_release);
      return lanes_.back()->context;
    } catch (const std::exception&) {
      // Out of threads or memory: the connection waits its turn on a held thread.
    }
  }
  return lanes_[next_++ % lanes_.size()]->context;
}

void Runtime::report_to_standard_error(std::string_view what) {
  std::fprintf(stderr, "uncaught exception on an I/O thread: %.*s\n", static_cast<int>(what.size()),
               what.data());
}

FileCall::FileCall(std::string_view path) : lane_(Runtime::this_lane_) {
  if (!lane_) return;
  const Runtime* runtime = Runtime::this_runtime_;
  const std::int64_t now = ticks_now();
  const std::size_t hash = hash_of(path);
  // The control thread never waits on a file, so the I/O threads are not its concern.
  const std::size_t count =
      lane_ == &runtime->control_ ? 0 : runtime->lane_count_.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < count; ++i) {
    const Runtime::Lane* lane = runtime->lanes_[i].get();
    if (lane != lane_ && lane->held(now, hash)) {
      held_elsewhere_ = true;
      lane_ = nullptr;
      return;
    }
  }
  outer_since_ = lane_->in_file_call_since.load(std::memory_order_relaxed);
  outer_path_ = lane_->file_call_path.load(std::memory_order_relaxed);
  lane_->file_call_path.store(hash, std::memory_order_relaxed);
  lane_->in_file_call_since.store(now, std::memory_order_relaxed);
}

FileCall::~FileCall() {
  if (!lane_) return;
  lane_->in_file_call_since.store(outer_since_, std::memory_order_relaxed);
  lane_->file_call_path.store(outer_path_, std::memory_order_relaxed);
}

}  // namespace app_agent::shell
