#pragma once
// The asynchronous runtime: a control context, which accepts connections, takes the stop signals,
// times the stop and watches the file calls, and never does a request's work; I/O contexts, one
// per processor the process may run on at first, each run by its own thread, so work on one
// context never needs a lock against itself; and pools for blocking work beside them, one per
// kind of command, so a hung command of one kind never delays another kind.
#include <array>
#include <atomic>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/blocking_pool.hpp"
#include "shell/scheduling.hpp"

namespace app_agent::shell {

enum class CommandKind { url_opener, login_items };

class Runtime {
 public:
  // Told what a handler threw; the thread then goes on running its context.
  using UncaughtReport = std::function<void(std::string_view what)>;

  explicit Runtime(unsigned io_threads = usable_processors(),
                   UncaughtReport report = report_to_standard_error);
  // Stops the contexts and joins their threads.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The control context, where long-lived tasks run: nothing on it waits for a file or a command.
  boost::asio::io_context& control() { return control_.context; }
  // An I/O context for a new connection, whose thread is not held by a file call (see FileCall):
  // the first thread that has fewer than a few connections, else the one with the fewest; a new
  // thread when every one is held, up to a bound. Each connection given out is to be handed back
  // to `connection_ended` when it ends.
  boost::asio::io_context& next_context();
  void connection_ended(const boost::asio::execution_context& context);
  BlockingPool& blocking(CommandKind kind) { return *pools_[static_cast<std::size_t>(kind)]; }

  // I/O threads so far.
  std::size_t io_threads() const { return lane_count_.load(std::memory_order_acquire); }

  static void report_to_standard_error(std::string_view what);

 private:
  friend class FileCall;

  // A context and the thread that runs it.
  struct Lane {
    Lane(Runtime& runtime, const UncaughtReport& report);
    ~Lane() { stop(); }
    // Stops the context and joins its thread; the context itself stays until the lane goes.
    void stop();

    boost::asio::io_context context{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running =
        boost::asio::make_work_guard(context);
    // The file call the thread is in: its number in the high half, its path's hash in the low
    // half; 0 outside one. Written by the lane's thread alone, read by the watch.
    std::atomic<std::uint64_t> call{0};
    std::uint32_t calls_made = 0;
    // The path hash of a call the watch found the thread held by, 0 if none. Written by the watch
    // alone.
    std::atomic<std::uint32_t> held_on{0};
    // Connections given the context and not yet ended.
    std::atomic<std::size_t> connections{0};
    // How the scheduler names the thread; set before the thread runs anything.
    std::atomic<SchedulerThread> scheduler_thread{0};
    // The watch's own notes, on the control thread: the call last seen, at how many looks in a
    // row, and at how many of them the thread was asleep in it.
    std::uint64_t seen_call = 0;
    int looks = 0;
    int waiting_looks = 0;
    std::thread thread;
  };

  // Wakes the watch, from any thread, unless it is awake.
  void wake_watch();
  // One look at every lane's file call, then the next in a while, while any thread is in one.
  void watch();
  void look_at(Lane& lane);

  // The runtime and the lane of the thread this is, when it is one of a runtime's.
  static thread_local Runtime* this_runtime_;
  static thread_local Lane* this_lane_;

  UncaughtReport report_;
  Lane control_;
  const std::size_t max_lanes_;
  // Made on the control thread only; room for every lane is reserved at the start, so the other
  // threads may read the first `lane_count_` without a lock while lanes are added.
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::atomic<std::size_t> lane_count_{0};
  std::mutex adding_;
  // Whether the watch is awake, and how many lanes it has found held; both written by it alone
  // but for the waking, so every request reads them from its own cache.
  std::atomic<bool> watching_{false};
  std::atomic<std::size_t> held_lanes_{0};
  boost::asio::steady_timer watch_timer_{control_.context};
  int idle_looks_ = 0;
  // Ended before the contexts, which their jobs' completions are posted to.
  std::array<std::unique_ptr<BlockingPool>, 2> pools_;
};

// Marks the calling thread, when it runs one of a runtime's I/O contexts, as inside a file-system
// call on `path` for the object's lifetime: a call that a volume that stops answering can hold for
// any time, so the runtime gives new connections to other threads meanwhile. The runtime's watch
// finds a thread held when it has seen it in the same call for longer than a disk takes and
// asleep in it at two looks: a thread that is only slow to run (a CPU quota, a stopped process)
// is never taken for held. Unless another I/O thread is held on the same path already: the
// volume has stopped answering, a second call would only wait beside the first, and the caller
// makes none. Elsewhere it does nothing. Never held across a co_await: the coroutine may resume
// on another thread.
class FileCall {
 public:
  explicit FileCall(std::string_view path);
  ~FileCall();
  FileCall(const FileCall&) = delete;
  FileCall& operator=(const FileCall&) = delete;

  // Whether another I/O thread is held by a file call on the same path: then this thread is not
  // marked, and the call is not to be made.
  bool held_elsewhere() const { return held_elsewhere_; }

 private:
  Runtime::Lane* lane_;
  bool held_elsewhere_ = false;
  std::uint64_t outer_call_ = 0;
};

}  // namespace app_agent::shell
