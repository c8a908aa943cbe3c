#pragma once
// The built agent started as a real process, with its own folder, environment and outputs.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

struct AgentOptions {
  // A limit on the size of every file the agent writes, with SIGXFSZ ignored, so a write
  // beyond it fails with EFBIG instead of ending the agent.
  std::optional<rlim_t> file_size_limit;
  // Given to the agent after its name.
  std::vector<std::string> arguments;
  // Standard output instead of the file: a descriptor of the test's, such as a pipe's end.
  std::optional<int> standard_output = std::nullopt;
  // Standard error instead of the file, likewise.
  std::optional<int> standard_error = std::nullopt;
  // Started ignoring SIGHUP, as `nohup` starts a program; otherwise with SIGHUP's default
  // action, as from a terminal, whatever the test itself was started with.
  bool hang_up_ignored = false;
#ifdef __linux__
  // A Unix datagram socket that the agent finds at /dev/log, in a mount namespace of its own
  // (needs root); the agent exits 125 without starting when that cannot be made.
  std::optional<std::string> system_log_socket = std::nullopt;
#endif
};

class AgentProcess {
 public:
  // `environment` is the whole environment ("NAME=value"); outputs go to files in `folder`.
  AgentProcess(const std::string& binary, const std::string& working_folder,
               const std::vector<std::string>& environment, const std::string& folder,
               AgentOptions options = {})
      : out_(join(folder, "stdout.txt")), err_(join(folder, "stderr.txt")) {
    std::vector<char*> env;
    for (const auto& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
    for (const auto& argument : options.arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls from here on: the test process may have threads.
      const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      const int to = options.standard_output ? *options.standard_output : out;
      const int errors_to = options.standard_error ? *options.standard_error : err;
      if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(to, 1) < 0 ||
          ::dup2(errors_to, 2) < 0 || ::chdir(working_folder.c_str()) != 0) {
        ::_exit(127);
      }
#ifdef __linux__
      if (options.system_log_socket) {
        const char* socket = options.system_log_socket->c_str();
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", "/dev", "tmpfs", 0, nullptr) != 0) {
          ::_exit(125);
        }
        const int target = ::open("/dev/log", O_WRONLY | O_CREAT, 0666);
        if (target < 0 || ::close(target) != 0 ||
            ::mount(socket, "/dev/log", nullptr, MS_BIND, nullptr) != 0) {
          ::_exit(125);
        }
      }
#endif
      {
        struct sigaction hang_up {};
        hang_up.sa_handler = options.hang_up_ignored ? SIG_IGN : SIG_DFL;
        ::sigaction(SIGHUP, &hang_up, nullptr);
      }
      if (options.file_size_limit) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, nullptr);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = *options.file_size_limit;
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      ::execve(argv[0], argv.data(), env.data());
      ::_exit(127);
    }
  }

  ~AgentProcess() {
    if (!status_) {
      ::kill(pid_, SIGKILL);
      wait_for_exit(std::chrono::seconds(5));
    }
  }
  AgentProcess(const AgentProcess&) = delete;
  AgentProcess& operator=(const AgentProcess&) = delete;

  void send(int signal) {
    ::kill(pid_, signal);
  }
  pid_t pid() const {
    return pid_;
  }

  // The exit code, or -1 after a signal; nothing if still running after `timeout`.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout) {
    eventually(
        [this] {
          int status = 0;
          if (!status_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
          }
          return status_.has_value();
        },
        timeout);
    return status_;
  }

  bool running() {
    return !wait_for_exit(std::chrono::milliseconds(0));
  }

  std::string standard_output() const {
    return read_file(out_);
  }
  std::string standard_error() const {
    return read_file(err_);
  }

  // Waits until standard output holds `text`; false after `timeout`.
  bool wait_for_output(const std::string& text,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return eventually([&] { return standard_output().find(text) != std::string::npos; }, timeout);
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string out_;
  std::string err_;
};

// Whether process `pid` has ended within `timeout`: gone, or a zombie that nobody has reaped yet.
inline bool process_ended(pid_t pid, std::chrono::milliseconds timeout) {
  return eventually(
      [pid] {
#ifdef __linux__
        const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        const auto state = stat.rfind(") ");
        return stat.empty() || (state != std::string::npos && stat[state + 2] == 'Z');
#else
        return ::kill(pid, 0) != 0 && errno == ESRCH;
#endif
      },
      timeout);
}

}  // namespace test_support
