#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop_state/desktop_state.hpp"
#ifdef __linux__
#include "support/coarse_volume.hpp"
#endif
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

#ifdef __linux__
// On a volume that numbers inodes from the path and keeps whole-second times, a state file put in
// the old one's place by a rename within the same second, of the same size, looks unchanged in
// every status field: it is still what the next reading on the thread reads.
TEST(DesktopState, FileReplacedOnACoarseVolumeIsReadAfresh) {
  TempDir dir;
  const test_support::CoarseVolume volume(dir);
  if (!volume.why_not().empty()) GTEST_SKIP() << volume.why_not();
  const std::string path = volume.path() + "/desktop.json";
  const auto put = [&](const std::string& user) {
    const std::string next = volume.path() + "/desktop.json.next";
    write_file(next, R"({"authedUserIDs":[")" + user + R"("]})");
    const timespec same_second[2] = {{.tv_sec = 1700000000, .tv_nsec = 0},
                                     {.tv_sec = 1700000000, .tv_nsec = 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, next.c_str(), same_second, 0), 0);
    ASSERT_EQ(::rename(next.c_str(), path.c_str()), 0);
  };
  const auto users = [&] {
    const auto reading = DesktopState::from_file(path);
    return reading && *reading ? (*reading)->authed_user_ids : std::nullopt;
  };
  const auto status = [&] {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status;
  };
  put("u1");
  const struct stat signed_in = status();
  EXPECT_EQ(users(), std::vector<std::string>{"u1"});
  EXPECT_EQ(users(), std::vector<std::string>{"u1"});
  put("u2");
  // Nothing in the status tells the new file from the old.
  const struct stat signed_out = status();
  ASSERT_EQ(signed_out.st_ino, signed_in.st_ino);
  ASSERT_EQ(signed_out.st_size, signed_in.st_size);
  ASSERT_EQ(signed_out.st_ctim.tv_sec, signed_in.st_ctim.tv_sec);
  ASSERT_EQ(signed_out.st_ctim.tv_nsec, 0);
  ASSERT_EQ(signed_out.st_mtim.tv_nsec, 0);
  EXPECT_EQ(users(), std::vector<std::string>{"u2"});
  EXPECT_EQ(users(), std::vector<std::string>{"u2"});
}
#endif

TEST(DesktopState, TildeBaseIsTakenLiterally) {
  EXPECT_EQ(test_support::make_state("~/agent").desktop_state_file, "~/agent/desktop.json");
  config::Config config;
  EXPECT_EQ(ServerState({}, config, "/nonexistent/location").desktop_state_file,
            "/nonexistent/location/desktop.json");
}

}  // namespace
}  // namespace app_agent::desktop_state
