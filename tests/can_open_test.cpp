#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/server_fixture.hpp"

namespace {

using namespace test_support;

class CanOpen : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    write_file(executable, "#!/bin/sh\n", 0755);
    start();
  }

  std::pair<std::string, std::string> ask(const std::string& query) {
    return json_answer("/can-open" + query);
  }

  std::string executable = base / "Brelko";
};

using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view yes = R"({"canOpen":true})";
constexpr std::string_view no = R"({"canOpen":false})";

TEST_F(CanOpen, ChecksInstallationThenUser) {
  const std::string exe = executable;
  write_file(base / "folder/x", "");
  write_file(base / "plain", "", 0644);
  ASSERT_EQ(::symlink(executable.c_str(), (base / "link").c_str()), 0);
  struct Case {
    std::string state, query;
    std::string_view body;
    std::string logged;  // expected in the log; empty for no line at all
  };
  const std::string users = R"(,"authedUserIDs":["u1","a b","a+b",""])";
  const std::vector<Case> cases = {
      {"", "?user_id=u1", no, "desktop_state.executable_path not exists"},
      {"{}", "", no, "user_id not found"},
      {"{}", "?user_id=u1&user_id=u1", no, "user_id not found"},
      {"not json", "?user_id=u1", no, "error while parsing desktop_state: "},
      {"{" + users.substr(1) + "}", "?user_id=u1", no, "desktop_state.executable_path not exists"},
      {R"({"executablePath":")" + (base / "missing") + "\"" + users + "}", "?user_id=u1", no,
       "app not exists (" + (base / "missing") + ")"},
      {R"({"executablePath":")" + (base / "folder") + "\"" + users + "}", "?user_id=u1", no,
       "app not exists (" + (base / "folder") + ")"},
      {R"({"executablePath":")" + (base / "plain") + "\"" + users + "}", "?user_id=u1", no,
       "app not exists (" + (base / "plain") + ")"},
      {R"({"executablePath":")" + exe + "\"}", "?user_id=u1", no,
       "desktop_state.authed_user_ids not exists"},
      {R"({"executablePath":")" + exe + R"(","authedUserIDs":[]})", "?user_id=u1", no,
       "user (u1) is not authed"},
      {R"({"executablePath":")" + exe + "\"" + users + "}", "?user_id=U1", no,
       "user (U1) is not authed"},
      {R"({"executablePath":")" + exe + "\"" + users + "}", "?user_id=u1", yes, ""},
      {R"({"executablePath":")" + (base / "link") + "\"" + users + "}", "?user_id=u1", yes, ""},
      {R"({"executablePath":")" + exe + "\"" + users + "}", "?user_id=a+b", yes, ""},
      {R"({"executablePath":")" + exe + "\"" + users + "}", "?user_id=a%2Bb", yes, ""},
      {R"({"executablePath":")" + exe + "\"" + users + "}", "?user_id=", yes, ""},
      {R"({"executablePath":")" + exe + "\"" + users + "}", "?other=1&user_id=u1&_method=x", yes,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state + " " + c.query);
    remove_path(base / "desktop.json");
    if (!c.state.empty()) write_state(c.state);
    const auto [body, log] = ask(c.query);
    EXPECT_EQ(body, c.body);
    if (c.logged.empty()) {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_THAT(log, HasSubstr("[app][DEBUG] " + c.logged));
    }
  }
}

TEST_F(CanOpen, OneReadingOfTheStateServesTheGuardAndEveryCheck) {
  // A state file rewritten while a request runs could otherwise give an answer for a state it
  // never held: the executable from one reading, the users from another.
  const auto [body, log] = ask("?user_id=u1");
  EXPECT_EQ(body, no);
  const auto not_found = log.find("desktop_state file not found");
  const auto no_path = log.find("desktop_state.executable_path not exists");
  ASSERT_NE(not_found, std::string::npos);
  ASSERT_NE(no_path, std::string::npos);
  EXPECT_LT(not_found, no_path);
  EXPECT_EQ(log.find("desktop_state file not found", not_found + 1), std::string::npos) << log;
}

TEST_F(CanOpen, HostileQueriesGetTheJsonAnswerAndEscapedLogLines) {
  write_state(R"({"executablePath":")" + executable + R"(","authedUserIDs":["u1"]})");
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "x" + std::to_string(i) + "=%zz&";
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"?user_id=%ff%fe%", no},
      {"?user_id=%", no},
      {"?" + many + "user_id=u1", yes},
      {"?user_id=" + std::string(6000, 'a'), no},
      {"?user_id=%0A[2024-01-01][00:00:00][app][ERROR]%20forged%1B[2J", no},
      {"?%00=%00&&&==&user_id", no},
  };
  for (const auto& [query, expected] : cases) {
    SCOPED_TRACE(query.substr(0, 80));
    const auto [body, log] = ask(query);
    EXPECT_EQ(body, expected);
    // One line per record: a line break inside a value never starts a line of its own.
    EXPECT_EQ(log.find("\n["), log.find("\n[20")) << log;
    EXPECT_THAT(log, Not(HasSubstr("\x1b")));
    EXPECT_THAT(log, Not(HasSubstr("\n[2024-01-01]")));
  }
}

}  // namespace
