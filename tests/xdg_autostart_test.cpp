#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "shell/xdg/xdg_autostart.hpp"
#ifdef __linux__
#include "support/coarse_volume.hpp"
#endif
#include "support/temp_dir.hpp"
#include "util/system_error.hpp"

namespace app_agent::shell {
namespace {

using ::testing::HasSubstr;

using test_support::TempDir;

TEST(XdgAutostart, EntryLivesUnderTheConfigHome) {
  struct Case {
    const char* xdg_config_home;
    const char* home;
    std::optional<std::string> entry;
  };
  const std::vector<Case> cases = {
      {"/cfg", "/home/u", "/cfg/autostart/BrelkoAppAgent.desktop"},
      {nullptr, "/home/u", "/home/u/.config/autostart/BrelkoAppAgent.desktop"},
      {"", "/home/u", "/home/u/.config/autostart/BrelkoAppAgent.desktop"},
      // A relative XDG_CONFIG_HOME is to be ignored.
      {"cfg", "/home/u", "/home/u/.config/autostart/BrelkoAppAgent.desktop"},
      {nullptr, nullptr, std::nullopt},
      {"cfg", "home", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.xdg_config_home ? c.xdg_config_home : "(unset)") + " " +
                 (c.home ? c.home : "(unset)"));
    EXPECT_EQ(autostart_entry_path(c.xdg_config_home, c.home, "BrelkoAppAgent"), c.entry);
  }
}

TEST(XdgAutostart, ExecQuotesAndEscapesAnyPath) {
  EXPECT_EQ(desktop_entry("BrelkoAppAgent", "/opt/brelko/BrelkoAppAgent"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=BrelkoAppAgent\n"
            "Exec=\"/opt/brelko/BrelkoAppAgent\"\n"
            "TryExec=/opt/brelko/BrelkoAppAgent\n"
            "Terminal=false\n"
            "NoDisplay=true\n");
  // Quoting escapes " ` $ \ with a backslash, the string escapes then double every backslash,
  // and % is doubled so that it is no field code.
  const std::string entry = desktop_entry("BrelkoAppAgent", "/a b/\"q\"/$x/`c`/back\\slash/50%");
  EXPECT_THAT(
      entry, HasSubstr("\nExec=\"/a b/\\\\\"q\\\\\"/\\\\$x/\\\\`c\\\\`/back\\\\\\\\slash/50%%\"\n"))
      << entry;
  EXPECT_THAT(desktop_entry("BrelkoAppAgent", "/line\nbreak"),
              HasSubstr("Exec=\"/line\\nbreak\"\n"));
  // Settings for the agent go through env, each one argument quoted the same way.
  EXPECT_THAT(desktop_entry("BrelkoAppAgent", "/opt/agent", {"BASE=/my $data"}),
              HasSubstr("\nExec=/usr/bin/env \"BASE=/my \\\\$data\" \"/opt/agent\"\n"));
}

TEST(XdgAutostart, HiddenEntryIsNotInForce) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"[Desktop Entry]\nExec=x\n", true},
      {"[Desktop Entry]\nHidden=true\n", false},
      {"[Desktop Entry]\r\nHidden = true\r\n", false},
      {"[Desktop Entry]\nHidden=false\n", true},
      {"[Desktop Entry]\nHiddenX=true\n", true},
      {"[Other Group]\nHidden=true\n", true},
      {"", true},
  };
  for (const auto& [text, in_force] : cases) EXPECT_EQ(entry_in_force(text), in_force) << text;
}

TEST(XdgAutostart, EnableQueryDisableRoundTripThroughTheFile) {
  TempDir root;
  const auto executable = root / "bin/BrelkoAppAgent";
  test_support::write_file(executable, "", 0755);
  const auto entry = root / "config/autostart/BrelkoAppAgent.desktop";
  const XdgAutostart autostart("BrelkoAppAgent", executable, entry);

  EXPECT_EQ(autostart.is_enabled().value(), false);
  ASSERT_TRUE(autostart.enable().has_value());
  EXPECT_EQ(test_support::read_file(entry), desktop_entry("BrelkoAppAgent", executable));
  EXPECT_EQ(autostart.is_enabled().value(), true);
  // Switched off in the desktop's own settings.
  test_support::write_file(entry, desktop_entry("BrelkoAppAgent", executable) + "Hidden=true\n");
  EXPECT_EQ(autostart.is_enabled().value(), false);
  ASSERT_TRUE(autostart.enable().has_value());  // written whole again
  EXPECT_EQ(autostart.is_enabled().value(), true);
  ASSERT_TRUE(autostart.disable().has_value());
  EXPECT_FALSE(test_support::exists(entry));
  EXPECT_EQ(autostart.is_enabled().value(), false);
  EXPECT_TRUE(autostart.disable().has_value());  // already gone
}

