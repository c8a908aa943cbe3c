#pragma once
// The asynchronous runtime: one io_context run on one thread per processor, and the pool for
// blocking work beside it.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>
#include <vector>

#include "shell/blocking_pool.hpp"

namespace app_agent::shell {

class Runtime {
 public:
  explicit Runtime(unsigned threads = std::thread::hardware_concurrency());
  // Stops the io_context and joins its threads.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& context() { return context_; }
  BlockingPool& blocking() { return blocking_; }

  // Runs `task` detached on the runtime's threads.
  void spawn(boost::asio::awaitable<void> task);

 private:
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running_;
  BlockingPool blocking_;
  std::vector<std::thread> threads_;
};

}  // namespace app_agent::shell
