#pragma once
// A blocking query that concurrent callers share: while one run is in progress, every further
// caller awaits that run's result instead of starting its own, so a hung query holds one thread
// however many requests wait for it.
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <mutex>
#include <type_traits>
#include <vector>

#include "shell/blocking_completion.hpp"
#include "shell/blocking_pool.hpp"

namespace app_agent::shell {

template <class Result>
class SharedBlockingRun {
 public:
  static_assert(std::is_default_constructible_v<Result> && std::is_copy_constructible_v<Result>);

  // `function` runs only when no run is in progress; otherwise the caller gets the current
  // run's result. Must outlive every run it started.
  template <class Function>
  boost::asio::awaitable<Result> run(BlockingPool& pool, Function function) {
    auto initiate = [this, &pool](auto handler, Function job) {
      auto complete = make_blocking_completion<Result>(std::move(handler));
      {
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(complete));
        if (running_) return;
        running_ = true;
      }
      const auto taken = pool.submit([this, job = std::move(job)]() mutable {
        auto [failure, result] = run_caught<Result>(job);
        finish(failure, result);
      });
      if (!taken) finish(no_thread_for_job(taken.error()), Result{});
    };
    co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                   void(std::exception_ptr, Result)>(
        initiate, boost::asio::use_awaitable, std::move(function));
  }

  // Callers awaiting the run in progress, its starter included.
  std::size_t waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
  }

 private:
  void finish(std::exception_ptr failure, const Result& result) {
    std::vector<BlockingCompletion<Result>> waiting;
    {
      std::lock_guard lock(mutex_);
      waiting.swap(waiting_);
      running_ = false;
    }
    for (auto& complete : waiting) complete(failure, result);
  }

  mutable std::mutex mutex_;
  std::vector<BlockingCompletion<Result>> waiting_;
  bool running_ = false;
};

}  // namespace app_agent::shell