// The id of a process that has ended and been reaped.
pid_t ended_process() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

// A write removes what writes of the entry cut short left (a process killed mid-write names its
// temporary after itself), on a local disk and where the system has no unnamed files, so that
// the temporary is named from the start; nothing else in the folder, and no write in progress.
TEST(XdgAutostart, WriteRemovesLeftoversOfItsOwnKindOnly) {
  TempDir root;
  const auto executable = root / "bin/BrelkoAppAgent";
  test_support::write_file(executable, "", 0755);
  std::vector<std::pair<std::string, std::string>> folders = {{"local disk", root / "local"}};
#ifdef __linux__
  const test_support::CoarseVolume volume(root);
  if (volume.why_not().empty()) {
    folders.emplace_back("no unnamed files", volume.path() + "/autostart");
  } else {
    std::cerr << "only on a local disk: " << volume.why_not() << "\n";
  }
#endif
  enum class Kind { file, link, folder };
  struct Case {
    std::string name;
    Kind kind;
    bool kept;
  };
  const std::string entry_name = "BrelkoAppAgent.desktop";
  const auto ended = [] { return std::to_string(ended_process()); };
  for (const auto& [what, folder] : folders) {
    SCOPED_TRACE(what);
    const std::vector<Case> cases = {
        {entry_name + "." + ended() + ".tmp", Kind::file, false},
        {entry_name + "." + ended() + ".tmp", Kind::file, false},
        {entry_name + "." + std::to_string(::getpid()) + ".tmp", Kind::file, false},
        // Another process's write, still in progress.
        {entry_name + "." + std::to_string(::getppid()) + ".tmp", Kind::file, true},
        {entry_name + "." + ended() + ".tmp", Kind::link, true},
        {entry_name + "." + ended() + ".tmp", Kind::folder, true},
        {"Other.desktop." + ended() + ".tmp", Kind::file, true},
        {"x" + entry_name + "." + ended() + ".tmp", Kind::file, true},
        {entry_name + ".tmp", Kind::file, true},
        {entry_name + "." + ended() + ".tmp~", Kind::file, true},
        {entry_name + "." + ended() + "x.tmp", Kind::file, true},
        {entry_name + ".0" + ended() + ".tmp", Kind::file, true},
        {entry_name + ".-" + ended() + ".tmp", Kind::file, true},
    };
    test_support::make_folders(folder);
    const std::string target = folder + "/linked-to.txt";
    test_support::write_file(target, "the link's own file");
    for (const auto& c : cases) {
      const std::string path = folder + "/" + c.name;
      if (c.kind == Kind::file) test_support::write_file(path, "left");
      if (c.kind == Kind::link) {
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
      }
      if (c.kind == Kind::folder) {
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
      }
    }
    const auto entry = folder + "/" + entry_name;
    ASSERT_TRUE(XdgAutostart("BrelkoAppAgent", executable, entry).enable().has_value());
    EXPECT_EQ(test_support::read_file(entry), desktop_entry("BrelkoAppAgent", executable));
    for (const auto& c : cases) {
      struct stat status {};
      EXPECT_EQ(::lstat((folder + "/" + c.name).c_str(), &status) == 0, c.kept) << c.name;
    }
    EXPECT_EQ(test_support::read_file(target), "the link's own file");
  }
}

