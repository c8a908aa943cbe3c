#include "shell/blocking_pool.hpp"

#include <system_error>

#include "util/system_error.hpp"

namespace app_agent::shell {

BlockingPool::BlockingPool(std::size_t max_threads) : max_threads_(max_threads) {}

BlockingPool::~BlockingPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

util::Result<> BlockingPool::submit(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  if (jobs_.size() + 1 > idle_ && threads_.size() < max_threads_) {
    // No thread is free, and the busy ones may be held by hung commands: without a new thread
    // the job might never run.
    try {
      threads_.reserve(threads_.size() + 1);
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error& e) {
      return util::system_error(e.code().value());
    } catch (const std::bad_alloc&) {
      return util::Error{"out of memory"};
    }
  }
  jobs_.push_back(std::move(job));
  wake_.notify_one();
  return {};
}

std::size_t BlockingPool::threads() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void BlockingPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) return;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace app_agent::shell
