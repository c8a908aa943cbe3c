#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <future>

#include "shell/macos/apple_script_login_items.hpp"
#include "support/health_answer.hpp"
#include "support/server_fixture.hpp"
#include "util/system_error.hpp"

namespace {

using namespace test_support;

class Autostart : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    make_folders(app_path);
  }

  std::string scripts_run() {
    const std::string record = read_file(osascript_record());
    remove_path(osascript_record());
    return record;
  }

  std::string run_line(const std::string& script) {
    return "-e\ntell application \"System Events\" to " + script + "\nstdin:null\n";
  }
};

using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view succeeded = R"({"success":true})";
constexpr std::string_view failed = R"({"success":false})";

TEST_F(Autostart, EnableTwiceRunsTwoScriptsDisableOne) {
  start();
  EXPECT_EQ(json_answer("/enable-autostart").first, succeeded);
  EXPECT_EQ(json_answer("/enable-autostart").first, succeeded);
  const std::string enable =
      run_line("make login item at end with properties {name:\"BrelkoAppAgent\",path:\"" +
               app_path + "\",hidden:false}");
  EXPECT_EQ(scripts_run(), enable + enable);
  EXPECT_EQ(json_answer("/disable-autostart").first, succeeded);
  EXPECT_EQ(scripts_run(), run_line("delete login item \"BrelkoAppAgent\""));
}

constexpr std::string_view refused =
    "0:62: execution error: Not authorized to send Apple events to System Events. (-1743)\n";

TEST_F(Autostart, FailuresAnswerFalseAndLogWhy) {
  answer_osascript("", 1, 0, std::string(refused));
  start();
  auto [body, log] = json_answer("/disable-autostart");
  EXPECT_EQ(body, failed);
  // What osascript said comes first, on its own line.
  const auto said = log.find(
      "[app][DEBUG] osascript standard error: 0:62: execution error: Not "
      "authorized to send Apple events to System Events. (-1743)\n");
  const auto failure = log.find(
      "[app][DEBUG] error while disabling autostart: failed to execute "
      "apple script with status 1\n");
  ASSERT_NE(said, std::string::npos) << log;
  ASSERT_NE(failure, std::string::npos) << log;
  EXPECT_LT(said, failure);

  std::tie(body, log) = json_answer("/enable-autostart");
  EXPECT_EQ(body, failed);
  EXPECT_THAT(log, HasSubstr("[app][DEBUG] error while enabling autostart: failed to execute apple "
                             "script with status 1\n"));
  EXPECT_THAT(log, HasSubstr("osascript standard error: 0:62: execution error"));

  remove_path(app_path);
  scripts_run();
  std::tie(body, log) = json_answer("/enable-autostart");
  EXPECT_EQ(body, failed);
  EXPECT_THAT(log, HasSubstr("error while enabling autostart: app path does not exist"));
  EXPECT_EQ(scripts_run(), "");
  // Disable does not look at the app path.
  json_answer("/disable-autostart");
  EXPECT_EQ(scripts_run(), run_line("delete login item \"BrelkoAppAgent\""));
}

TEST_F(Autostart, ScriptErrorsStayOneEscapedLineAndSilenceIsNotLogged) {
  answer_osascript("", 1, 0, "first\nsecond \033[31m\n");
  start();
  auto [body, log] = json_answer("/enable-autostart");
  EXPECT_THAT(log,
              HasSubstr("[app][DEBUG] osascript standard error: first\\nsecond \\u001b[31m\n"));
  answer_osascript("", 1);
  std::tie(body, log) = json_answer("/enable-autostart");
  EXPECT_THAT(log, Not(HasSubstr("osascript standard error")));
  EXPECT_THAT(log, HasSubstr("failed to execute apple script with status 1"));
}

