#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <csignal>
#include <future>

#include "server/server/request_limits.hpp"
#include "support/eventually.hpp"
#include "support/health_answer.hpp"
#include "support/server_fixture.hpp"

namespace {

using namespace test_support;
using namespace std::chrono_literals;

class Containment : public ServerFixture {
 protected:
  // osascript that counts its runs in `runs` and hangs until `release` exists (30 s at most,
  // so a failed test leaves nothing running for long).
  void hang_osascript() {
    write_fake_osascript(osascript(), osascript_record(),
                         {.then = "echo run >> " + shell_quoted(runs) + "\ni=0\nwhile [ ! -e " +
                                  shell_quoted(release) +
                                  " ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i + 1)); done\n"
                                  "printf '%s' BrelkoAppAgent"});
  }

  // A signed-in user u1 of an installed desktop application, and the login-item query hung.
  void start_signed_in_with_a_hung_query() {
    write_file(base / "Brelko", "", 0755);
    write_state(R"({"executablePath":")" + base / "Brelko" +
                R"(","authedUserIDs":["u1"],"protocol":"brelko"})");
    hang_osascript();
    start();
  }

  std::string runs = base / "runs.txt";
  std::string release = base / "release";
};

TEST_F(Containment, HungLoginItemQueryIsSharedAndHoldsUpNoOtherKindOfCommand) {
  start_signed_in_with_a_hung_query();
  // More than a pool has threads: each once held one of them.
  std::vector<std::future<Reply>> waiting;
  for (int i = 0; i < 70; ++i) {
    waiting.push_back(
        std::async(std::launch::async, [this] { return get(port, "/health-check"); }));
  }
  ASSERT_TRUE(eventually([this] { return !read_file(runs).empty(); }));

  auto opened = std::async(std::launch::async,
                           [this] { return get(port, "/open-url?path=p&user_id=u1").body(); });
  ASSERT_EQ(opened.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(opened.get(), R"({"opened":true})");
  EXPECT_EQ(read_file(launcher_record()), "brelko://p\nstdin:null\n");

  write_file(release, "");
  for (auto& reply : waiting) {
    ASSERT_EQ(reply.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reply.get().body(), health_answer());
  }
  // One run served them all; a request that reached the agent only after the release may have
  // started one more.
  EXPECT_LE(read_file(runs).size(), std::string("run\nrun\n").size()) << read_file(runs);
}

TEST_F(Containment, RequestsWaitingForTheirAnswerStayInsideTheMemoryBudget) {
  start_signed_in_with_a_hung_query();
  // Both ends of every connection are in this process.
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);

  // Just under the 64 KiB header limit, within the field limit: the 24 MiB budget has room for
  // fewer than 400 of them while they wait for the hung query.
  std::string request =
      "GET /health-check HTTP/1.1\r\nHost: x\r\nOrigin: " + std::string(web_origin) + "\r\n";
  for (int i = 0; i < 90; ++i) {
    request += "X-Filler-" + std::to_string(i) + ": " + std::string(700, 'a') + "\r\n";
  }
  request += "\r\n";
  constexpr int requests = 450;
  constexpr int room_at_64_kib =
      app_agent::server::server::request_memory_budget / app_agent::server::server::header_limit;
  std::vector<std::unique_ptr<Connection>> connections;
  for (int i = 0; i < requests; ++i) {
    connections.push_back(std::make_unique<Connection>(port));
    connections.back()->send_raw(request);
  }
  // Only a refused request has its answer while the query hangs.
  const auto answered_now = [&connections] {
    int count = 0;
    for (auto& connection : connections) {
      boost::system::error_code ignored;
      count += connection->socket().available(ignored) > 0;
    }
    return count;
  };
  EXPECT_TRUE(eventually([&] { return answered_now() >= requests - room_at_64_kib; }))
      << answered_now() << " refused";
  write_file(release, "");

  int answered = 0;
  int refused = 0;
  for (auto& connection : connections) {
    const Reply reply = connection->read_reply();
    answered += reply.result_int() == 200;
    refused += reply.body() == "431 Request Header Fields Too Large (/)";
  }
  EXPECT_EQ(answered + refused, requests);
  // Each held request was counted once, not twice over.
  EXPECT_LE(refused, requests - room_at_64_kib / 2);
}

TEST_F(Containment, LoginItemCommandsRunConcurrentlyOnThreadsThePoolAdds) {
  make_folders(app_path);
  hang_osascript();
  start();
  auto& pool = runtime().blocking(app_agent::shell::CommandKind::login_items);
  EXPECT_EQ(pool.threads(), 0u);
  constexpr int commands = 6;
  std::vector<std::future<Reply>> waiting;
  for (int i = 0; i < commands; ++i) {
    const char* target = i % 2 == 0 ? "/enable-autostart" : "/disable-autostart";
    waiting.push_back(std::async(std::launch::async, [this, target] { return get(port, target); }));
  }
  // Every command started while the others still hang: each had a thread of its own.
  const std::string all_started = [] {
    std::string lines;
    for (int i = 0; i < commands; ++i) lines += "run\n";
    return lines;
  }();
  ASSERT_TRUE(eventually([&] { return read_file(runs) == all_started; })) << read_file(runs);
  EXPECT_EQ(pool.threads(), static_cast<std::size_t>(commands));

  write_file(release, "");
  for (auto& reply : waiting) {
    ASSERT_EQ(reply.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reply.get().body(), R"({"success":true})");
  }
  EXPECT_EQ(pool.threads(), static_cast<std::size_t>(commands));
}

TEST_F(Containment, StopAnswersConnectionsStillWaitingToBeAccepted) {
  start();
  // Holds the serving task's thread, so that new connections stay in the listen queue.
  std::promise<void> holding;
  std::promise<void> release_serving;
  boost::asio::post(runtime().control(), [&holding, released = release_serving.get_future()] {
    holding.set_value();
    released.wait();
  });
  ASSERT_EQ(holding.get_future().wait_for(10s), std::future_status::ready);

  std::vector<std::unique_ptr<Connection>> queued;
  for (int i = 0; i < 20; ++i) {
    queued.push_back(std::make_unique<Connection>(port));
    queued.back()->send_raw("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  ::kill(::getpid(), SIGTERM);
  release_serving.set_value();

  for (auto& connection : queued) {
    EXPECT_EQ(connection->read_reply().body(), "404 Not Found (/x)");
    EXPECT_TRUE(connection->closed_by_server());
  }
  EXPECT_TRUE(stopped_within(5s));
}

}  // namespace
