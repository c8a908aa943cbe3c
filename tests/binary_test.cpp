#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <regex>

#include "support/agent_process.hpp"
#include "support/eventually.hpp"
#include "support/fake_osascript.hpp"
#include "support/health_answer.hpp"
#ifdef __linux__
#include "support/coarse_volume.hpp"
#include "support/hanging_volume.hpp"
#endif
#include "support/http_client.hpp"
#include "support/temp_dir.hpp"
#include "util/system_error.hpp"
#include "util/unique_fd.hpp"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using namespace test_support;
using namespace std::chrono_literals;

class Binary : public ::testing::Test {
 protected:
  void SetUp() override { make_folders(dir / "bin"); }

  // The agent with a base folder of its own, a free port and `extra` variables. Its PATH is
  // the test's own folder of fake programs only: on a Mac, the real osascript is never found.
  std::unique_ptr<AgentProcess> start(std::vector<std::string> extra = {},
                                      const std::string& binary = AGENT_BINARY,
                                      bool with_base_path = true, AgentOptions options = {}) {
    std::vector<std::string> environment = {
        "PATH=" + (dir / "bin"),
        "APP_AGENT_SERVER_PORT=" + std::to_string(port),
    };
    if (with_base_path) environment.push_back("APP_AGENT_LOCATION_BASE_PATH=" + dir.path());
    for (const char* inherited : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* value = std::getenv(inherited)) {
        environment.push_back(std::string(inherited) + "=" + value);
      }
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    const auto outputs = dir / ("run" + std::to_string(++runs));
    make_folders(outputs);
    return std::make_unique<AgentProcess>(binary, dir.path(), environment, outputs, options);
  }

  bool serving() {
    return eventually([this] { return can_connect(port); });
  }

  // osascript that records its arguments, lists `listed` and exits 0, after `delay` seconds
  // when asked for the list.
  void fake_osascript(const std::string& listed = "BrelkoAppAgent", int delay = 0) {
    write_fake_osascript(
        dir / "bin/osascript", dir / "osascript.txt",
        {.on_list = "sleep " + std::to_string(delay) + "; printf '%s' '" + listed + "'",
         .then = "exit 0"});
  }

  std::string log_file() const { return read_file(dir / "logs/BrelkoAppAgent.log"); }

  // The free-desktop agent, a signed-in user u1 of an installed desktop application, and a fake
  // xdg-open that does `launcher`.
  std::unique_ptr<AgentProcess> start_signed_in_with_xdg_open(const std::string& launcher) {
    write_fake_program(dir / "bin/xdg-open", dir / "xdg-open.txt", launcher);
    write_file(dir / "Brelko", "#!/bin/sh\n", 0755);
    write_file(dir / "desktop.json", R"({"executablePath":")" + dir / "Brelko" +
                                         R"(","authedUserIDs":["u1"],"protocol":"brelko"})");
    return start({}, AGENT_BINARY_XDG);
  }

  // The answer to `target` on a new connection, or nothing when none came within 5 s.
  std::optional<Reply> answer_within_5s(
      const std::string& target, std::optional<std::string> origin = std::string(web_origin)) {
    try {
      Connection connection(port, 5s);
      return connection.get(target, std::move(origin));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  TempDir dir;
  std::uint16_t port = free_port();
  int runs = 0;
};

TEST_F(Binary, StartUpFailuresStopBeforeAnythingStarts) {
  write_file(dir / "regular", "");
  std::string deep_key = "a";
  for (int i = 0; i < 30'000; ++i) deep_key += ".a";
  struct Case {
    std::vector<std::string> environment;
    std::string toml;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"APP_AGENT_LOG_LEVEL=verbose"}, "", "error while parsing log level: "},
      {{"APP_AGENT_LOG_LEVEL= info"}, "", "error while parsing log level: "},
      {{"APP_AGENT_LOG_LEVEL=verbose\x1b[2J"}, "", "error while parsing log level: "},
      {{"APP_AGENT_SERVER_PORT=70000"}, "", "error while getting configs: "},
      {{"APP_AGENT_SERVER_PORT=abc"}, "", "error while getting configs: "},
      {{"APP_AGENT_" + deep_key + "=1"}, "", "error while getting configs: "},
      {{"APP_AGENT_LOGS_DIR_LOCATION=" + (dir / "regular/logs")},
       "",
       "error while building application: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message +
                 (c.environment.empty() ? c.toml : c.environment.front()).substr(0, 40));
    remove_path(dir / "App.toml");
    if (!c.toml.empty()) write_file(dir / "App.toml", c.toml);
    auto agent = start(c.environment);
    EXPECT_EQ(agent->wait_for_exit(10s), 1);
    EXPECT_EQ(agent->standard_error().rfind(c.message, 0), 0u) << agent->standard_error();
    EXPECT_THAT(agent->standard_error(), Not(HasSubstr("\x1b")));
    EXPECT_FALSE(exists(dir / "logs"));
    EXPECT_EQ(agent->standard_output(), "");
  }
}

// Each of these once reached a failed assertion or an "unreachable" point inside the TOML
// parser, found by fuzzing or reported against the library: whatever its version, a clean
// start-up error.
TEST_F(Binary, MalformedAppTomlIsACleanStartUpError) {
  const std::vector<std::string> documents = {
      "server_port = [",
      "log_level = [}\n",
      "log_level = [\xce\x83]\n",
      "log_level = {c = \xce\x83}\n",
      "\xce\x83",
      "log_level = \"a\"\xc2\xa1",
      "log_level = [1, 2}",
      "log_level = {a = 1]",
      "[&",
      "\xcc\xaa",
  };
  for (const auto& document : documents) {
    SCOPED_TRACE(document);
    write_file(dir / "App.toml", document);
    auto agent = start();
    EXPECT_EQ(agent->wait_for_exit(10s), 1);
    EXPECT_EQ(agent->standard_error().rfind("error while getting configs: ", 0), 0u)
        << agent->standard_error();
    EXPECT_FALSE(exists(dir / "logs"));
  }
}

#ifdef __linux__
// Started by Finder or at login, nobody reads standard error: the reason is in the system log.
TEST_F(Binary, FailedStartIsInTheSystemLog) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a /dev/log of the test's own";
  const std::string socket_path = dir / "log.sock";
  const app_agent::util::UniqueFd receiver(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  ASSERT_EQ(::bind(receiver.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)),
            0);

  AgentOptions options;
  options.system_log_socket = socket_path;
  auto agent = start({"APP_AGENT_LOG_LEVEL=verbose\x1b[2J"}, AGENT_BINARY, true, options);
  const auto status = agent->wait_for_exit(10s);
  if (status == 125) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(status, 1);

  pollfd ready{.fd = receiver.get(), .events = POLLIN, .revents = 0};
  ASSERT_EQ(::poll(&ready, 1, 5000), 1) << "nothing reached the system log";
  char buffer[2048];
  const auto size = ::recv(receiver.get(), buffer, sizeof(buffer), 0);
  ASSERT_GT(size, 0);
  const std::string received(buffer, static_cast<std::size_t>(size));
  // <11> is an error of the user facility; the name and process follow the time stamp.
  EXPECT_EQ(received.rfind("<11>", 0), 0u) << received;
  EXPECT_THAT(received, HasSubstr(" BrelkoAppAgent[" + std::to_string(agent->pid()) +
                                  "]: error while parsing log level: "));
  EXPECT_THAT(received, HasSubstr("verbose\\u001b[2J"));
  EXPECT_THAT(received, Not(HasSubstr("\x1b")));
}
#endif

