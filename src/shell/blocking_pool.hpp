#pragma once
// Threads for work that may block (waiting for a command), so the I/O threads never wait on it.
// The pool grows while every thread is busy, up to a bound, so one hung command holds only its
// own thread; idle threads sleep without waking up.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "util/result.hpp"

namespace app_agent::shell {

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues `job` for a thread. Fails, with nothing queued, when the job would need a new thread
  // and the system cannot make one (out of processes or memory): the caller answers the failure.
  util::Result<> submit(std::function<void()> job);

  // Threads made so far; they stay until the pool ends.
  std::size_t threads() const;

 private:
  void work();

  const std::size_t max_threads_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace app_agent::shell
