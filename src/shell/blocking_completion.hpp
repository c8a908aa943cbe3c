#pragma once
// How a job on the BlockingPool hands its outcome back to an awaiting coroutine: the completion
// is posted to the coroutine's own executor, which is kept running until then.
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

#include "util/result.hpp"

namespace app_agent::shell {

template <class Result>
using BlockingCompletion = std::function<void(std::exception_ptr, Result)>;

// A copyable completion around an awaitable's (move-only) handler; call it once. The failure is
// moved along, so the awaiting side holds its last reference and destroys it where it reads it.
template <class Result, class Handler>
BlockingCompletion<Result> make_blocking_completion(Handler handler) {
  struct Pending {
    Handler handler;
    boost::asio::executor_work_guard<boost::asio::associated_executor_t<Handler>> work;
  };
  auto executor = boost::asio::get_associated_executor(handler);
  auto pending = std::make_shared<Pending>(
      Pending{std::move(handler), boost::asio::make_work_guard(executor)});
  return [pending](std::exception_ptr failure, Result result) {
    auto executor = pending->work.get_executor();
    boost::asio::post(
        executor, [pending, failure = std::move(failure), result = std::move(result)]() mutable {
          std::move(pending->handler)(std::move(failure), std::move(result));
          pending->work.reset();
        });
  };
}

// The failure an awaiting coroutine sees when no thread could take its job.
inline std::exception_ptr no_thread_for_job(const util::Error& why) {
  return std::make_exception_ptr(
      std::runtime_error("no thread could be started for the job: " + why.text));
}

// Runs `job`, catching what it throws.
template <class Result, class Function>
std::pair<std::exception_ptr, Result> run_caught(Function& job) {
  try {
    return {nullptr, job()};
  } catch (...) {
    return {std::current_exception(), Result{}};
  }
}

}  // namespace app_agent::shell
