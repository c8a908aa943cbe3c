#pragma once
// Awaits a blocking function run on a BlockingPool; the coroutine resumes on its own executor.
// When no thread can take the function, the await throws instead.
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <type_traits>

#include "shell/blocking_completion.hpp"
#include "shell/blocking_pool.hpp"

namespace app_agent::shell {

template <class Function, class Result = std::invoke_result_t<Function&>>
boost::asio::awaitable<Result> run_blocking(BlockingPool& pool, Function function) {
  static_assert(std::is_default_constructible_v<Result>);
  auto initiate = [&pool](auto handler, Function job) {
    auto complete = make_blocking_completion<Result>(std::move(handler));
    const auto taken = pool.submit([complete, job = std::move(job)]() mutable {
      auto [failure, result] = run_caught<Result>(job);
      complete(std::move(failure), std::move(result));
    });
    if (!taken) complete(no_thread_for_job(taken.error()), Result{});
  };
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                 void(std::exception_ptr, Result)>(
      initiate, boost::asio::use_awaitable, std::move(function));
}

}  // namespace app_agent::shell
