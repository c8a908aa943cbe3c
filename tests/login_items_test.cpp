#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "shell/macos/apple_script_login_items.hpp"
#include "support/temp_dir.hpp"
#include "util/system_error.hpp"

namespace app_agent::shell {
namespace {

using test_support::join;
using test_support::TempDir;

TEST(LoginItemScripts, TextsWithNameAndPathInsideLiterals) {
  EXPECT_EQ(enable_script("BrelkoAppAgent", "/Applications/BrelkoAppAgent.app"),
            "make login item at end with properties "
            "{name:\"BrelkoAppAgent\",path:\"/Applications/BrelkoAppAgent.app\",hidden:false}");
  EXPECT_EQ(enable_script("a\"b", "/x\\y/a\"b.app"),
            "make login item at end with properties "
            "{name:\"a\\\"b\",path:\"/x\\\\y/a\\\"b.app\",hidden:false}");
  EXPECT_EQ(disable_script("BrelkoAppAgent"), "delete login item \"BrelkoAppAgent\"");
  EXPECT_EQ(disable_script("q\"\\"), "delete login item \"q\\\"\\\\\"");
  EXPECT_EQ(list_script(), "get the name of every login item");
}

TEST(LoginItemScripts, ListOutputNamesTheItemExactly) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Finder, BrelkoAppAgent\n", true},
      {"BrelkoAppAgent", true},
      {"  BrelkoAppAgent\t,x", true},
      {"x,\xE2\x80\x83"
       "BrelkoAppAgent\xC2\xA0",
       true},
      {"BrelkoAppAgent2", false},
      {"brelkoappagent", false},
      {"Finder BrelkoAppAgent", false},
      {"", false},
      {"BrelkoAppAgent,\xff", false},
  };
  for (const auto& [output, listed] : cases) {
    EXPECT_EQ(output_lists(output, "BrelkoAppAgent"), listed) << output;
  }
}

TEST(LoginItemAppPath, BundleOrExecutableMadeCanonical) {
  TempDir root;
  const auto bundle = root / "BrelkoAppAgent.app";
  const auto executable = join(bundle, "Contents/MacOS/BrelkoAppAgent");
  test_support::write_file(executable, "", 0755);
  test_support::write_file(root / "tools/agent", "", 0755);
  ASSERT_EQ(::symlink(root.path().c_str(), (root / "link").c_str()), 0);

  // The temporary folder may itself lie behind a link (/tmp, /var on macOS).
  const auto canonical_root = test_support::canonical(root.path());
  EXPECT_EQ(login_item_app_path(executable, "BrelkoAppAgent").value(),
            join(canonical_root, "BrelkoAppAgent.app"));
  EXPECT_EQ(login_item_app_path(root / "link/tools/../tools/agent", "BrelkoAppAgent").value(),
            join(canonical_root, "tools/agent"));
  EXPECT_EQ(login_item_app_path(root / "missing", "BrelkoAppAgent").error().text,
            "cannot resolve " + (root / "missing") + ": " + util::system_error_text(ENOENT));

  EXPECT_EQ(AppleScriptLoginItems(join(canonical_root, "BrelkoAppAgent.app")).name(),
            "BrelkoAppAgent");
  EXPECT_EQ(AppleScriptLoginItems("/opt/tools/agent").name(), "agent");

  // A copy named by Finder is a bundle too, and its login item carries the copy's name.
  const auto copy = root / "BrelkoAppAgent copy.app";
  test_support::write_file(join(copy, "Contents/MacOS/BrelkoAppAgent"), "", 0755);
  const auto copy_path =
      login_item_app_path(join(copy, "Contents/MacOS/BrelkoAppAgent"), "BrelkoAppAgent");
  EXPECT_EQ(copy_path.value(), join(canonical_root, "BrelkoAppAgent copy.app"));
  EXPECT_EQ(AppleScriptLoginItems(copy_path.value()).name(), "BrelkoAppAgent copy");
}

TEST(LoginItems, EnableChecksThePathBeforeRunningAnything) {
  TempDir root;
  const auto record = root / "record.txt";
  test_support::write_fake_program(root / "osascript", record, "exit 0");
  const AppleScriptLoginItems missing("/nonexistent/BrelkoAppAgent.app", (root / "osascript"));
  EXPECT_EQ(missing.enable().error().text, "app path does not exist");
  EXPECT_FALSE(test_support::exists(record));
  EXPECT_TRUE(missing.disable().has_value());
  EXPECT_TRUE(test_support::exists(record));
}

}  // namespace
}  // namespace app_agent::shell
