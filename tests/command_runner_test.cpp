#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>

#include "shell/command_runner.hpp"
#include "shell/url_opener.hpp"
#include "support/temp_dir.hpp"
#include "util/system_error.hpp"

namespace app_agent::shell {
namespace {

using test_support::TempDir;

TEST(CommandRunner, CapturesBothStreamsWithoutDeadlock) {
  // More than a pipe holds on both streams at once.
  const auto result = run_command(
      {.program = "/bin/sh",
       .arguments = {"-c",
                     "head -c 300000 /dev/zero | tr '\\0' a; head -c 300000 /dev/zero >&2; exit 3"},
       .capture_output = true});
  const auto& finished = result.value();
  EXPECT_EQ(finished.standard_output.size(), 300000u);
  EXPECT_EQ(finished.standard_error.size(), 300000u);
  EXPECT_EQ(exit_code(finished.wait_status), 3);
  EXPECT_EQ(describe_wait_status(finished.wait_status), "exit status 3 (raw wait status 768)");
}

TEST(CommandRunner, ChildGetsNullInputAndNoDescriptorOfOurs) {
  const int ours = ::open("/dev/null", O_RDONLY);  // without close-on-exec
  ASSERT_GE(ours, 3);
  ASSERT_LE(ours, 255);
  // Lists the descriptors above 2 that the shell holds without opening one itself (`ls /dev/fd`
  // would show its own, numbered differently on Linux and macOS): a test of /dev/fd/<n> only
  // looks it up. Then once more with descriptor 7 open, to show that it finds one.
  const auto result = run_command(
      {.program = "sh",
       .arguments = {"-c",
                     "if [ /dev/stdin -ef /dev/null ]; then echo null; fi; "
                     "open_above_2() { fd=3; while [ $fd -le 255 ]; do "
                     "if [ -e /dev/fd/$fd ]; then printf '%s ' $fd; fi; fd=$((fd + 1)); done; "
                     "echo; }; "
                     "open_above_2; exec 7</dev/null; open_above_2"},
       .search_path = true,
       .capture_output = true});
  ::close(ours);
  EXPECT_EQ(result.value().standard_output, "null\n\n7 \n");
}

TEST(CommandRunner, ProgramThatCannotStartGivesSystemText) {
  const auto missing = run_command({.program = "/nonexistent/program", .arguments = {}});
  EXPECT_EQ(missing.error().text, util::system_error_text(ENOENT));
  const auto not_on_path =
      run_command({.program = "no-such-program-anywhere", .arguments = {}, .search_path = true});
  EXPECT_EQ(not_on_path.error().text, util::system_error_text(ENOENT));
}

TEST(UrlOpener, ScopeCheckedBeforeAnythingRuns) {
  TempDir root;
  const auto record = root / "record.txt";
  test_support::write_fake_program(root / "open", record, "exit 1");
  const UrlOpener opener("^brelko://", (root / "open"));
  EXPECT_EQ(opener.open("other://x").error().text,
            "shell error: failed to open: Scoped command argument at position 0 was found, but "
            "failed regex validation ^brelko://");
  EXPECT_FALSE(opener.open("BRELKO://x").has_value());
  EXPECT_FALSE(test_support::exists(record));
  EXPECT_EQ(opener.open("brelko://a b").error().text,
            "shell error: failed to open: Scoped shell IO error: Launcher failed with exit status "
            "1 (raw wait status 256)");
  EXPECT_EQ(test_support::read_file(record), "brelko://a b\nstdin:null\n");
}

}  // namespace
}  // namespace app_agent::shell
