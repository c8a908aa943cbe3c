#pragma once
// A blocking query that concurrent callers share: while one run is in progress, every further
// caller awaits that run's result instead of starting its own, so a hung query holds one thread
// however many requests wait for it. A change to what the query reads ends the sharing of the
// run in progress: a caller that comes after the change never gets an answer from before it, so
// a hung query holds one thread more for each change made while it hangs.
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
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

  // `function` runs only when no run is open to join; otherwise the caller gets the open run's
  // result. Must outlive every run it started.
  template <class Function>
  boost::asio::awaitable<Result> run(BlockingPool& pool, Function function) {
    auto initiate = [this, &pool](auto handler, Function job) {
      auto complete = make_blocking_completion<Result>(std::move(handler));
      std::shared_ptr<Callers> callers;
      {
        std::lock_guard lock(mutex_);
        if (open_) {
          open_->push_back(std::move(complete));
          return;
        }
        callers = open_ = std::make_shared<Callers>();
        callers->push_back(std::move(complete));
      }
      const auto taken = pool.submit([this, callers, job = std::move(job)]() mutable {
        auto [failure, result] = run_caught<Result>(job);
        finish(callers, std::move(failure), result);
      });
      if (!taken) finish(callers, no_thread_for_job(taken.error()), Result{});
    };
    co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                   void(std::exception_ptr, Result)>(
        initiate, boost::asio::use_awaitable, std::move(function));
  }

  // What the query reads has changed: the run in progress still answers the callers it has, and
  // the next caller starts a run of its own.
  void renew() {
    std::lock_guard lock(mutex_);
    open_.reset();
  }

  // Callers awaiting the run open to join, its starter included.
  std::size_t waiting() const {
    std::lock_guard lock(mutex_);
    return open_ ? open_->size() : 0;
  }

 private:
  using Callers = std::vector<BlockingCompletion<Result>>;

  void finish(const std::shared_ptr<Callers>& callers, std::exception_ptr failure,
              const Result& result) {
    Callers waiting;
    {
      std::lock_guard lock(mutex_);
      waiting.swap(*callers);
      if (open_ == callers) open_.reset();
    }
    // The last caller takes the failure itself, so the exception dies on a thread that read it.
    for (std::size_t i = 0; i < waiting.size(); ++i)
      waiting[i](i + 1 == waiting.size() ? std::move(failure) : failure, result);
  }

  mutable std::mutex mutex_;
  // The callers of the run that later callers may still join; none when no run is, or the one in
  // progress was renewed.
  std::shared_ptr<Callers> open_;
};

}  // namespace app_agent::shell
