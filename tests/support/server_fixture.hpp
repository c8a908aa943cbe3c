#pragma once
// The real server, in this process, on an ephemeral loopback port, over a temporary base folder
// with fake `open` and `osascript` programs.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <future>

#include "server/server/server.hpp"
#include "support/eventually.hpp"
#include "support/fake_osascript.hpp"
#include "support/http_client.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_state.hpp"

namespace test_support {

class ServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    LogCapture::file();  // the log exists before the server
    write_fake_program(launcher(), launcher_record(), "exit 0");
    answer_osascript("BrelkoAppAgent", 0);
  }

  void TearDown() override {
    // The stop's wake-up belongs to the runtime's context and goes before it.
    const auto finish = [this] {
      stop.reset();
      runtime_.reset();
    };
    if (!served_.valid()) return finish();
    remove_path(base / "desktop.json");
    if (served_.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
        can_connect(port)) {
      get(port, "/shutdown");
    }
    ASSERT_EQ(served_.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(served_.get().has_value());
    finish();
  }

  void start(std::optional<std::string> version = "0.0.9") {
    auto state = make_state(base.path(), launcher(), osascript(), app_path, std::move(version));
    std::promise<std::uint16_t> bound;
    auto bound_port = bound.get_future();
    auto result = std::make_shared<std::promise<app_agent::util::Result<>>>();
    served_ = result->get_future();
    boost::asio::co_spawn(
        runtime_->control(),
        app_agent::server::server::serve(std::move(state), *runtime_, stop,
                                         [&bound](std::uint16_t p) { bound.set_value(p); }),
        [result](std::exception_ptr failure, app_agent::util::Result<> served) {
          if (failure) served = app_agent::util::Error{"the server task threw"};
          result->set_value(std::move(served));
        });
    port = bound_port.get();
  }

  // A JSON answer's body and what was logged while it was made.
  std::pair<std::string, std::string> json_answer(const std::string& target) {
    LogCapture log;
    const Reply reply = get(port, target);
    EXPECT_EQ(reply.result_int(), 200u);
    EXPECT_EQ(reply["Content-Type"], "application/json");
    return {reply.body(), log.text()};
  }

  // Whether the server has stopped within `timeout`.
  bool stopped_within(std::chrono::milliseconds timeout) {
    return served_.wait_for(timeout) == std::future_status::ready;
  }

  // The fake osascript prints `output`, and `errors` on its standard error, and exits with
  // `status`, after `delay` seconds.
  void answer_osascript(const std::string& output, int status, int delay = 0,
                        const std::string& errors = "") {
    write_fake_osascript(
        osascript(), osascript_record(),
        {.then = "sleep " + std::to_string(delay) + "\nprintf '%s' '" + output +
                 "'\nprintf '%s' '" + errors + "' >&2\nexit " + std::to_string(status)});
  }

  void write_state(const std::string& json) { write_file(base / "desktop.json", json); }

  std::string launcher() const { return base / "bin/open"; }
  std::string launcher_record() const { return base / "open.txt"; }
  std::string osascript() const { return base / "bin/osascript"; }
  std::string osascript_record() const { return base / "osascript.txt"; }

  // Whether the fake osascript has started, which it records first, within a generous bound.
  bool osascript_started() {
    return eventually([this] { return exists(osascript_record()); });
  }

  app_agent::shell::Runtime& runtime() { return *runtime_; }

  TempDir base;
  std::string app_path = base / "BrelkoAppAgent.app";
  std::uint16_t port = 0;

 private:
  std::unique_ptr<app_agent::shell::Runtime> runtime_ =
      std::make_unique<app_agent::shell::Runtime>(2);
  std::future<app_agent::util::Result<>> served_;

 public:
  // The server's stop, which the application's quit trips too.
  std::shared_ptr<app_agent::server::server::StopSignal> stop =
      std::make_shared<app_agent::server::server::StopSignal>(runtime_->control().get_executor());
};

}  // namespace test_support
