#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "support/server_fixture.hpp"
#include "util/system_error.hpp"

namespace {

using ::testing::HasSubstr;

using namespace test_support;

class OpenUrl : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    write_file(base / "Brelko", "#!/bin/sh\n", 0755);
    signed_in("brelko");
  }

  void signed_in(const std::string& protocol) {
    write_state(R"({"executablePath":")" + (base / "Brelko") +
                R"(","authedUserIDs":["u1"],"protocol":")" + protocol + "\"}");
  }

  std::pair<std::string, std::string> open(const std::string& query) {
    return json_answer("/open-url" + query);
  }

  // The launcher's arguments, one per line, then whether its input was the null device.
  std::string launched() {
    const std::string record = read_file(launcher_record());
    remove_path(launcher_record());
    return record;
  }
};

constexpr std::string_view opened = R"({"opened":true})";
constexpr std::string_view not_opened = R"({"opened":false})";

TEST_F(OpenUrl, HandsExactlyTheBuiltUrlToTheLauncher) {
  start();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"?path=a+b%2Fc&user_id=u1", "brelko://a b/c"},
      {"?path=&user_id=u1", "brelko://"},
      {"?path=project%2F42%3Ftab%3Dapi&user_id=u1&_method=PUT&x=1", "brelko://project/42?tab=api"},
      {"?path.x=p&user_id[0]=u1", "brelko://p"},
      {"?user_id=u1&path=%22%3B%20rm%20-rf%20%2F%60x%60%24(y)", "brelko://\"; rm -rf /`x`$(y)"},
      {"?user_id=u1&path=line%0Abreak%1B", "brelko://line\nbreak\x1b"},
  };
  for (const auto& [query, url] : cases) {
    SCOPED_TRACE(query);
    const auto [body, log] = open(query);
    EXPECT_EQ(body, opened);
    EXPECT_EQ(launched(), url + "\nstdin:null\n");
    EXPECT_EQ(log, "");
  }
}

// Each case sets up one way to fail, in turn; the request answers false and logs why.
TEST_F(OpenUrl, FailuresAnswerFalseWithTheirLines) {
  start();
  const auto outside_the_scope = [](const std::string& protocol) {
    return "[app][DEBUG] error while opening app (" + protocol +
           "://x): shell error: failed to open: Scoped command argument at position 0 was found, "
           "but failed regex validation ^brelko://\n";
  };
  struct Case {
    std::string name;
    std::function<void()> set_up;
    std::string query;
    std::string logged;
    bool launcher_runs;
  };
  const auto as_is = [] {};
  const std::vector<Case> cases = {
      {"no query", as_is, "", "[app][DEBUG] user_id not found", false},
      {"no user", as_is, "?path=x", "[app][DEBUG] user_id not found", false},
      {"user not signed in", as_is, "?path=x&user_id=u2", "[app][DEBUG] user (u2) is not authed",
       false},
      {"no path", as_is, "?user_id=u1", "[app][DEBUG] options.path not found", false},
      {"path twice", as_is, "?path=a&path=a&user_id=u1", "[app][DEBUG] options.path not found",
       false},
      {"protocol missing",
       [&] {
         write_state(R"({"executablePath":")" + (base / "Brelko") + R"(","authedUserIDs":["u1"]})");
       },
       "?path=x&user_id=u1", "[app][DEBUG] desktop_state.protocol not exists", false},
      {"other protocol", [&] { signed_in("other"); }, "?path=x&user_id=u1",
       outside_the_scope("other"), false},
      {"protocol in capitals", [&] { signed_in("BRELKO"); }, "?path=x&user_id=u1",
       outside_the_scope("BRELKO"), false},
      {"protocol with a prefix", [&] { signed_in("xbrelko"); }, "?path=x&user_id=u1",
       outside_the_scope("xbrelko"), false},
      // The launcher's argument would end at the NUL: it would open brelko://safe, which was not
      // what the scope check saw.
      {"NUL in the path", [&] { signed_in("brelko"); }, "?user_id=u1&path=safe%00%2F..%2Fother",
       "[app][DEBUG] error while opening app (brelko://safe\\u0000/../other): shell error: failed "
       "to open: the URL holds a NUL at position 13, which no command argument can carry\n",
       false},
      {"launcher fails", [&] { write_fake_program(launcher(), launcher_record(), "exit 1"); },
       "?path=x&user_id=u1",
       "[app][DEBUG] error while opening app (brelko://x): shell error: failed to open: Scoped "
       "shell IO error: Launcher failed with exit status 1 (raw wait status 256)\n",
       true},
      {"launcher missing", [&] { remove_path(launcher()); }, "?path=x&user_id=u1",
       "Scoped shell IO error: " + app_agent::util::system_error_text(ENOENT), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set_up();
    const auto [body, log] = open(c.query);
    EXPECT_EQ(body, not_opened);
    EXPECT_THAT(log, HasSubstr(c.logged));
    EXPECT_EQ(exists(launcher_record()), c.launcher_runs);
    remove_path(launcher_record());
  }
}

// macOS's open exits once LaunchServices has the URL, which can take a while the first time an
// application is opened (Gatekeeper's check): it is waited for, and a late failure is a failure.
TEST_F(OpenUrl, LauncherIsWaitedForHoweverLongItTakes) {
  write_fake_program(launcher(), launcher_record(), "sleep 2.5\nexit 1");
  start();
  const auto [body, log] = open("?path=x&user_id=u1");
  EXPECT_EQ(body, not_opened);
  EXPECT_THAT(log, HasSubstr("Launcher failed with exit status 1 (raw wait status 256)"));
}

TEST_F(OpenUrl, HungLauncherDoesNotStallOtherRequests) {
  write_fake_program(launcher(), launcher_record(), "sleep 3");
  start();
  auto slow = std::async(std::launch::async, [this] { return open("?path=x&user_id=u1"); });
  // The fake launcher records its arguments before it hangs.
  ASSERT_TRUE(eventually([this] { return exists(launcher_record()); }));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(get(port, "/can-open?user_id=u1").body(), R"({"canOpen":true})");
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  EXPECT_EQ(slow.get().first, opened);
}

}  // namespace
