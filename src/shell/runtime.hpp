#pragma once
// The asynchronous runtime: a control context, which accepts connections, takes the stop signals
// and times the stop, and never does a request's work; I/O contexts, one per processor at first,
// each run by its own thread, so work on one context never needs a lock against itself; and pools
// for blocking work beside them, one per kind of command, so a hung command of one kind never
// delays another kind.
#include <array>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/blocking_pool.hpp"

namespace app_agent::shell {

enum class CommandKind { url_opener, login_items };

class Runtime {
 public:
  // Told what a handler threw; the thread then goes on running its context.
  using UncaughtReport = std::function<void(std::string_view what)>;

  explicit Runtime(unsigned io_threads = std::thread::hardware_concurrency(),
                   UncaughtReport report = report_to_standard_error);
  // Stops the contexts and joins their threads.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The control context, where long-lived tasks run: nothing on it waits for a file or a command.
  boost::asio::io_context& control() { return control_.context; }
  // An I/O context for a new connection: the next in turn whose thread is not held by a file
  // call (see FileCall), or a new one when every thread is, up to a bound.
  boost::asio::io_context& next_context();
  BlockingPool& blocking(CommandKind kind) { return *pools_[static_cast<std::size_t>(kind)]; }

  // I/O threads so far.
  std::size_t io_threads() const;

  static void report_to_standard_error(std::string_view what);

 private:
  // A context and the thread that runs it.
  struct Lane {
    explicit Lane(const UncaughtReport& report);
    ~Lane() { stop(); }
    // Stops the context and joins its thread; the context itself stays until the lane goes.
    void stop();

    boost::asio::io_context context{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running =
        boost::asio::make_work_guard(context);
    // When the thread entered the file call it is in, in the steady clock's ticks; 0 outside one.
    std::atomic<std::int64_t> in_file_call_since{0};
    std::thread thread;
  };
  bool held(const Lane& lane, std::int64_t now) const;

  UncaughtReport report_;
  Lane control_;
  mutable std::mutex lanes_mutex_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  const std::size_t max_lanes_;
  std::size_t next_ = 0;
  // Ended before the contexts, which their jobs' completions are posted to.
  std::array<std::unique_ptr<BlockingPool>, 2> pools_;
};

// Marks the calling thread, when it runs one of a runtime's I/O contexts, as inside a file-system
// call for the object's lifetime: a call that a volume that stops answering can hold for any
// time, so the runtime gives new connections to other threads meanwhile. Elsewhere it does
// nothing.
class FileCall {
 public:
  FileCall();
  ~FileCall();
  FileCall(const FileCall&) = delete;
  FileCall& operator=(const FileCall&) = delete;

 private:
  std::atomic<std::int64_t>* since_;
};

}  // namespace app_agent::shell
