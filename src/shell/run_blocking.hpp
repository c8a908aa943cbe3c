#pragma once
// Awaits a blocking function run on the BlockingPool; the coroutine resumes on its own executor.
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <memory>
#include <type_traits>

#include "shell/blocking_pool.hpp"

namespace app_agent::shell {

template <class Function, class Result = std::invoke_result_t<Function&>>
boost::asio::awaitable<Result> run_blocking(BlockingPool& pool, Function function) {
  static_assert(std::is_default_constructible_v<Result>);
  auto initiate = [&pool](auto handler, Function job) {
    using Handler = decltype(handler);
    struct Pending {
      Handler handler;
      boost::asio::executor_work_guard<boost::asio::associated_executor_t<Handler>> work;
    };
    auto executor = boost::asio::get_associated_executor(handler);
    auto pending = std::make_shared<Pending>(
        Pending{std::move(handler), boost::asio::make_work_guard(executor)});
    pool.submit([pending, job = std::move(job)]() mutable {
      std::exception_ptr failure;
      Result result{};
      try {
        result = job();
      } catch (...) {
        failure = std::current_exception();
      }
      auto executor = pending->work.get_executor();
      boost::asio::post(executor, [pending, failure, result = std::move(result)]() mutable {
        std::move(pending->handler)(failure, std::move(result));
      });
    });
  };
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                 void(std::exception_ptr, Result)>(
      initiate, boost::asio::use_awaitable, std::move(function));
}

}  // namespace app_agent::shell
