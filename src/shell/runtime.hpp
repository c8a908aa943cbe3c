#pragma once
// The asynchronous runtime: one io_context per processor, each run by its own thread, so work
// on one context never needs a lock against itself; and pools for blocking work beside them,
// one per kind of command, so a hung command of one kind never delays another kind.
#include <array>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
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

  explicit Runtime(unsigned threads = std::thread::hardware_concurrency(),
                   UncaughtReport report = report_to_standard_error);
  // Stops the contexts and joins their threads.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The first context, where long-lived tasks run.
  boost::asio::io_context& context() { return *contexts_.front(); }
  // The contexts in turn, to spread connections over the threads.
  boost::asio::io_context& next_context();
  BlockingPool& blocking(CommandKind kind) { return *pools_[static_cast<std::size_t>(kind)]; }

  static void report_to_standard_error(std::string_view what);

 private:
  using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
  std::vector<WorkGuard> keep_running_;
  std::atomic<std::size_t> next_{0};
  std::array<std::unique_ptr<BlockingPool>, 2> pools_;
  UncaughtReport report_;
  std::vector<std::thread> threads_;
};

}  // namespace app_agent::shell
