#pragma once
// The asynchronous runtime: one io_context per processor, each run by its own thread, so work
// on one context never needs a lock against itself; and the pool for blocking work beside them.
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <thread>
#include <vector>

#include "shell/blocking_pool.hpp"

namespace app_agent::shell {

class Runtime {
 public:
  explicit Runtime(unsigned threads = std::thread::hardware_concurrency());
  // Stops the contexts and joins their threads.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The first context, where long-lived tasks run.
  boost::asio::io_context& context() { return *contexts_.front(); }
  // The contexts in turn, to spread connections over the threads.
  boost::asio::io_context& next_context();
  BlockingPool& blocking() { return blocking_; }

 private:
  using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
  std::vector<WorkGuard> keep_running_;
  std::atomic<std::size_t> next_{0};
  BlockingPool blocking_;
  std::vector<std::thread> threads_;
};

}  // namespace app_agent::shell