// Whatever path the agent has, the entry it writes is one that desktop-file-validate passes, or
// it writes none and says why.
TEST(XdgAutostart, EveryEntryWrittenIsValidAndOtherPathsAreRefused) {
  const bool can_validate = test_support::exists("/usr/bin/desktop-file-validate");
  struct Case {
    std::string folder;
    std::string refusal;  // empty when the entry is written
  };
  const std::vector<Case> cases = {
      {"plain", ""},
      {"with space", ""},
      {"\"quoted\" $x `c` back\\slash 50% a=b", ""},
      {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", ""},
      {"line\nbreak", "holds a control character"},
      {"tab\there", "holds a control character"},
      {"bell\x07", "holds a control character"},
      {"del\x7f", "holds a control character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    TempDir root;
    const auto executable = root / (c.folder + "/BrelkoAppAgent");
    test_support::write_file(executable, "", 0755);
    const auto entry = root / "autostart/BrelkoAppAgent.desktop";
    for (const bool with_base : {false, true}) {
      std::vector<std::string> environment;
      if (with_base) environment.push_back("APP_AGENT_LOCATION_BASE_PATH=" + root / c.folder);
      const auto enabled = XdgAutostart("BrelkoAppAgent", executable, entry, environment).enable();
      if (!c.refusal.empty()) {
        ASSERT_FALSE(enabled.has_value());
        EXPECT_EQ(enabled.error().text,
                  "app path " + c.refusal + ", which no autostart entry can carry");
        EXPECT_FALSE(test_support::exists(entry));
        continue;
      }
      if (with_base && c.folder.find('=') != std::string::npos) continue;  // env's own limit
      ASSERT_TRUE(enabled.has_value()) << enabled.error().text;
      if (!can_validate) continue;
      const auto report = root / "validate.txt";
      const std::string command =
          "/usr/bin/desktop-file-validate '" + entry + "' >'" + report + "' 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0)
          << test_support::read_file(report) << test_support::read_file(entry);
    }
  }
  // A base folder that is no fit is refused the same way.
  TempDir root;
  test_support::write_file(root / "agent", "", 0755);
  EXPECT_EQ(XdgAutostart("BrelkoAppAgent", root / "agent", root / "e.desktop",
                         {"APP_AGENT_LOCATION_BASE_PATH=/x\x1b[2J"})
                .enable()
                .error()
                .text,
            "the setting APP_AGENT_LOCATION_BASE_PATH holds a control character, which no "
            "autostart entry can carry");
}

// A path that is not UTF-8 is refused as the app path and as the base folder. A Mac's own disk
// cannot hold such a name, so there no app can lie in such a folder, and the refusal is checked
// through the base folder alone, which need not exist.
TEST(XdgAutostart, PathsThatAreNotUtf8AreRefused) {
  const std::string refusal = " is not valid UTF-8, which no autostart entry can carry";
  bool name_refused = false;
  for (const std::string folder : {"bad\xff", "over\xc0\xaflong"}) {
    SCOPED_TRACE(folder);
    TempDir root;
    test_support::write_file(root / "agent", "", 0755);
    const auto entry = root / "autostart/BrelkoAppAgent.desktop";
    const std::vector<std::string> base = {"APP_AGENT_LOCATION_BASE_PATH=" + root / folder};
    EXPECT_EQ(XdgAutostart("BrelkoAppAgent", root / "agent", entry, base).enable().error().text,
              "the setting APP_AGENT_LOCATION_BASE_PATH" + refusal);
    if (!test_support::make_folder_unless_name_refused(root / folder)) {
      name_refused = true;
      continue;
    }
    const auto executable = root / (folder + "/BrelkoAppAgent");
    test_support::write_file(executable, "", 0755);
    for (const auto& environment : {std::vector<std::string>{}, base}) {
      EXPECT_EQ(
          XdgAutostart("BrelkoAppAgent", executable, entry, environment).enable().error().text,
          "app path" + refusal);
    }
    EXPECT_FALSE(test_support::exists(entry));
  }
  if (name_refused) {
    GTEST_SKIP() << "this file system refuses to create a name that is not UTF-8 (as APFS does), "
                    "so no app path in such a folder was tried; the refusal was checked through "
                    "the base folder";
  }
}

TEST(XdgAutostart, FailuresSayWhy) {
  TempDir root;
  test_support::write_file(root / "agent", "", 0755);
  test_support::write_file(root / "file", "");
  EXPECT_EQ(
      XdgAutostart("BrelkoAppAgent", root / "missing", root / "e.desktop").enable().error().text,
      "app path does not exist");
  const XdgAutostart no_home("BrelkoAppAgent", root / "agent", std::nullopt);
  for (const auto& result : {no_home.enable(), no_home.disable()}) {
    EXPECT_EQ(result.error().text,
              "no folder for the autostart entry: neither XDG_CONFIG_HOME nor HOME names an "
              "absolute folder");
  }
  EXPECT_FALSE(no_home.is_enabled().has_value());
  // The folder cannot be made under a regular file.
  const XdgAutostart blocked("BrelkoAppAgent", root / "agent", root / "file/autostart/e.desktop");
  EXPECT_EQ(blocked.enable().error().text.rfind("cannot create " + (root / "file/autostart"), 0),
            0u);
  // env would take the path for one more setting.
  test_support::write_file(root / "a=b", "", 0755);
  EXPECT_EQ(XdgAutostart("BrelkoAppAgent", root / "a=b", root / "e.desktop", {"BASE=/x"})
                .enable()
                .error()
                .text,
            "app path holds \"=\", which the autostart entry cannot pass through env");
  EXPECT_TRUE(
      XdgAutostart("BrelkoAppAgent", root / "a=b", root / "e.desktop").enable().has_value());
  EXPECT_EQ(XdgAutostart("BrelkoAppAgent", root / "agent", root / "file/e.desktop")
                .disable()
                .error()
                .text,
            "cannot remove " + (root / "file/e.desktop") + ": " + util::system_error_text(ENOTDIR));
}

}  // namespace
}  // namespace app_agent::shell
