#include "shell/posix/command_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "shell/running_commands.hpp"
#include "util/system_error.hpp"
#include "util/unique_fd.hpp"

extern char** environ;

namespace app_agent::shell {
namespace {

struct Pipe {
  util::UniqueFd read;
  util::UniqueFd write;
};

// A pipe whose ends a concurrently started child cannot inherit.
util::Result<Pipe> make_pipe() {
  int fds[2];
#if defined(__APPLE__)
  if (::pipe(fds) != 0) return util::system_error();
  Pipe pipe{util::UniqueFd(fds[0]), util::UniqueFd(fds[1])};
  for (const auto* end : {&pipe.read, &pipe.write}) {
    if (::fcntl(end->get(), F_SETFD, FD_CLOEXEC) != 0) return util::system_error();
  }
  return pipe;
#else
  if (::pipe2(fds, O_CLOEXEC) != 0) return util::system_error();
  return Pipe{util::UniqueFd(fds[0]), util::UniqueFd(fds[1])};
#endif
}

util::Result<> make_pipes(Pipe& out, Pipe& err) {
  auto made_out = make_pipe();
  if (!made_out) return made_out.error();
  out = *std::move(made_out);
  auto made_err = make_pipe();
  if (!made_err) return made_err.error();
  err = *std::move(made_err);
  return {};
}

// The program and its arguments as posix_spawn takes them, ending in a null pointer.
std::vector<char*> argument_vector(const Command& command) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& argument : command.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  return argv;
}

// Reads both pipes until both are closed, so neither fills up while the other is drained.
void drain(util::UniqueFd& out, util::UniqueFd& err, std::string& out_text, std::string& err_text) {
  char buffer[4096];
  while (out || err) {
    pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      util::UniqueFd& pipe = i == 0 ? out : err;
      if (!pipe || fds[i].revents == 0) continue;
      const ssize_t n = ::read(pipe.get(), buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? out_text : err_text).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        pipe.reset();
      }
    }
  }
}

// posix_spawn's file actions, released by their owner.
class FileActions {
 public:
  FileActions() : made_(posix_spawn_file_actions_init(&actions_)) {}
  ~FileActions() {
    if (made_ == 0) posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  util::Result<> made() const { return util::error_number_result(made_); }
  util::Result<> open(int fd, const char* path, int flags) {
    return util::error_number_result(
        posix_spawn_file_actions_addopen(&actions_, fd, path, flags, 0));
  }
  util::Result<> dup2(int from, int to) {
    return util::error_number_result(posix_spawn_file_actions_adddup2(&actions_, from, to));
  }
  // The child keeps no descriptor above 2. Where the system has no such action, every
  // descriptor the agent opens is close-on-exec (POSIX_SPAWN_CLOEXEC_DEFAULT on macOS).
  util::Result<> close_the_rest() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    return util::error_number_result(posix_spawn_file_actions_addclosefrom_np(&actions_, 3));
#else
    return {};
#endif
  }
  const posix_spawn_file_actions_t* get() const {
    return &actions_;
  }

 private:
  posix_spawn_file_actions_t actions_;
  int made_;
};

// posix_spawn's attributes, released by their owner.
class SpawnAttributes {
 public:
  SpawnAttributes() : made_(posix_spawnattr_init(&attributes_)) {}
  ~SpawnAttributes() {
    if (made_ == 0) posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  util::Result<> made() const { return util::error_number_result(made_); }
  // What the child should start with: default handling of the signals the agent changes (it
  // ignores SIGPIPE, which exec would keep, and holds SIGINT and SIGTERM), none blocked, and a
  // process group of its own, so the agent can end the command with everything it started.
  util::Result<> set_defaults() {
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, signal);
    sigset_t none;
    sigemptyset(&none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP;
#ifdef POSIX_SPAWN_CLOEXEC_DEFAULT
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
    int error = posix_spawnattr_setsigdefault(&attributes_, &defaults);
    if (error == 0) error = posix_spawnattr_setsigmask(&attributes_, &none);
    if (error == 0) error = posix_spawnattr_setpgroup(&attributes_, 0);
    if (error == 0) error = posix_spawnattr_setflags(&attributes_, flags);
    return util::error_number_result(error);
  }
  const posix_spawnattr_t* get() const {
    return &attributes_;
  }

 private:
  posix_spawnattr_t attributes_;
  int made_;
};

// The child's standard streams: input from the null device; output and error to `out` and `err`
// when capturing, else to the null device too. Then the rest closed.
util::Result<> set_up_streams(FileActions& actions, const Pipe* out, const Pipe* err) {
  if (auto made = actions.made(); !made) return made;
  if (auto opened = actions.open(0, "/dev/null", O_RDONLY); !opened) return opened;
  if (out != nullptr) {
    if (auto copied = actions.dup2(out->write.get(), 1); !copied) return copied;
    if (auto copied = actions.dup2(err->write.get(), 2); !copied) return copied;
  } else {
    if (auto opened = actions.open(1, "/dev/null", O_WRONLY); !opened) return opened;
    if (auto opened = actions.open(2, "/dev/null", O_WRONLY); !opened) return opened;
  }
  return actions.close_the_rest();
}

}  // namespace

int exit_code(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 1;
}

std::string describe_wait_status(int wait_status) {
  const std::string raw = " (raw wait status " + std::to_string(wait_status) + ")";
  if (WIFSIGNALED(wait_status)) return "signal " + std::to_string(WTERMSIG(wait_status)) + raw;
  return "exit status " + std::to_string(exit_code(wait_status)) + raw;
}

util::Result<Finished> run_command(const Command& command) {
  Pipe out, err;
  if (command.capture_output) {
    if (auto made = make_pipes(out, err); !made) return made.error();
  }

  FileActions actions;
  auto streams = set_up_streams(actions, command.capture_output ? &out : nullptr,
                                command.capture_output ? &err : nullptr);
  if (!streams) return streams.error();
  SpawnAttributes attributes;
  if (auto made = attributes.made(); !made) return made.error();
  if (auto set = attributes.set_defaults(); !set) return set.error();

  std::vector<char*> argv = argument_vector(command);
  const auto pid = start_listed_command([&](pid_t& child) {
    return command.search_path ? ::posix_spawnp(&child, command.program.c_str(), actions.get(),
                                                attributes.get(), argv.data(), environ)
                               : ::posix_spawn(&child, command.program.c_str(), actions.get(),
                                               attributes.get(), argv.data(), environ);
  });
  // Only the child writes to the pipes: their ends close once it and what it started are done.
  out.write.reset();
  err.write.reset();
  if (!pid) return pid.error();

  Finished finished;
  if (command.capture_output) {
    drain(out.read, err.read, finished.standard_output, finished.standard_error);
  }
  const auto status =
      wait_for_listed_command(*pid, command.capture_output ? std::nullopt : command.release_after,
                              command.on_end_after_release);
  if (!status) return status.error();
  finished.released = !status->has_value();
  finished.wait_status = status->value_or(0);
  return finished;
}

}  // namespace app_agent::shell