TEST_F(Autostart, KilledScriptCountsAsStatusOne) {
  write_fake_program(osascript(), osascript_record(), "kill -9 $$");
  start();
  const auto [body, log] = json_answer("/enable-autostart");
  EXPECT_EQ(body, failed);
  EXPECT_THAT(log, HasSubstr("failed to execute apple script with status 1"));
}

TEST_F(Autostart, MissingOsascriptIsLoggedWithTheSystemText) {
  remove_path(osascript());
  start();
  auto [body, log] = json_answer("/enable-autostart");
  EXPECT_EQ(body, failed);
  const std::string missing = app_agent::util::system_error_text(ENOENT);
  EXPECT_THAT(log, HasSubstr("error while enabling autostart: " + missing));
  std::tie(body, log) = json_answer("/health-check");
  EXPECT_EQ(body, health_answer(false));
  EXPECT_THAT(log, HasSubstr("[app][DEBUG] error while checking whether autostart is enabled: " +
                             missing + "\n"));
}

TEST_F(Autostart, HealthCheckReportsTheLoginItem) {
  write_state("{}");
  start();
  struct Case {
    std::string output;
    int status;
    bool enabled;
  };
  const std::vector<Case> cases = {
      {"Finder, BrelkoAppAgent\n", 0, true},
      {"BrelkoAppAgent2", 0, false},
      {"brelkoappagent", 0, false},
      {"BrelkoAppAgent", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    // A failed query says nothing in the log, whatever osascript wrote.
    answer_osascript(c.output, c.status, 0, c.status == 0 ? "" : std::string(refused));
    const auto [body, log] = json_answer("/health-check");
    EXPECT_EQ(body, health_answer(c.enabled));
    EXPECT_EQ(log, "");
  }
  EXPECT_EQ(scripts_run(), run_line("get the name of every login item") +
                               run_line("get the name of every login item") +
                               run_line("get the name of every login item") +
                               run_line("get the name of every login item"));
}

// A login-item query takes a second or more on a Mac. A health check asked once a switch has
// answered reports the state after it, even while a query begun before the switch still runs.
TEST_F(Autostart, HealthCheckAfterASwitchNeverSharesAQueryFromBeforeIt) {
  const std::string items = base / "items";
  const std::string reads = base / "reads";
  const std::string hold = base / "hold";
  // The fake System Events: a listing reads the items at once, says so in `reads`, then answers
  // once `hold` is gone (10 s at most).
  write_fake_osascript(
      osascript(), osascript_record(),
      {.on_list = "listed=$(cat " + shell_quoted(items) + " 2>/dev/null)\necho >> " +
                  shell_quoted(reads) + "\ni=0\nwhile [ -e " + shell_quoted(hold) +
                  " ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done\n"
                  "printf '%s' \"$listed\"",
       .on_make = "printf BrelkoAppAgent > " + shell_quoted(items),
       .then = "exit 0"});
  write_file(hold, "");
  start();
  const auto listings = [&] { return read_file(reads).size(); };
  auto before = std::async(std::launch::async, [this] { return get(port, "/health-check"); });
  ASSERT_TRUE(eventually([&] { return listings() == 1; }));
  EXPECT_EQ(get(port, "/enable-autostart").body(), succeeded);
  auto after = std::async(std::launch::async, [this] { return get(port, "/health-check"); });
  // The check after the switch asks System Events again.
  EXPECT_TRUE(eventually([&] { return listings() == 2; }, std::chrono::milliseconds(3000)));
  remove_path(hold);
  EXPECT_EQ(before.get().body(), health_answer(false));
  EXPECT_EQ(after.get().body(), health_answer(true));
}

TEST_F(Autostart, HealthCheckWithoutAVersionIsNotHealthy) {
  start(std::nullopt);
  const auto [body, log] = json_answer("/health-check");
  EXPECT_EQ(body, R"({"healthy":false,"currentVersion":"0.0.0","autostartEnabled":true})");
  EXPECT_THAT(log, HasSubstr("[app][DEBUG] package.version not found\n"));
}

}  // namespace