TEST_F(Binary, HelpAndVersionAnswerWithoutStartingAnAgent) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string output, errors;
  };
  const std::vector<Case> cases = {
      {{"--version"}, 0, "BrelkoAppAgent 0.0.9\n", ""},
      {{"--help"}, 0, "Usage: BrelkoAppAgent [--help | --version]\n", ""},
      {{"-psn_0_12345", "--version"}, 0, "BrelkoAppAgent 0.0.9\n", ""},
      {{"--port=1"},
       2,
       "",
       "BrelkoAppAgent: unknown argument '--port=1'\nTry 'BrelkoAppAgent --help'.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    auto agent = start({}, AGENT_BINARY, true, {.file_size_limit = {}, .arguments = c.arguments});
    EXPECT_EQ(agent->wait_for_exit(10s), c.status);
    EXPECT_EQ(agent->standard_output().substr(0, c.output.size()), c.output);
    EXPECT_EQ(agent->standard_error(), c.errors);
    EXPECT_FALSE(exists(dir / "logs"));
    EXPECT_FALSE(can_connect(port));
  }
}

TEST_F(Binary, LogPathThatIsNoRegularFileStopsTheBuild) {
  // Another user's file, reached through a link, must not get the agent's lines; a named pipe
  // must not hold start-up for good.
  const std::string other = dir / "someone-elses.txt";
  write_file(other, "theirs\n");
  const std::string log = dir / "logs/BrelkoAppAgent.log";
  struct Case {
    std::string shape;
    std::function<void()> make;
    std::string what;
  };
  const std::vector<Case> cases = {
      {"folder", [&] { make_folders(log); }, "a folder"},
      {"link to a file", [&] { ASSERT_EQ(::symlink(other.c_str(), log.c_str()), 0); },
       "a symbolic link"},
      {"dangling link", [&] { ASSERT_EQ(::symlink((dir / "nowhere").c_str(), log.c_str()), 0); },
       "a symbolic link"},
      {"named pipe", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0644), 0); }, "a named pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    remove_all(dir / "logs");
    make_folders(dir / "logs");
    c.make();
    auto agent = start();
    EXPECT_EQ(agent->wait_for_exit(10s), 1);
    EXPECT_EQ(agent->standard_error(),
              "error while building application: failed to open log file " + log + ": it is " +
                  c.what + ", not a regular file\n");
    EXPECT_EQ(agent->standard_output(), "");
  }
  EXPECT_EQ(read_file(other), "theirs\n");
}

TEST_F(Binary, TranslocatedCopyIsToldToMoveBeforeAnythingStarts) {
  const auto copy = dir / "var/folders/xy/T/AppTranslocation/1A2B/d/BrelkoAppAgent.app";
  const auto executable = join(copy, "Contents/MacOS/BrelkoAppAgent");
  write_file(executable, read_file(AGENT_BINARY), 0755);
  auto agent = start({}, executable, false);
  EXPECT_EQ(agent->wait_for_exit(10s), 1);
  // The path as the system gives it: Linux resolves links in the executable's path, a Mac does
  // not, and the test's folder may lie behind one (a Mac's /var).
  const std::string message = agent->standard_error();
  const std::string before =
      "error while getting app location: the app runs from a read-only copy that macOS made "
      "because it was opened where it was downloaded (";
  const std::string after =
      "); move BrelkoAppAgent.app with Finder into a folder of your own, beside the desktop "
      "application's data, and open it from there, or, once you have checked where it came "
      "from, remove its quarantine attribute (xattr -dr com.apple.quarantine <path of "
      "BrelkoAppAgent.app>)\n";
  ASSERT_EQ(message.rfind(before, 0), 0u) << message;
  const auto end = message.find(after, before.size());
  ASSERT_NE(end, std::string::npos) << message;
  EXPECT_EQ(end + after.size(), message.size()) << message;
  EXPECT_EQ(canonical(message.substr(before.size(), end - before.size())), canonical(executable));
  EXPECT_FALSE(exists(join(copy, "../logs")));
  EXPECT_FALSE(can_connect(port));
}

TEST_F(Binary, ServesAndStopsOnShutdownWithTheLogInBothOutputs) {
  fake_osascript();
  auto agent = start({"APP_AGENT_LOG_LEVEL=debug"});
  ASSERT_TRUE(serving());
  ASSERT_TRUE(agent->wait_for_output("App Ready!"));
  const Reply reply = get(port, "/shutdown");
  EXPECT_EQ(reply.body(), R"({"success":true})");
  EXPECT_EQ(agent->wait_for_exit(5s), 0);

  const std::string log = log_file();
  EXPECT_EQ(agent->standard_output(), log);
  const auto location = log.find("[app][DEBUG] app_location: \"");
  const auto ready = log.find("[app][INFO] App Ready!\n");
  ASSERT_NE(location, std::string::npos) << log;
  ASSERT_NE(ready, std::string::npos) << log;
  EXPECT_LT(location, ready);
  EXPECT_TRUE(log.ends_with("[app][INFO] OK .....\n")) << log;
  EXPECT_FALSE(can_connect(port));
}

TEST_F(Binary, DefaultLevelShowsReadyOnceAndTheStartUpEnableFailure) {
  auto agent = start();  // no osascript anywhere on PATH
  ASSERT_TRUE(serving());
  ASSERT_TRUE(agent->wait_for_output("App Ready!"));
  // The start-up enable runs beside the server.
  ASSERT_TRUE(agent->wait_for_output("error while enabling auto launch"));
  EXPECT_EQ(get(port, "/health-check").result_int(), 200u);
  agent->send(SIGTERM);
  EXPECT_EQ(agent->wait_for_exit(5s), 0);
  const std::string log = log_file();
  EXPECT_THAT(log, HasSubstr("][app_agent::application][ERROR] error while enabling auto launch: " +
                             app_agent::util::system_error_text(ENOENT) + "\n"));
  EXPECT_EQ(log.find("App Ready!"), log.rfind("App Ready!"));
  EXPECT_THAT(log, Not(HasSubstr("app_location")));
  EXPECT_THAT(log, Not(HasSubstr("DEBUG")));
}

