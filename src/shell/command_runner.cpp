#include "shell/command_runner.hpp"

#include "shell/running_commands.hpp"
#include "util/system_error.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace app_agent::shell {
namespace {

struct Pipe {
  int read = -1;
  int write = -1;
};

// A pipe whose ends a concurrently started child cannot inherit.
util::Result<Pipe> make_pipe() {
  int fds[2];
#if defined(__APPLE__)
  if (::pipe(fds) != 0) return util::Error{util::system_error_text(errno)};
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#else
  if (::pipe2(fds, O_CLOEXEC) != 0) return util::Error{util::system_error_text(errno)};
#endif
  return Pipe{fds[0], fds[1]};
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads both pipes until both are closed, so neither fills up while the other is drained.
void drain(Pipe& out, Pipe& err, std::string& out_text, std::string& err_text) {
  char buffer[4096];
  while (out.read >= 0 || err.read >= 0) {
    pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      Pipe& pipe = i == 0 ? out : err;
      if (pipe.read < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(pipe.read, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? out_text : err_text).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close_fd(pipe.read);
      }
    }
  }
  close_fd(out.read);
  close_fd(err.read);
}

// Restores what the child should start with: the agent ignores SIGPIPE, which exec would keep.
void default_signals(posix_spawnattr_t& attributes) {
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, signal);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  // A group of its own, so the agent can end the command with everything it started.
  posix_spawnattr_setpgroup(&attributes, 0);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP;
#ifdef POSIX_SPAWN_CLOEXEC_DEFAULT
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
  posix_spawnattr_setflags(&attributes, flags);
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
    auto made_out = make_pipe();
    if (!made_out) return made_out.error();
    out = *made_out;
    auto made_err = make_pipe();
    if (!made_err) {
      close_fd(out.read);
      close_fd(out.write);
      return made_err.error();
    }
    err = *made_err;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (command.capture_output) {
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  default_signals(attributes);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& argument : command.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const auto pid = start_listed_command([&](pid_t& child) {
    return command.search_path ? ::posix_spawnp(&child, command.program.c_str(), &actions,
                                                &attributes, argv.data(), environ)
                               : ::posix_spawn(&child, command.program.c_str(), &actions,
                                               &attributes, argv.data(), environ);
  });
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close_fd(out.write);
  close_fd(err.write);
  if (!pid) {
    close_fd(out.read);
    close_fd(err.read);
    return pid.error();
  }

  Finished finished;
  if (command.capture_output) drain(out, err, finished.standard_output, finished.standard_error);
  const auto status = wait_for_listed_command(*pid);
  if (!status) return status.error();
  finished.wait_status = *status;
  return finished;
}

}  // namespace app_agent::shell
