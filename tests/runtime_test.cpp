#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <map>
#include <set>
#include <stdexcept>

#include "server/server/request_memory.hpp"
#include "shell/posix/descriptor_limit.hpp"
#include "shell/run_blocking.hpp"
#include "shell/runtime.hpp"
#include "shell/shared_blocking_run.hpp"
#include "support/eventually.hpp"

namespace {

using namespace std::chrono_literals;
using app_agent::shell::BlockingPool;
using app_agent::shell::SharedBlockingRun;
using test_support::eventually;

// A coroutine's parameters live in its frame; a lambda's captures would not.
boost::asio::awaitable<std::string> shared_run(SharedBlockingRun<std::string>& query,
                                               BlockingPool& pool,
                                               std::function<std::string()> function) {
  co_return co_await query.run(pool, std::move(function));
}

TEST(Runtime, ThreadsGoOnAfterAHandlerThrows) {
  std::promise<std::string> reported;
  app_agent::shell::Runtime runtime(
      1, [&](std::string_view what) { reported.set_value(std::string(what)); });
  auto& io = runtime.next_context();
  boost::asio::post(io, [] { throw std::runtime_error("handler failed"); });
  std::promise<void> ran;
  boost::asio::post(io, [&] { ran.set_value(); });
  auto after = ran.get_future();
  ASSERT_EQ(after.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(reported.get_future().get(), "handler failed");
}

// A thread waiting on a volume that stops answering gets no new connection; when every thread
// waits so, a new one is made.
TEST(Runtime, NewConnectionsAvoidAThreadHeldByAFileCall) {
  app_agent::shell::Runtime runtime(1);
  auto& first = runtime.next_context();
  EXPECT_EQ(&runtime.next_context(), &first);
  std::promise<void> in_call;
  std::promise<void> release;
  boost::asio::post(first, [&in_call, released = release.get_future()] {
    const app_agent::shell::FileCall call("/volume/app");
    in_call.set_value();
    released.wait();
  });
  ASSERT_EQ(in_call.get_future().wait_for(10s), std::future_status::ready);
  // A call is held once it has been asleep for longer than reading a local disk takes.
  boost::asio::io_context* second = nullptr;
  ASSERT_TRUE(eventually([&] {
    second = &runtime.next_context();
    return second != &first;
  }));
  EXPECT_EQ(&runtime.next_context(), second);
  EXPECT_EQ(runtime.io_threads(), 2u);
  // The other thread knows that path's volume does not answer, and only that path's.
  std::promise<std::pair<bool, bool>> held;
  boost::asio::post(*second, [&held] {
    held.set_value({app_agent::shell::FileCall("/volume/app").held_elsewhere(),
                    app_agent::shell::FileCall("/volume/other").held_elsewhere()});
  });
  auto looked = held.get_future();
  ASSERT_EQ(looked.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(looked.get(), std::make_pair(true, false));
  release.set_value();
  // Once the call has ended, its thread takes connections again.
  ASSERT_TRUE(eventually([&] {
    auto& next = runtime.next_context();
    runtime.connection_ended(next);
    return &next == &first;
  }));
}

// Connections go to few threads while there are few, one thread woken for several costing less
// than several woken for one each; past a few each, to the thread with the fewest.
TEST(Runtime, ConnectionsFillAThreadBeforeTheNext) {
  app_agent::shell::Runtime runtime(3);
  std::vector<boost::asio::io_context*> given;
  for (int i = 0; i < 8; ++i) given.push_back(&runtime.next_context());
  EXPECT_EQ(std::set(given.begin(), given.end()).size(), 1u);
  auto& second = runtime.next_context();
  EXPECT_NE(&second, given.front());
  // One of the first thread's connections has ended: it takes the next again.
  runtime.connection_ended(*given.front());
  EXPECT_EQ(&runtime.next_context(), given.front());
  for (int i = 0; i < 15; ++i) given.push_back(&runtime.next_context());
  // 8 on each of the three, then one more each, evenly.
  std::map<boost::asio::io_context*, int> counts;
  for (int i = 0; i < 3; ++i) ++counts[&runtime.next_context()];
  EXPECT_EQ(counts.size(), 3u);
}

// A thread that is only slow to run inside a file call (its CPU time used up, the process stopped
// and continued) is not waiting on a volume: nothing is refused and no thread is added for it.
TEST(Runtime, AThreadSlowToRunInAFileCallIsNotHeld) {
  app_agent::shell::Runtime runtime(2);
  auto& first = runtime.next_context();
  // The second thread's context, once the first has its fill of connections.
  boost::asio::io_context* other = &first;
  for (int i = 0; i < 100 && other == &first; ++i) other = &runtime.next_context();
  ASSERT_NE(other, &first);
  auto& second = *other;
  std::atomic<bool> busy{true};
  std::promise<void> in_call;
  std::promise<void> done;
  boost::asio::post(first, [&] {
    const app_agent::shell::FileCall call("/volume/app");
    in_call.set_value();
    // Running, never asleep, the way a thread is whose quota is spent.
    while (busy.load()) {
    }
    done.set_value();
  });
  ASSERT_EQ(in_call.get_future().wait_for(10s), std::future_status::ready);
  const auto until = std::chrono::steady_clock::now() + 300ms;
  bool refused = false;
  while (std::chrono::steady_clock::now() < until && !refused) {
    std::promise<bool> asked;
    boost::asio::post(second, [&asked] {
      asked.set_value(app_agent::shell::FileCall("/volume/app").held_elsewhere());
    });
    auto answer = asked.get_future();
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    refused = answer.get();
    std::this_thread::sleep_for(5ms);
  }
  for (int i = 0; i < 4; ++i) runtime.next_context();
  busy.store(false);
  ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(refused);
  EXPECT_EQ(runtime.io_threads(), 2u);
}

TEST(Runtime, BlockingRunsAwaitTheirResultOrRethrowItsFailure) {
  app_agent::shell::Runtime runtime(1);
  auto& pool = runtime.blocking(app_agent::shell::CommandKind::url_opener);
  auto task = [&pool]() -> boost::asio::awaitable<std::string> {
    std::string result = co_await app_agent::shell::run_blocking(pool, [] { return 42; }) == 42
                             ? "value"
                             : "wrong value";
    try {
      co_await app_agent::shell::run_blocking(
          pool, []() -> int { throw std::runtime_error("job failed"); });
    } catch (const std::runtime_error& e) {
      result += std::string(", ") + e.what();
    }
    co_return result;
  };
  auto done = boost::asio::co_spawn(runtime.control(), task(), boost::asio::use_future);
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(done.get(), "value, job failed");
}

TEST(Runtime, ConcurrentSharedRunsRunOnceAndAllGetItsResult) {
  app_agent::shell::Runtime runtime(2);
  auto& pool = runtime.blocking(app_agent::shell::CommandKind::login_items);
  SharedBlockingRun<std::string> query;
  std::atomic<int> runs{0};
  std::promise<void> release;
  auto released = release.get_future().share();
  constexpr int callers = 10;
  std::vector<std::future<std::string>> results;
  for (int i = 0; i < callers; ++i) {
    auto job = [&, i] {
      ++runs;
      released.wait();
      return "run by caller " + std::to_string(i);
    };
    results.push_back(boost::asio::co_spawn(runtime.next_context(), shared_run(query, pool, job),
                                            boost::asio::use_future));
  }
  ASSERT_TRUE(test_support::eventually([&] { return query.waiting() == callers; }))
      << query.waiting();
  release.set_value();
  std::set<std::string> answers;
  for (auto& result : results) {
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    answers.insert(result.get());
  }
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(answers.size(), 1u);
  EXPECT_EQ(pool.threads(), 1u);

  // Once it has ended, the next caller starts a run of its own.
  auto again = boost::asio::co_spawn(
      runtime.control(), shared_run(query, pool, [] { return std::string("second run"); }),
      boost::asio::use_future);
  ASSERT_EQ(again.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(again.get(), "second run");
}

TEST(RequestMemory, SmallSharesAlwaysFitLargerOnesOnlyWithinTheBudget) {
  app_agent::server::server::RequestMemory memory(100, 10);
  using Share = app_agent::server::server::RequestMemory::Share;
  {
    Share a(memory), b(memory), c(memory);
    EXPECT_TRUE(a.resize(60));
    EXPECT_TRUE(b.resize(40));
    EXPECT_EQ(memory.total(), 100u);
    EXPECT_FALSE(b.resize(41));  // past the budget
    EXPECT_EQ(memory.total(), 100u);
    EXPECT_TRUE(c.resize(10));  // small: fits even over the budget
    EXPECT_EQ(memory.total(), 110u);
    EXPECT_TRUE(a.resize(5));  // giving back is always allowed
    EXPECT_TRUE(b.resize(85));
    EXPECT_EQ(memory.total(), 100u);
  }
  EXPECT_EQ(memory.total(), 0u);  // every share is given back when its connection ends
}

TEST(DescriptorLimit, SoftLimitIsRaisedToTheHardLimitUpToTheCeiling) {
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  rlimit low = original;
  low.rlim_cur = std::min<rlim_t>(original.rlim_max, 64);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

  const rlim_t expected = std::min(original.rlim_max, app_agent::shell::descriptor_ceiling);
  EXPECT_EQ(app_agent::shell::raise_descriptor_limit(), expected);
  rlimit now{};
  ::getrlimit(RLIMIT_NOFILE, &now);
  EXPECT_EQ(now.rlim_cur, expected);
  ::setrlimit(RLIMIT_NOFILE, &original);
}

}  // namespace