TEST_F(Binary, SignalsStopGracefully) {
  // The start-up enable succeeds, so no line of its own can follow the server's last one.
  fake_osascript();
  // SIGHUP: the terminal the agent runs in was closed.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    auto agent = start();
    ASSERT_TRUE(serving());
    agent->send(signal);
    EXPECT_EQ(agent->wait_for_exit(5s), 0);
    EXPECT_TRUE(log_file().ends_with("[app][INFO] OK .....\n"));
  }
  // Started with nohup, the agent outlives its terminal as asked.
  auto agent = start(
      {}, AGENT_BINARY, true,
      {.file_size_limit = {}, .arguments = {}, .standard_output = {}, .hang_up_ignored = true});
  ASSERT_TRUE(serving());
  agent->send(SIGHUP);
  EXPECT_FALSE(agent->wait_for_exit(500ms));
  EXPECT_EQ(get(port, "/no-such-path").result_int(), 404u);
  agent->send(SIGTERM);
  EXPECT_EQ(agent->wait_for_exit(5s), 0);
}

// The first osascript on a Mac waits until the user answers the consent prompt, and a command
// may stop (or be stopped) instead of ending: neither holds the server back, and a stop while
// it waits is the ordinary stop, with nothing left running.
TEST_F(Binary, StartUpEnableThatHangsOrStopsHoldsNothingBack) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"hangs", "exec /bin/sleep 30"},
      {"stops itself", "kill -STOP $$; exit 0"},
  };
  for (const auto& [what, behaviour] : cases) {
    SCOPED_TRACE(what);
    remove_path(dir / "enable.pid");
    write_fake_osascript(
        dir / "bin/osascript", dir / "osascript.txt",
        {.on_make = "echo $$ > " + shell_quoted(dir / "enable.pid") + "; " + behaviour,
         .then = "printf BrelkoAppAgent"});
    for (int signal : {SIGTERM, SIGINT}) {
      SCOPED_TRACE(signal);
      auto agent = start();
      ASSERT_TRUE(eventually([this] { return !read_file(dir / "enable.pid").empty(); }));
      ASSERT_TRUE(serving());
      EXPECT_EQ(get(port, "/health-check").body(), health_answer());
      agent->send(signal);
      EXPECT_EQ(agent->wait_for_exit(5s), 0);
      EXPECT_TRUE(log_file().ends_with("[app][INFO] OK .....\n")) << log_file();
      EXPECT_TRUE(process_ended(std::stoi(read_file(dir / "enable.pid")), 2s));
      remove_path(dir / "enable.pid");
    }
  }
}

// The free-desktop backend: an XDG autostart entry in a folder of the test's own, and a fake
// xdg-open on PATH.
TEST_F(Binary, XdgBackendStartsQuietlyAndRoundTripsItsAutostartEntry) {
  const auto entry = dir / "config/autostart/BrelkoAppAgent.desktop";
  write_fake_program(dir / "bin/xdg-open", dir / "xdg-open.txt", "exit 0");
  write_file(dir / "Brelko", "#!/bin/sh\n", 0755);
  write_file(dir / "desktop.json", R"({"executablePath":")" + dir / "Brelko" +
                                       R"(","authedUserIDs":["u1"],"protocol":"brelko"})");
  // A relative base folder, which the entry carries as an absolute one: the session starts the
  // agent at login from another folder.
  auto agent = start({"APP_AGENT_LOG_LEVEL=debug", "XDG_CONFIG_HOME=" + dir / "config",
                      "APP_AGENT_LOCATION_BASE_PATH=."},
                     AGENT_BINARY_XDG, false);
  ASSERT_TRUE(serving());
  ASSERT_TRUE(agent->wait_for_output("App Ready!"));
  ASSERT_TRUE(eventually([&] { return exists(entry); }));
  EXPECT_THAT(read_file(entry),
              HasSubstr("\nExec=/usr/bin/env \"APP_AGENT_LOCATION_BASE_PATH=" +
                        canonical(dir.path()) + "/.\" \"" + canonical(AGENT_BINARY_XDG) + "\"\n"))
      << read_file(entry);

  EXPECT_EQ(get(port, "/health-check").body(), health_answer());
  EXPECT_EQ(get(port, "/disable-autostart").body(), R"({"success":true})");
  EXPECT_FALSE(exists(entry));
  EXPECT_EQ(get(port, "/health-check").body(), health_answer(false));
  EXPECT_EQ(get(port, "/enable-autostart").body(), R"({"success":true})");
  EXPECT_EQ(get(port, "/health-check").body(), health_answer());

  // The URL is one argument, however many spaces it holds.
  EXPECT_EQ(get(port, "/open-url?user_id=u1&path=a+b%2Fc").body(), R"({"opened":true})");
  EXPECT_EQ(read_file(dir / "xdg-open.txt"), "brelko://a b/c\nstdin:null\n");
  remove_path(dir / "bin/xdg-open");
  EXPECT_EQ(get(port, "/open-url?user_id=u1&path=x").body(), R"({"opened":false})");

  agent->send(SIGTERM);
  EXPECT_EQ(agent->wait_for_exit(5s), 0);
  const std::string log = log_file();
  EXPECT_THAT(log, Not(HasSubstr("ERROR")));
  EXPECT_THAT(log,
              HasSubstr("[app][DEBUG] error while opening app (brelko://x): shell error: failed to "
                        "open: Scoped shell IO error: xdg-open on PATH: " +
                        app_agent::util::system_error_text(ENOENT) + "\n"))
      << log;
}

TEST_F(Binary, AppTomlOthersCanWriteIsPassedOverAndTheStartSaysSo) {
  // Planted by another user in a shared folder above the working folder, it would choose the
  // log's place, the port and the state file.
  write_file(dir / "App.toml", "logs_dir_location = \"planted\"\n");
  ASSERT_EQ(::chmod((dir / "App.toml").c_str(), 0666), 0);
  auto agent = start();
  ASSERT_TRUE(agent->wait_for_output("App Ready!"));
  // Found from the working folder, which the system gives with every link resolved.
  EXPECT_EQ(agent->standard_error(), "warning: App.toml at " + canonical(dir / "App.toml") +
                                         " is not read: users other than its owner can write it "
                                         "(permissions 0666)\n");
  EXPECT_TRUE(exists(dir / "logs/BrelkoAppAgent.log"));
  EXPECT_FALSE(exists(dir / "planted"));
}

#ifdef __linux__
TEST_F(Binary, ConsoleNobodyReadsHoldsUpNeitherAnswersNorTheStop) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  const app_agent::util::UniqueFd read_end(pipe_ends[0]), write_end(pipe_ends[1]);
  // The smallest pipe, so that a few dozen debug lines fill it.
  ::fcntl(write_end.get(), F_SETPIPE_SZ, 4096);
  AgentOptions options;
  options.standard_output = write_end.get();
  auto agent = start({"APP_AGENT_LOG_LEVEL=debug"}, AGENT_BINARY, true, options);
  ASSERT_TRUE(serving());
  // Each request logs that there is no state file; none may wait for the console.
  int answered = 0;
  for (int i = 0; i < 200; ++i) {
    Connection connection(port, 5s);
    if (connection.get("/can-open?user_id=u1").result_int() == 200) ++answered;
  }
  EXPECT_EQ(answered, 200);
  const auto asked_to_stop = std::chrono::steady_clock::now();
  agent->send(SIGTERM);
  EXPECT_EQ(agent->wait_for_exit(5s), 0);
  RecordProperty("stop_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - asked_to_stop)
                                                 .count()));
  // The file has every line, the last among them.
  const std::string log = log_file();
  EXPECT_GE(std::count(log.begin(), log.end(), '\n'), 200);
  EXPECT_TRUE(log.ends_with("[app][INFO] OK .....\n")) << log.substr(log.size() - 200);
}

