#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "desktop_state/desktop_state.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_state.hpp"
#include "util/path.hpp"

namespace app_agent::desktop_state {
namespace {

using ::testing::HasSubstr;

using test_support::LogCapture;
using test_support::TempDir;
using test_support::write_file;

DesktopState state_with(auto change) {
  DesktopState state;
  change(state);
  return state;
}

TEST(DesktopState, ValidFilesMergeOverDefaults) {
  const std::vector<std::pair<std::string, DesktopState>> cases = {
      {"{}", DesktopState{}},
      {R"({"appOrigin":null})", state_with([](DesktopState& s) { s.app_origin.reset(); })},
      {R"({"authedUserIDs":[]})", state_with([](DesktopState& s) { s.authed_user_ids.emplace(); })},
      {R"({"AuthedUserIDs":["u1"],"other":5})", DesktopState{}},
      {R"({"authedUserIDs":["u1","u2"],"appOrigin":"https://x.test","executablePath":"/bin/sh","protocol":"brelko"})",
       state_with([](DesktopState& s) {
         s.authed_user_ids = std::vector<std::string>{"u1", "u2"};
         s.app_origin = "https://x.test";
         s.executable_path = "/bin/sh";
         s.protocol = "brelko";
       })},
  };
  for (const auto& [content, expected] : cases) {
    TempDir base;
    write_file(base / "desktop.json", content);
    LogCapture log;
    EXPECT_EQ(DesktopState::from_server_state(test_support::make_state(base.path())).value(),
              expected)
        << content;
    EXPECT_EQ(log.text(), "") << content;
  }
}

// A reading into one kept from earlier ones is the reading from_file makes, whatever came before:
// members gone back to their defaults, shorter and longer lists, an invalid file between.
TEST(DesktopState, ReadingIntoAKeptOneIsAFreshReading) {
  const std::vector<std::string> contents = {
      R"({"authedUserIDs":["user-one-with-a-long-id","u2","u3"],"appOrigin":"https://x.test","executablePath":"/a/long/path/to/the/application","protocol":"brelko"})",
      "{}",
      R"({"authedUserIDs":["u9"],"appOrigin":null,"protocol":"p"})",
      R"({"authedUserIDs":["u1",2]})",
      R"({"executablePath":"/bin/sh","executablePath":"/bin/true","authedUserIDs":null})",
      R"({"authedUserIDs":["a","b","c","d"],"appOrigin":"https://y.test"})",
  };
  TempDir base;
  const std::string path = base / "desktop.json";
  std::optional<DesktopState> kept;
  for (int round = 0; round < 2; ++round) {
    for (const auto& content : contents) {
      write_file(path, content);
      ASSERT_TRUE(DesktopState::read(path, kept)) << content;
      EXPECT_EQ(kept, DesktopState::from_file(path).value()) << content;
    }
  }
}

TEST(DesktopState, InvalidFilesGiveNothingAndOneLine) {
  const std::vector<std::string> cases = {
      "",
      "[]",
      "{",
      R"({"authedUserIDs":["u1",2]})",
      R"({"authedUserIDs":"u1"})",
      R"({"appOrigin":1})",
      R"({"protocol":true})",
      R"({"executablePath":{}})",
      "{\"protocol\":\"\xff\"}",
  };
  for (const auto& content : cases) {
    TempDir base;
    write_file(base / "desktop.json", content);
    LogCapture log;
    EXPECT_EQ(DesktopState::from_server_state(test_support::make_state(base.path())).value(),
              std::nullopt)
        << content;
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("[app][DEBUG] error while parsing desktop_state: "));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
}

TEST(DesktopState, MissingFileGivesDefaultsAndOneLine) {
  TempDir base;
  LogCapture log;
  EXPECT_EQ(DesktopState::from_server_state(test_support::make_state(base.path())).value(),
            DesktopState{});
  EXPECT_THAT(log.text(), HasSubstr("[app][DEBUG] desktop_state file not found\n"));
}

TEST(DesktopState, AbsolutePathNamingAFolderGivesDefaultsSilently) {
  TempDir base;
  auto config = test_support::make_state(base.path()).config;
  config.desktop_state_file_location = base.path();
  const ServerState state({}, config, "/nonexistent/location");
  LogCapture log;
  EXPECT_EQ(DesktopState::from_server_state(state).value(), DesktopState{});
  EXPECT_EQ(log.text(), "");
}

TEST(DesktopState, AbsoluteFileLocationIgnoresTheBase) {
  TempDir elsewhere;
  write_file(elsewhere / "state.json", R"({"protocol":"brelko"})");
  auto config = test_support::make_state("/nonexistent/base").config;
  config.desktop_state_file_location = (elsewhere / "state.json");
  const ServerState state({}, config, "/nonexistent/location");
  EXPECT_EQ(DesktopState::from_server_state(state).value()->protocol, "brelko");
}

TEST(DesktopState, RelativePathNamingAFolderIsLookedForInEnclosingFolders) {
  TempDir root;
  test_support::make_folders(root / "work/base/desktop.json");
  write_file(root / "base/desktop.json", R"({"protocol":"found"})");
  const auto previous = util::working_folder().value();
  ASSERT_EQ(::chdir((root / "work").c_str()), 0);
  const auto state = DesktopState::from_server_state(test_support::make_state("base")).value();
  ASSERT_EQ(::chdir(previous.c_str()), 0);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->protocol, "found");
}

TEST(DesktopState, UnreadableFileGivesNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  TempDir base;
  write_file(base / "desktop.json", "{}", 0000);
  EXPECT_EQ(DesktopState::from_server_state(test_support::make_state(base.path())).value(),
            std::nullopt);
}

TEST(DesktopState, EveryCallReadsTheFileAfresh) {
  TempDir base;
  const auto state = test_support::make_state(base.path());
  write_file(base / "desktop.json", R"({"protocol":"one"})");
  EXPECT_EQ(DesktopState::from_server_state(state).value()->protocol, "one");
  write_file(base / "desktop.json", R"({"protocol":"two"})");
  EXPECT_EQ(DesktopState::from_server_state(state).value()->protocol, "two");
}

TEST(DesktopState, TildeBaseIsTakenLiterally) {
  EXPECT_EQ(test_support::make_state("~/agent").desktop_state_file, "~/agent/desktop.json");
  config::Config config;
  EXPECT_EQ(ServerState({}, config, "/nonexistent/location").desktop_state_file,
            "/nonexistent/location/desktop.json");
}

}  // namespace
}  // namespace app_agent::desktop_state
