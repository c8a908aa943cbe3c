#include "shell/runtime.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <chrono>
#include <cstdio>
#include <exception>

#include "shell/stop_signals.hpp"

namespace app_agent::shell {

namespace {

// Enough for many commands hanging at once; a further job waits for a free thread.
constexpr std::size_t max_threads_per_kind = 64;
// How often the watch looks while a thread is in a file call. A call seen at three looks in a
// row has taken at least two periods, longer than a disk takes: it waits on a volume.
constexpr auto look_period = std::chrono::milliseconds(25);
constexpr int looks_to_be_held = 3;
constexpr int waiting_looks_to_be_held = 2;
// Looks in a row with no thread in a file call before the watch sleeps until the next call.
constexpr int idle_looks_before_sleeping = 4;
// A thread takes this many connections before the next one gets any: one thread woken for
// several connections costs far less a request than as many threads woken for one each, and one
// thread answers more requests than a browser sends. Past that they are spread evenly.
constexpr std::size_t connections_before_the_next_thread = 8;
// I/O threads beyond the first ones, made only while every thread is held by a file call.
constexpr std::size_t max_extra_io_threads = 32;

std::uint32_t hash_of(std::string_view path) {
  // 0 stands for no path.
  return std::max<std::uint32_t>(static_cast<std::uint32_t>(std::hash<std::string_view>{}(path)),
                                 1);
}

std::uint32_t path_of(std::uint64_t call) {
  return static_cast<std::uint32_t>(call);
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

Runtime::Lane::Lane(Runtime& runtime, const UncaughtReport& report) {
  // A timer makes the context's reactor (its event and timer descriptors) now: made on first use
  // instead, it could find no descriptor left for a connection taken with the last one.
  const boost::asio::steady_timer makes_the_reactor(context);
  thread = std::thread([this, &runtime, &report] {
    // The control thread takes the stop signals; a lane made after it began to must not.
    hold_stop_signals();
    this_runtime_ = &runtime;
    this_lane_ = this;
    scheduler_thread.store(this_scheduler_thread(), std::memory_order_release);
    run_surviving(context, report);
  });
}

void Runtime::Lane::stop() {
  if (!thread.joinable()) return;
  keep_running.reset();
  context.stop();
  thread.join();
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
  Lane* fewest = nullptr;
  for (const auto& lane : lanes_) {
    if (lane->held_on.load(std::memory_order_relaxed) != 0) continue;
    const std::size_t connections = lane->connections.load(std::memory_order_relaxed);
    if (connections < connections_before_the_next_thread) {
      fewest = lane.get();
      break;
    }
    if (!fewest || connections < fewest->connections.load(std::memory_order_relaxed)) {
      fewest = lane.get();
    }
  }
  // Every thread waits on a file: a new one serves this connection, unless none can be made.
  if (!fewest && lanes_.size() < max_lanes_) {
    try {
      lanes_.push_back(std::make_unique<Lane>(*this, report_));
      lane_count_.store(lanes_.size(), std::memory_order_release);
      fewest = lanes_.back().get();
    } catch (const std::exception&) {
      // Out of threads, descriptors or memory: the connection waits its turn on a held thread.
    }
  }
  if (!fewest) {
    fewest = lanes_.front().get();
    for (const auto& lane : lanes_) {
      if (lane->connections.load(std::memory_order_relaxed) <
          fewest->connections.load(std::memory_order_relaxed)) {
        fewest = lane.get();
      }
    }
  }
  fewest->connections.fetch_add(1, std::memory_order_relaxed);
  return fewest->context;
}

void Runtime::connection_ended(const boost::asio::execution_context& context) {
  const std::size_t count = lane_count_.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < count; ++i) {
    if (static_cast<const boost::asio::execution_context*>(&lanes_[i]->context) == &context) {
      lanes_[i]->connections.fetch_sub(1, std::memory_order_relaxed);
      return;
    }
  }
}

void Runtime::wake_watch() {
  if (watching_.exchange(true, std::memory_order_relaxed)) return;
  boost::asio::post(control_.context, [this] {
    idle_looks_ = 0;
    watch();
  });
}

void Runtime::watch() {
  bool any_in_call = false;
  const std::size_t count = lane_count_.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < count; ++i) {
    look_at(*lanes_[i]);
    any_in_call = any_in_call || lanes_[i]->looks > 0;
  }
  idle_looks_ = any_in_call ? 0 : idle_looks_ + 1;
  if (idle_looks_ >= idle_looks_before_sleeping) {
    watching_.store(false, std::memory_order_seq_cst);
    // A call begun just before may have found the watch still awake: look once more.
    bool began_meanwhile = false;
    for (std::size_t i = 0; i < count; ++i) {
      began_meanwhile = began_meanwhile || lanes_[i]->call.load(std::memory_order_seq_cst) != 0;
    }
    if (!began_meanwhile || watching_.exchange(true, std::memory_order_relaxed)) return;
    idle_looks_ = 0;
  }
  watch_timer_.expires_after(look_period);
  watch_timer_.async_wait([this](const boost::system::error_code& error) {
    if (!error) watch();
  });
}

void Runtime::look_at(Lane& lane) {
  const std::uint64_t call = lane.call.load(std::memory_order_acquire);
  if (call != lane.seen_call || call == 0) {
    // Out of a call, or in another one: whatever held the thread has let it go.
    lane.seen_call = call;
    lane.looks = call == 0 ? 0 : 1;
    lane.waiting_looks = 0;
    if (lane.held_on.exchange(0, std::memory_order_relaxed) != 0) {
      held_lanes_.fetch_sub(1, std::memory_order_relaxed);
    }
    return;
  }
  ++lane.looks;
  if (lane.held_on.load(std::memory_order_relaxed) != 0) return;
  const bool waiting = is_waiting(lane.scheduler_thread.load(std::memory_order_acquire));
  lane.waiting_looks = waiting ? lane.waiting_looks + 1 : 0;
  if (lane.looks >= looks_to_be_held && lane.waiting_looks >= waiting_looks_to_be_held) {
    lane.held_on.store(path_of(call), std::memory_order_relaxed);
    held_lanes_.fetch_add(1, std::memory_order_release);
  }
}

void Runtime::report_to_standard_error(std::string_view what) {
  std::fprintf(stderr, "uncaught exception on an I/O thread: %.*s\n", static_cast<int>(what.size()),
               what.data());
}

FileCall::FileCall(std::string_view path) : lane_(Runtime::this_lane_) {
  Runtime* runtime = Runtime::this_runtime_;
  // The control thread never waits on a file, so it is not watched.
  if (!lane_ || lane_ == &runtime->control_) {
    lane_ = nullptr;
    return;
  }
  const std::uint32_t hash = hash_of(path);
  if (runtime->held_lanes_.load(std::memory_order_acquire) != 0) {
    const std::size_t count = runtime->lane_count_.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i) {
      const Runtime::Lane* lane = runtime->lanes_[i].get();
      if (lane != lane_ && lane->held_on.load(std::memory_order_relaxed) == hash) {
        held_elsewhere_ = true;
        lane_ = nullptr;
        return;
      }
    }
  }
  outer_call_ = lane_->call.load(std::memory_order_relaxed);
  const std::uint64_t number = ++lane_->calls_made;
  lane_->call.store(number << 32 | hash, std::memory_order_release);
  if (!runtime->watching_.load(std::memory_order_relaxed)) runtime->wake_watch();
}

FileCall::~FileCall() {
  if (lane_) lane_->call.store(outer_call_, std::memory_order_release);
}

}  // namespace app_agent::shell