// xdg-open on a desktop without an opener of its own runs the URL's handler and waits for it.
TEST_F(Binary, WhatTheOpenerLaunchedOutlivesTheAgent) {
  auto agent = start_signed_in_with_xdg_open("sleep 60 &\necho $! > " + dir / "app.pid" + "\nwait");
  ASSERT_TRUE(serving());
  EXPECT_EQ(get(port, "/open-url?user_id=u1&path=doc").body(), R"({"opened":true})");
  ASSERT_TRUE(eventually([&] { return !read_file(dir / "app.pid").empty(); }));
  const pid_t app = std::stoi(read_file(dir / "app.pid"));
  EXPECT_EQ(get(port, "/shutdown").body(), R"({"success":true})");
  EXPECT_EQ(agent->wait_for_exit(5s), 0);
  EXPECT_FALSE(process_ended(app, 500ms)) << "the launched application died with the agent";
  ::kill(app, SIGKILL);
}

// A launcher let go while it waits on what it launched, that then fails: the answer has gone, so
// the failure goes to the log.
TEST_F(Binary, LauncherThatFailsAfterItWasLetGoIsLogged) {
  auto agent = start_signed_in_with_xdg_open("sleep 2.5\nexit 4");
  ASSERT_TRUE(serving());
  EXPECT_EQ(get(port, "/open-url?user_id=u1&path=doc").body(), R"({"opened":true})");
  EXPECT_TRUE(eventually([this] {
    return log_file().find("after it was let go") != std::string::npos;
  })) << log_file();
  EXPECT_THAT(log_file(), HasSubstr("[app][ERROR] error while opening app (brelko://doc): shell "
                                    "error: failed to open: Scoped shell IO error: Launcher "
                                    "failed with exit status 4 (raw wait status 1024), after it "
                                    "was let go\n"));
}

// The log's file removed with its folder, or renamed away by a rotation: the next line says so,
// once, on standard error, and goes to a new file at the log's path.
TEST_F(Binary, LogFileRemovedOrRenamedIsOpenedAfresh) {
  fake_osascript();
  auto agent = start({"APP_AGENT_LOG_LEVEL=debug"});
  ASSERT_TRUE(agent->wait_for_output("App Ready!"));
  ASSERT_TRUE(serving());
  const std::string log = dir / "logs/BrelkoAppAgent.log";
  const auto two_lines = [this](const std::string& user) {
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(get(port, "/can-open?user_id=" + user).body(), R"({"canOpen":false})");
    }
  };
  // Each line is written by the log's own thread, maybe after the answer.
  const auto in_new_file = [&] {
    return eventually([&] {
      return read_file(log).find("desktop_state.executable_path not exists") != std::string::npos;
    });
  };
  ASSERT_EQ(::rename(log.c_str(), (log + ".1").c_str()), 0);
  two_lines("renamed");
  EXPECT_TRUE(in_new_file()) << read_file(log);
  EXPECT_THAT(read_file(log + ".1"), Not(HasSubstr("desktop_state.executable_path")));

  remove_all(dir / "logs");
  two_lines("removed");
  EXPECT_TRUE(in_new_file()) << read_file(log);

  const std::string notice = "the log file " + log + " was removed or renamed";
  const auto notices = [&] {
    const std::string errors = agent->standard_error();
    std::size_t count = 0;
    for (auto at = errors.find(notice); at != std::string::npos; at = errors.find(notice, at + 1)) {
      ++count;
    }
    return count;
  };
  EXPECT_TRUE(eventually([&] { return notices() == 2u; })) << agent->standard_error();
  EXPECT_EQ(get(port, "/shutdown").result_int(), 200u);
  EXPECT_EQ(agent->wait_for_exit(5s), 0);
  EXPECT_EQ(notices(), 2u) << agent->standard_error();
}

// Starts that end while the start-up enable writes the autostart entry (a second start that
// cannot bind) leave nothing in the autostart folder but the entry.
TEST_F(Binary, InterruptedAutostartWritesLeaveNoTemporaryFiles) {
  auto first = start({"XDG_CONFIG_HOME=" + dir / "config"}, AGENT_BINARY_XDG);
  ASSERT_TRUE(serving());
  for (int i = 0; i < 10; ++i) {
    auto second = start({"XDG_CONFIG_HOME=" + dir / "config"}, AGENT_BINARY_XDG);
    EXPECT_EQ(second->wait_for_exit(10s), 1);
  }
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir((dir / "config/autostart").c_str()),
                                             ::closedir);
  ASSERT_TRUE(folder);
  while (const dirent* entry = ::readdir(folder.get())) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  EXPECT_THAT(names, ::testing::ElementsAre("BrelkoAppAgent.desktop"));
}

#ifdef __linux__
// Where the system has no unnamed files, the entry is written under a named temporary first. An
// agent killed in the middle of that write leaves the temporary; the next start, whose enable
// writes the entry again, removes it. One stopped meanwhile waits for the write.
// A write cut by SIGKILL leaves its temporary, which the next start removes; one under way at a
// SIGTERM is finished first, however slow the volume, within the stop's deadline.
TEST_F(Binary, AutostartTemporaryLeftByAKilledWriteIsRemovedByTheNextStart) {
  struct Case {
    int signal;
    // Slow enough to be caught in the middle of the write; for SIGTERM, slower than a second.
    double write_delay_seconds;
  };
  for (const Case& c : {Case{SIGKILL, 0.5}, Case{SIGTERM, 1.5}}) {
    SCOPED_TRACE(c.signal);
    const CoarseVolume volume(dir, c.write_delay_seconds);
    if (!volume.why_not().empty()) GTEST_SKIP() << volume.why_not();
    const auto folder = volume.backing() + "/config/autostart";
    const auto names = [&] {
      std::vector<std::string> found;
      std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
      while (const dirent* entry = listing ? ::readdir(listing.get()) : nullptr) {
        if (entry->d_name[0] != '.') found.emplace_back(entry->d_name);
      }
      std::sort(found.begin(), found.end());
      return found;
    };
    const std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + volume.path() + "/config"};
    auto agent = start(environment, AGENT_BINARY_XDG);
    const std::string left = "BrelkoAppAgent.desktop." + std::to_string(agent->pid()) + ".tmp";
    ASSERT_TRUE(eventually([&] { return exists(folder + "/" + left); }));
    agent->send(c.signal);
    EXPECT_EQ(agent->wait_for_exit(8s), c.signal == SIGKILL ? -1 : 0);
    if (c.signal == SIGKILL) {
      EXPECT_THAT(names(), ::testing::Contains(left));
    } else {
      EXPECT_THAT(names(), ::testing::ElementsAre("BrelkoAppAgent.desktop"));
    }
    // A file of another name stays.
    write_file(folder + "/notes.txt", "the user's");
    auto next = start(environment, AGENT_BINARY_XDG);
    ASSERT_TRUE(serving());
    const std::vector<std::string> settled = {"BrelkoAppAgent.desktop", "notes.txt"};
    EXPECT_TRUE(eventually([&] { return names() == settled; }))
        << ::testing::PrintToString(names());
    next->send(SIGTERM);
    EXPECT_EQ(next->wait_for_exit(8s), 0);
    remove_path(folder + "/notes.txt");
  }
}
#endif

