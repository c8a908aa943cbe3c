#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <future>
#include <map>
#include <memory>
#include <mutex>

#include "shell/posix/command_runner.hpp"
#include "shell/running_commands.hpp"
#include "shell/url_opener.hpp"
#include "support/agent_process.hpp"
#include "support/eventually.hpp"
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

TEST(CommandRunner, ChildThatStopsIsWaitedForUntilItEnds) {
  TempDir root;
  const auto pid_file = root / "pid";
  auto run = std::async(std::launch::async, [&] {
    return run_command(
        {.program = "/bin/sh",
         .arguments = {"-c", "echo $$ > '" + pid_file + "'; kill -STOP $$; exit 4"}});
  });
  ASSERT_TRUE(test_support::eventually([&] { return !test_support::read_file(pid_file).empty(); }));
  const pid_t pid = std::stoi(test_support::read_file(pid_file));
  // A stop is not an end: the run goes on waiting.
  EXPECT_EQ(run.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  ::kill(pid, SIGCONT);
  const auto finished = run.get();
  ASSERT_TRUE(finished.has_value()) << finished.error().text;
  EXPECT_EQ(describe_wait_status(finished->wait_status), "exit status 4 (raw wait status 1024)");
}

// How many more descriptors the process may open now.
int free_descriptors() {
  std::vector<int> opened;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) opened.push_back(fd);
  for (const int fd : opened) ::close(fd);
  return static_cast<int>(opened.size());
}

TEST(CommandRunnerDeathTest, NoRoomForItsPipesIsAnErrorAndRunsNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a process of its own, with room for one pipe only: the second cannot be made.
  EXPECT_EXIT(
      {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        for (limit.rlim_cur = 3; free_descriptors() != 2 && limit.rlim_cur < 1024;
             ++limit.rlim_cur) {
          ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        const int room = free_descriptors();
        const auto result = run_command(
            {.program = "/bin/sh", .arguments = {"-c", "exit 0"}, .capture_output = true});
        const bool refused = !result && result.error().text == util::system_error_text(EMFILE);
        // Whatever was opened on the way is closed again.
        std::_Exit(room == 2 && refused && free_descriptors() == room ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(CommandRunnerDeathTest, AStopSparesWhatWasLetGoAndStartsNothingNew) {
  // Forked, not run again from the start: the child must write into this test's folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  TempDir root;
  const auto pid_file = root / "launched.pid";
  // In a process of its own, which ends as the agent does.
  EXPECT_EXIT(
      {
        // A launcher that waits on what it launched: let go once it has not failed for a while.
        const auto launched =
            run_command({.program = "/bin/sh",
                         .arguments = {"-c", "echo $$ > \"$0\"; exec sleep 30", pid_file},
                         .release_after = std::chrono::milliseconds(300)});
        const bool let_go = launched && launched->released;
        refuse_new_commands();
        const auto refused = run_command({.program = "/bin/true", .arguments = {}});
        const bool none_started = !refused && refused.error().text == "the agent is stopping";
        end_running_commands();
        std::_Exit(let_go && none_started ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  const std::string pid = test_support::read_file(pid_file);
  ASSERT_FALSE(pid.empty());
  EXPECT_FALSE(test_support::process_ended(std::stoi(pid), std::chrono::milliseconds(300)));
  ::kill(std::stoi(pid), SIGKILL);
}

#ifdef __linux__
// This process's threads, as the system counts them now.
std::size_t thread_count() {
  std::size_t count = 0;
  std::unique_ptr<DIR, int (*)(DIR*)> tasks(::opendir("/proc/self/task"), ::closedir);
  while (const dirent* task = tasks ? ::readdir(tasks.get()) : nullptr) {
    if (task->d_name[0] != '.') ++count;
  }
  return count;
}

TEST(RunningCommands, ManyLetGoAreWatchedByFewThreadsAndEachEndIsTold) {
  // Launchers that outlive their patience, as many as a burst of requests leaves running.
  constexpr std::size_t launchers = 64;
  const std::size_t threads_before = thread_count();
  std::mutex told_mutex;
  std::map<pid_t, int> told;
  std::vector<pid_t> pids;
  for (std::size_t i = 0; i < launchers; ++i) {
    const auto pid = start_listed_command([](pid_t& child) {
      std::string program = "sleep", seconds = "30";
      char* argv[] = {program.data(), seconds.data(), nullptr};
      return ::posix_spawn(&child, "/bin/sleep", nullptr, nullptr, argv, environ);
    });
    ASSERT_TRUE(pid.has_value()) << pid.error().text;
    pids.push_back(*pid);
    const auto waited = wait_for_listed_command(*pid, std::chrono::milliseconds(0),
                                                [&, pid = *pid](int wait_status) {
                                                  const std::lock_guard lock(told_mutex);
                                                  told[pid] = wait_status;
                                                });
    ASSERT_TRUE(waited.has_value()) << waited.error().text;
    EXPECT_FALSE(waited->has_value()) << "let go, not waited for";
  }
  // One watcher for them all, not one each.
  EXPECT_LE(thread_count(), threads_before + 2);
  {
    const std::lock_guard lock(told_mutex);
    EXPECT_TRUE(told.empty()) << "told of an end before any";
  }
  for (const pid_t pid : pids) ::kill(pid, SIGKILL);
  ASSERT_TRUE(test_support::eventually([&] {
    const std::lock_guard lock(told_mutex);
    return told.size() == launchers;
  })) << "not every late end was told";
  for (const pid_t pid : pids) {
    EXPECT_TRUE(WIFSIGNALED(told[pid]) && WTERMSIG(told[pid]) == SIGKILL) << told[pid];
    // Reaped before it was told: no zombie is left.
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
}
#endif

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
  const UrlOpener opener("^brelko://", {.program = root / "open"});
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