#ifdef __linux__
// A state file on a volume that numbers inodes from the path and keeps whole-second times,
// replaced by a rename within the same second with one of the same size: the user it signs out
// is signed out on every I/O thread, each of which had the old file open.
TEST_F(Binary, StateFileReplacedOnACoarseVolumeIsReadAfreshByEveryThread) {
  const CoarseVolume volume(dir);
  if (!volume.why_not().empty()) GTEST_SKIP() << volume.why_not();
  write_file(dir / "Brelko", "#!/bin/sh\n", 0755);
  const auto put = [&](const std::string& user) {
    const std::string next = volume.path() + "/desktop.json.next";
    write_file(next, R"({"executablePath":")" + dir / "Brelko" + R"(","authedUserIDs":[")" + user +
                         R"("]})");
    const timespec same_second[2] = {{.tv_sec = 1700000000, .tv_nsec = 0},
                                     {.tv_sec = 1700000000, .tv_nsec = 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, next.c_str(), same_second, 0), 0);
    ASSERT_EQ(::rename(next.c_str(), (volume.path() + "/desktop.json").c_str()), 0);
  };
  put("u1");
  ASSERT_EQ(::symlink((volume.path() + "/desktop.json").c_str(), (dir / "desktop.json").c_str()),
            0);
  auto agent = start({"XDG_CONFIG_HOME=" + dir / "config"}, AGENT_BINARY_XDG);
  ASSERT_TRUE(serving());
  // Enough requests, each on a connection of its own, for every I/O thread to have kept the file.
  const std::size_t requests = 4 * std::max(1u, std::thread::hardware_concurrency());
  for (std::size_t i = 0; i < requests; ++i) {
    ASSERT_EQ(get(port, "/can-open?user_id=u1").body(), R"({"canOpen":true})");
  }
  put("u2");
  std::size_t stale = 0;
  for (std::size_t i = 0; i < requests; ++i) {
    if (get(port, "/can-open?user_id=u1").body() != R"({"canOpen":false})") ++stale;
  }
  EXPECT_EQ(stale, 0u) << "of " << requests;
  agent->send(SIGTERM);
  EXPECT_EQ(agent->wait_for_exit(5s), 0);
}
#endif

#ifdef __linux__
// A volume that stops answering (a network share, a disk gone for good) holds only the requests
// that look at it: new connections are served meanwhile, and the stop keeps its deadline.
TEST_F(Binary, HungFileCallsHoldOnlyTheirOwnRequests) {
  HangingVolume volume(dir);
  if (!volume.why_not().empty()) GTEST_SKIP() << volume.why_not();
  // A folder of its own for each request: the system lets only one look-up in a folder wait on
  // the volume, and holds the others back before they reach it.
  const auto application_at = [&](std::size_t i) {
    write_file(dir / "desktop.json", R"({"executablePath":")" + volume.path() + "/" +
                                         std::to_string(i) + R"(/Brelko","authedUserIDs":["u1"]})");
  };
  fake_osascript();
  // Ended after the agent, which cuts their connections.
  std::vector<std::future<void>> waiting;
  auto agent = start();
  ASSERT_TRUE(serving());
  // More than there are I/O threads, each waiting on the desktop application's status.
  const std::size_t hung = std::thread::hardware_concurrency() + 1;
  for (std::size_t i = 1; i <= hung; ++i) {
    application_at(i);
    waiting.push_back(std::async(std::launch::async, [this] {
      try {
        get(port, "/can-open?user_id=u1");
      } catch (const std::exception&) {
        // Cut when the agent ends.
      }
    }));
    ASSERT_TRUE(eventually([&] { return volume.hung_calls() >= i; }));
    // A call counts as hung once it has been asleep for longer than a read from a local disk
    // would take, at the agent's looks a few times a 100 ms.
    std::this_thread::sleep_for(250ms);
  }
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // The same application again (the web application asks again and again): its volume is
    // known not to answer, and no further thread waits on it.
    const auto again = answer_within_5s("/can-open?user_id=u1");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body(), R"({"canOpen":false})");
    const auto health = answer_within_5s("/health-check");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->body(), health_answer());
    const auto foreign = answer_within_5s("/can-open?user_id=u1", "https://elsewhere.example");
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->result_int(), 403u);
  }
  EXPECT_EQ(volume.hung_calls(), hung);
  agent->send(SIGTERM);
  // The stop fails at its deadline...
  EXPECT_TRUE(eventually(
      [this] { return log_file().ends_with("[app][ERROR] Err: shutdown failed\n"); }, 9s))
      << log_file();
  // ...and the process ends with status 1 once the system lets go of its threads: one inside a
  // call that the volume has taken cannot end before the volume answers.
  volume.release();
  EXPECT_EQ(agent->wait_for_exit(5s), 1);
}

// The log's folder on a volume that stops answering: every request that logs (each does at
// debug level) is still answered, and the stop is not held up by lines that cannot be written.
TEST_F(Binary, LogOnAVolumeThatStopsAnsweringHoldsUpNeitherAnswersNorTheStop) {
  HangingVolume volume(dir, AtFirst::answers);
  if (!volume.why_not().empty()) GTEST_SKIP() << volume.why_not();
  fake_osascript();
  auto agent = start({"APP_AGENT_LOG_LEVEL=debug", "APP_AGENT_LOGS_DIR_LOCATION=" + volume.path()});
  ASSERT_TRUE(serving());
  ASSERT_TRUE(agent->wait_for_output("App Ready!"));
  volume.stop_answering();
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    const auto answer = answer_within_5s("/can-open?user_id=u1");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body(), R"({"canOpen":false})");
  }
  // The log's writer waits on the volume.
  EXPECT_TRUE(eventually([&] { return volume.hung_calls() >= 1; }));
  agent->send(SIGTERM);
  // Within the stop's deadline, the agent has ended, all but the thread that the volume holds...
  EXPECT_TRUE(process_ended(agent->pid(), 8s));
  // ...which ends as soon as the volume answers.
  volume.release();
  EXPECT_EQ(agent->wait_for_exit(5s), 0);
}
#endif

// An agent that is only slow to run (stopped and continued, as a CPU quota or a debugger does)
// answers as it would at full speed: a file call it was in when stopped is not taken for one that
// waits on a volume.
TEST_F(Binary, AnswersDoNotChangeWhenTheAgentIsSlowToRun) {
  write_file(dir / "Brelko", "#!/bin/sh\n", 0755);
  write_file(dir / "desktop.json",
             R"({"executablePath":")" + dir / "Brelko" + R"(","authedUserIDs":["u1"]})");
  auto agent = start();
  ASSERT_TRUE(serving());
  std::atomic<bool> loading{true};
  const auto load = [&] {
    std::vector<std::string> wrong;
    Connection connection(port);
    while (loading.load()) {
      const Reply reply = connection.get("/can-open?user_id=u1");
      if (reply.result_int() != 200 || reply.body() != R"({"canOpen":true})") {
        wrong.push_back(std::to_string(reply.result_int()) + " " + reply.body());
      }
    }
    return wrong;
  };
  std::vector<std::future<std::vector<std::string>>> clients;
  for (int i = 0; i < 16; ++i) clients.push_back(std::async(std::launch::async, load));
  const auto until = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < until) {
    agent->send(SIGSTOP);
    std::this_thread::sleep_for(80ms);
    agent->send(SIGCONT);
    std::this_thread::sleep_for(20ms);
  }
  loading.store(false);
  std::vector<std::string> wrong;
  for (auto& client : clients) {
    ASSERT_EQ(client.wait_for(15s), std::future_status::ready);
    for (auto& answer : client.get()) wrong.push_back(std::move(answer));
  }
  EXPECT_THAT(wrong, ::testing::IsEmpty());
}

// Out of descriptors for a moment, the agent cannot read the state file: the request fails
// instead of being judged against the defaults (a 403 or a false the web application believes).
TEST_F(Binary, OutOfDescriptorsARequestFailsInsteadOfBeingRefused) {
  write_file(dir / "desktop.json", R"({"appOrigin":"https://web.example","authedUserIDs":["u1"]})");
  auto agent = start();
  ASSERT_TRUE(serving());
  const auto ask = [&] { return get(port, "/can-open?user_id=u1", "https://web.example"); };
  ASSERT_EQ(ask().body(), R"({"canOpen":false})");
  const std::string fds = "/proc/" + std::to_string(agent->pid()) + "/fd/";
  // The earlier connections closed on the agent's side too, so that no descriptor is freed after
  // the count below: only the listening socket is left.
  const auto sockets = [&fds] {
    int count = 0;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(fds.c_str()), ::closedir);
    while (const dirent* entry = listing ? ::readdir(listing.get()) : nullptr) {
      char target[64] = {};
      const auto length = ::readlink((fds + entry->d_name).c_str(), target, sizeof target - 1);
      if (length > 0 && std::string_view(target, length).starts_with("socket:")) ++count;
    }
    return count;
  };
  ASSERT_TRUE(eventually([&] { return sockets() == 1; })) << sockets();
  // The state saved anew, under another name and then renamed: reading it takes a new descriptor.
  write_file(dir / "desktop.json.new",
             R"({"appOrigin":"https://web.example","authedUserIDs":["u1"]})");
  ASSERT_EQ(::rename((dir / "desktop.json.new").c_str(), (dir / "desktop.json").c_str()), 0);
  // Room for the connection's descriptor and no more: the lowest free one is the only one.
  int lowest_free = 0;
  while (::access((fds + std::to_string(lowest_free)).c_str(), F_OK) == 0) ++lowest_free;
  rlimit original{}, tight{};
  ASSERT_EQ(::prlimit(agent->pid(), RLIMIT_NOFILE, nullptr, &original), 0);
  tight = {.rlim_cur = static_cast<rlim_t>(lowest_free + 1), .rlim_max = original.rlim_max};
  ASSERT_EQ(::prlimit(agent->pid(), RLIMIT_NOFILE, &tight, nullptr), 0);
  const Reply starved = ask();
  ASSERT_EQ(::prlimit(agent->pid(), RLIMIT_NOFILE, &original, nullptr), 0);
  EXPECT_EQ(starved.result_int(), 500u) << starved.body();
  EXPECT_EQ(ask().body(), R"({"canOpen":false})");
}
#endif

TEST_F(Binary, SecondStartKeepsTheRunningAgentsLinesInTheLog) {
  auto first = start();
  ASSERT_TRUE(serving());
  ASSERT_TRUE(first->wait_for_output("App Ready!"));
  // The log has grown past the limit while the first agent ran.
  {
    const app_agent::util::UniqueFd log(
        ::open((dir / "logs/BrelkoAppAgent.log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    ASSERT_TRUE(log);
    const std::string filler(40001, 'x');
    ASSERT_EQ(::write(log.get(), filler.data(), filler.size()),
              static_cast<ssize_t>(filler.size()));
  }
  auto second = start();
  EXPECT_EQ(second->wait_for_exit(10s), 1);
  EXPECT_EQ(get(port, "/shutdown").result_int(), 200u);
  EXPECT_EQ(first->wait_for_exit(5s), 0);
  // The second start emptied the file and wrote its error; the first agent's lines follow.
  const std::string log = log_file();
  EXPECT_THAT(log, Not(HasSubstr("xxxxxxxx")));
  EXPECT_THAT(log, HasSubstr("[app][ERROR] Err: binding failed"));
  EXPECT_TRUE(log.ends_with("[app][INFO] OK .....\n")) << log;
}

TEST_F(Binary, SecondAgentCannotBindAndTheFirstGoesOn) {
  auto first = start();
  ASSERT_TRUE(serving());
  auto second = start();
  EXPECT_EQ(second->wait_for_exit(10s), 1);
  EXPECT_THAT(second->standard_output(),
              HasSubstr("[app][ERROR] Err: binding failed: " +
                        app_agent::util::system_error_text(EADDRINUSE) + "\n"))
      << second->standard_output();
  EXPECT_TRUE(first->running());
  EXPECT_EQ(get(port, "/no-such-path").result_int(), 404u);
}

TEST_F(Binary, OverSizeLogIsEmptiedAtStart) {
  for (const std::size_t size : {40000, 40001}) {
    SCOPED_TRACE(size);
    write_file(dir / "logs/BrelkoAppAgent.log", std::string(size, 'x'));
    auto agent = start();
    ASSERT_TRUE(agent->wait_for_output("App Ready!"));
    const std::string log = log_file();
    EXPECT_EQ(log.starts_with(std::string(size, 'x')), size == 40000);
    EXPECT_EQ(log.starts_with("["), size == 40001);
  }
}

TEST_F(Binary, RecordAfterAnUnfinishedLineStartsOnANewLine) {
  // An earlier run's last write was cut short, the disk full.
  const std::string torn = "[2024-05-01][09:30:00][app][INFO] cut sh";
  write_file(dir / "logs/BrelkoAppAgent.log", torn);
  auto agent = start();
  ASSERT_TRUE(agent->wait_for_output("App Ready!"));
  const std::string log = log_file();
  EXPECT_TRUE(log.starts_with(torn + "\n[")) << log;
  EXPECT_TRUE(agent->standard_output().starts_with("[")) << agent->standard_output();
}

TEST_F(Binary, LevelOffWritesNothingButStillPreparesTheFile) {
  write_file(dir / "logs/BrelkoAppAgent.log", std::string(40001, 'x'));
  auto agent = start({"APP_AGENT_LOG_LEVEL=off"});
  ASSERT_TRUE(serving());
  EXPECT_EQ(get(port, "/shutdown").result_int(), 200u);
  EXPECT_EQ(agent->wait_for_exit(5s), 0);
  EXPECT_TRUE(exists(dir / "logs/BrelkoAppAgent.log"));
  EXPECT_EQ(log_file(), "");
  EXPECT_EQ(agent->standard_output(), "");
}

TEST_F(Binary, MissingLogFoldersAreCreatedAtAnAbsoluteLocation) {
  const auto logs = dir / "a/b/c";
  auto agent = start({"APP_AGENT_LOGS_DIR_LOCATION=" + logs});
  ASSERT_TRUE(agent->wait_for_output("App Ready!"));
  EXPECT_THAT(read_file(join(logs, "BrelkoAppAgent.log")), HasSubstr("App Ready!"));
  EXPECT_FALSE(exists(dir / "logs"));
}

TEST_F(Binary, FailedLogWritesAreReportedAndTheAgentCarriesOn) {
  // A log already larger than the agent may let any file grow: every write to it fails (EFBIG),
  // while standard output and error still have room.
  write_file(dir / "logs/BrelkoAppAgent.log", std::string(30000, 'x'));
  auto agent = start({}, AGENT_BINARY, true, {.file_size_limit = 16384, .arguments = {}});
  ASSERT_TRUE(agent->wait_for_output("App Ready!"));
  // The server may start listening just after the ready line.
  ASSERT_TRUE(serving());
  EXPECT_EQ(get(port, "/health-check").result_int(), 200u);
  // Reported by the log's own thread for standard error.
  EXPECT_TRUE(eventually([&] {
    const std::string errors = agent->standard_error();
    return errors.find("failed to write a log record") != std::string::npos &&
           errors.find("App Ready!") != std::string::npos;
  })) << agent->standard_error();
  EXPECT_EQ(log_file(), std::string(30000, 'x'));
}

#ifdef __linux__
// Every log record fails to reach the file and is reported on standard error, which nobody reads:
// the reports that find it full are dropped and counted, and none holds up an answer or the stop.
TEST_F(Binary, FailureReportsNobodyReadsHoldUpNeitherAnswersNorTheStop) {
  write_file(dir / "logs/BrelkoAppAgent.log", std::string(30000, 'x'));
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  const app_agent::util::UniqueFd read_end(pipe_ends[0]);
  app_agent::util::UniqueFd write_end(pipe_ends[1]);
  ::fcntl(write_end.get(), F_SETPIPE_SZ, 4096);
  const app_agent::util::UniqueFd nowhere(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  AgentOptions options{.file_size_limit = 16384, .arguments = {}};
  options.standard_output = nowhere.get();
  options.standard_error = write_end.get();
  auto agent = start({"APP_AGENT_LOG_LEVEL=debug"}, AGENT_BINARY, true, options);
  // The agent's copy only: the reader below sees the end of the pipe when the agent ends.
  write_end.reset();
  ASSERT_TRUE(serving());
  // Stops at the first request left unanswered.
  const auto ask = [this](int count) {
    int answered = 0;
    while (answered < count) {
      const auto answer = answer_within_5s("/can-open?user_id=u1");
      if (!answer || answer->result_int() != 200) break;
      ++answered;
    }
    return answered;
  };
  // Far more reports than the pipe and the agent's own bound hold.
  ASSERT_EQ(ask(400), 400);
  // Read from now on: the agent writes again, and says once how many reports it left out.
  ASSERT_EQ(::fcntl(read_end.get(), F_SETFL, O_NONBLOCK), 0);
  std::string text;
  const auto read_what_came = [&] {
    char buffer[4096];
    for (ssize_t got; (got = ::read(read_end.get(), buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<std::size_t>(got));
    }
  };
  const std::regex note(
      "\\n[1-9][0-9]* reports were not written here while standard error was not being read\\n");
  const auto notes = [&] {
    return std::distance(std::sregex_iterator(text.begin(), text.end(), note),
                         std::sregex_iterator());
  };
  int unanswered = 0;
  EXPECT_TRUE(eventually([&] {
    read_what_came();
    if (ask(1) != 1) ++unanswered;
    return notes() > 0;
  }));
  EXPECT_EQ(unanswered, 0);
  agent->send(SIGTERM);
  EXPECT_TRUE(eventually(
      [&] {
        read_what_came();
        return !agent->running();
      },
      5s));
  EXPECT_EQ(agent->wait_for_exit(0s), 0);
  read_what_came();
  EXPECT_EQ(notes(), 1) << text.substr(0, 2000);
  EXPECT_THAT(text, HasSubstr("[app][INFO] OK .....\n"));
  EXPECT_EQ(log_file(), std::string(30000, 'x'));
}
#endif

TEST_F(Binary, BundleCopyEnablesItsLoginItemAtEveryStart) {
  // The bundle as built, and a copy that Finder named: the login item is the bundle, never the
  // executable inside it (which would open Terminal at login), and the log lands beside it.
  for (const std::string name : {"BrelkoAppAgent", "BrelkoAppAgent copy"}) {
    SCOPED_TRACE(name);
    const auto home = dir / ("in " + name);
    const auto bundle = join(home, name + ".app");
    const auto executable = join(bundle, "Contents/MacOS/BrelkoAppAgent");
    write_file(executable, read_file(AGENT_BINARY), 0755);
    remove_path(dir / "osascript.txt");
    fake_osascript(name);
    const std::string enable =
        "-e\ntell application \"System Events\" to make login item at end with properties "
        "{name:\"" +
        name + "\",path:\"" + canonical(bundle) + "\",hidden:false}\nstdin:null\n";

    for (int start_count = 1; start_count <= 2; ++start_count) {
      SCOPED_TRACE(start_count);
      // No base path: the log lands beside the bundle.
      auto agent = start({}, executable, false);
      ASSERT_TRUE(serving());
      ASSERT_TRUE(agent->wait_for_output("App Ready!"));
      std::string expected_runs;
      for (int i = 0; i < start_count; ++i) expected_runs += enable;
      // The start-up enable runs beside the server, on a login-item thread.
      EXPECT_TRUE(eventually([&] { return read_file(dir / "osascript.txt") == expected_runs; }))
          << read_file(dir / "osascript.txt");
      EXPECT_EQ(get(port, "/health-check").body(), health_answer());
      EXPECT_EQ(get(port, "/disable-autostart").body(), R"({"success":true})");
      remove_path(dir / "osascript.txt");
      write_file(dir / "osascript.txt", expected_runs);
      EXPECT_EQ(get(port, "/shutdown").result_int(), 200u);
      EXPECT_EQ(agent->wait_for_exit(5s), 0);
    }
    EXPECT_TRUE(exists(join(home, "logs/BrelkoAppAgent.log")));
  }
}

TEST_F(Binary, RequestFinishingWithinTheGracePeriodStillGetsItsAnswer) {
  fake_osascript("BrelkoAppAgent", 1);
  auto agent = start();
  ASSERT_TRUE(serving());
  auto slow = std::async(std::launch::async, [this] { return get(port, "/health-check"); });
  // The health check's query has started once the fake osascript has recorded it.
  ASSERT_TRUE(eventually([this] {
    return read_file(dir / "osascript.txt").find("every login item") != std::string::npos;
  }));
  EXPECT_EQ(get(port, "/shutdown").result_int(), 200u);
  EXPECT_EQ(slow.get().body(), health_answer());
  EXPECT_EQ(agent->wait_for_exit(5s), 0);
}

TEST_F(Binary, RequestStillRunningAtTheDeadlineFailsTheStopAndItsCommandEndsWithTheAgent) {
  // The script and the command it starts, each recording its process id.
  write_fake_osascript(dir / "bin/osascript", dir / "osascript.txt",
                       {.on_list = "echo $$ > " + shell_quoted(dir / "script.pid") +
                                   "\n/bin/sh -c 'echo $$ > \"$0\"; exec /bin/sleep 8' " +
                                   shell_quoted(dir / "sleep.pid") + "\nprintf BrelkoAppAgent"});
  auto agent = start();
  ASSERT_TRUE(serving());
  auto slow = std::async(std::launch::async, [this] {
    try {
      get(port, "/health-check");
    } catch (const std::exception&) {
      // The connection is cut.
    }
  });
  ASSERT_TRUE(eventually([this] { return !read_file(dir / "sleep.pid").empty(); }));
  const auto stop_requested = std::chrono::steady_clock::now();
  EXPECT_EQ(get(port, "/shutdown").result_int(), 200u);
  EXPECT_EQ(agent->wait_for_exit(10s), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - stop_requested, 5900ms);
  EXPECT_TRUE(log_file().ends_with("[app][ERROR] Err: shutdown failed\n")) << log_file();
  slow.get();
  for (const char* recorded : {"script.pid", "sleep.pid"}) {
    SCOPED_TRACE(recorded);
    const std::string pid = read_file(dir / recorded);
    ASSERT_FALSE(pid.empty());
    EXPECT_TRUE(process_ended(std::stoi(pid), 2s));
  }
}

#ifdef __linux__
TEST_F(Binary, ThreadThatCannotBeMadeGivesAnErrorAnswerAndTheAgentGoesOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the agent as another user";
  // By their full paths: the agent's PATH holds only the test's own programs.
  for (const char* tool : {"/usr/bin/setpriv"}) {
    if (!exists(tool)) GTEST_SKIP() << "needs " << tool;
  }
  // A user of its own, whose process count the limit below caps (root is never capped); one
  // for each run of the suite, which may run beside another.
  const int user = 50000 + ::getpid() % 10000;
  for (const std::string& folder : {dir.path(), dir / "bin"}) ::chmod(folder.c_str(), 0777);
  // Forks nothing before it hangs: the limit leaves no room for it.
  write_fake_osascript(dir / "bin/osascript", dir / "osascript.txt",
                       {.then = "[ -e " + shell_quoted(dir / "started") + " ] || { : > " +
                                shell_quoted(dir / "started") + "; exit 0; }\necho $$ > " +
                                shell_quoted(dir / "hanging") + "\nexec /bin/sleep 30"});
  // The agent as that user, its threads and processes capped at `most` when it is not 0.
  const auto start_as_user = [&](rlim_t most) {
    const std::string limit =
        most == 0 ? "" : "/usr/bin/prlimit --nproc=" + std::to_string(most) + " ";
    write_file(dir / "agent-as-user",
               "#!/bin/sh\nexec " + limit + "/usr/bin/setpriv --reuid=" + std::to_string(user) +
                   " --regid=" + std::to_string(user) + " --clear-groups " + AGENT_BINARY + "\n",
               0755);
    return start({}, dir / "agent-as-user");
  };
  std::string proc;
  // No thread has a child left, and every one sleeps: the login-item thread has gone back to
  // waiting for a job.
  const auto threads_idle = [&] {
    std::unique_ptr<DIR, int (*)(DIR*)> tasks(::opendir((proc + "/task").c_str()), ::closedir);
    while (dirent* task = tasks ? ::readdir(tasks.get()) : nullptr) {
      if (task->d_name[0] == '.') continue;
      const std::string folder = proc + "/task/" + task->d_name;
      if (!read_file(folder + "/children").empty()) return false;
      if (read_file(folder + "/status").find("\nState:\tS") == std::string::npos) return false;
    }
    return tasks != nullptr;
  };
  // Served and idle, once the start-up enable's command has ended and its thread waits for the
  // next job.
  const auto until_idle = [&](AgentProcess& agent) {
    proc = "/proc/" + std::to_string(agent.pid());
    return serving() && eventually([&] { return exists(dir / "started"); }) &&
           eventually(threads_idle);
  };
  // How many threads the agent serves with, however many processors it was given: counted in a
  // first run without a cap.
  rlim_t threads = 0;
  {
    auto counted = start_as_user(0);
    ASSERT_TRUE(until_idle(*counted)) << counted->standard_error();
    const std::string status = read_file(proc + "/status");
    threads = std::stoul(status.substr(status.find("Threads:") + 8));
    counted->send(SIGTERM);
    ASSERT_EQ(counted->wait_for_exit(10s), 0);
    remove_path(dir / "started");
  }
  // Room for exactly one more thread or process than that.
  auto agent = start_as_user(threads + 1);
  ASSERT_TRUE(until_idle(*agent)) << agent->standard_error();

  // The first takes a thread and starts a command that hangs; the second finds no thread.
  auto hanging = std::async(std::launch::async, [this] {
    try {
      get(port, "/enable-autostart");
    } catch (const std::exception&) {
      // The connection is cut when the agent stops.
    }
  });
  ASSERT_TRUE(eventually([this] { return !read_file(dir / "hanging").empty(); })) << log_file();
  // The failed request is answered, and its connection goes on to the next one.
  Connection connection(port);
  const Reply failed = connection.get("/enable-autostart");
  EXPECT_EQ(failed.result_int(), 500u);
  EXPECT_EQ(failed.body(), "500 Internal Server Error (/enable-autostart)");
  EXPECT_TRUE(failed.keep_alive());
  EXPECT_EQ(connection.get("/can-open?user_id=u").body(), R"({"canOpen":false})");
  // Written by the log's own thread, maybe after the answer.
  EXPECT_TRUE(eventually([this] {
    return log_file().find(
               "[http][ERROR] handler enable_autostart failed: no thread could be "
               "started for the job: " +
               app_agent::util::system_error_text(EAGAIN) + "\n") != std::string::npos;
  })) << log_file();

  agent->send(SIGTERM);
  EXPECT_EQ(agent->wait_for_exit(10s), 1);
  hanging.get();
  EXPECT_TRUE(process_ended(std::stoi(read_file(dir / "hanging")), 2s));
}
#endif

}  // namespace
