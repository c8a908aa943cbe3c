#include "application/run.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "application/app_location.hpp"
#include "application/command_line.hpp"
#include "application/desktop_backend.hpp"
#include "application/logging_setup.hpp"
#include "application/start_up_report.hpp"
#include "config/load.hpp"
#include "identity.hpp"
#include "log/log.hpp"
#include "server/server/server.hpp"
#include "shell/event_loop.hpp"
#include "shell/executable_path.hpp"
#include "shell/posix/descriptor_limit.hpp"
#include "shell/runtime.hpp"
#include "shell/stop_signals.hpp"
#include "util/quoting.hpp"
#include "util/result.hpp"

namespace app_agent::application {
namespace {

// The step's value (none for a `Result<>`), or the end of start-up with `message` and the step's
// reason.
template <class T>
T or_stop(util::Result<T> step, std::string_view message) {
  if (!step) stop_start_up(message, step.error().text);
  return *std::move(step);
}

// The step's value, or the end of start-up with the step's reason as the whole message.
template <class T>
T or_stop(util::Result<T> step) {
  if (!step) stop_start_up(step.error().text, "");
  return *std::move(step);
}

// The log target of the one start-up line that is not the agent's ordinary "app".
constexpr std::string_view application_target = "app_agent::application";

void report_enable_failure(const util::Error& error) {
  log::write(log::Level::error, application_target, "error while enabling auto launch: {}",
             error.text);
}

// Enables launch at login on the login-item threads. The first run on a Mac waits until the user
// answers the consent prompt, and the server must not wait with it.
void enable_at_start_up(const shell::AppHandle& app, shell::Runtime& runtime) {
  const auto submitted =
      runtime.blocking(shell::CommandKind::login_items).submit([login_items = app.login_items] {
        if (auto enabled = login_items->enable(); !enabled) {
          report_enable_failure(enabled.error());
        }
      });
  if (!submitted) report_enable_failure(submitted.error());
}

// Logs where the agent lives, starts the server task and then the start-up enable. Returns the
// server's stop signal.
std::shared_ptr<server::server::StopSignal> setup(const shell::AppHandle& app,
                                                  config::Config config, std::string app_location,
                                                  shell::Runtime& runtime) {
  log::debug("app_location: {}", util::quoted(app_location));
  auto stop =
      server::server::start(ServerState(app, std::move(config), std::move(app_location)), runtime);
  enable_at_start_up(app, runtime);
  return stop;
}

// The threads and their contexts, or why they cannot be had (no thread, no descriptor left).
util::Result<std::unique_ptr<shell::Runtime>> make_runtime() {
  try {
    return std::make_unique<shell::Runtime>(shell::usable_processors(), [](std::string_view what) {
      log::write(log::Level::error, log::http, "uncaught exception in a request: {}", what);
    });
  } catch (const std::exception& e) {
    return util::Error{e.what()};
  }
}

}  // namespace

void run(int argc, char** argv) {
  shell::hold_stop_signals();
  if (const auto answer = answer_command_line({argv + std::min(argc, 1), argv + argc})) {
    std::fputs(answer->standard_output.c_str(), stdout);
    std::fputs(answer->standard_error.c_str(), stderr);
    std::exit(answer->exit_status);
  }
#ifdef SIGPIPE
  // A peer that closes early must not end the process through a write.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  shell::raise_descriptor_limit();

  config::Config config =
      or_stop(config::load_from_process(warn_at_start_up), "error while getting configs");
  const std::string executable =
      or_stop(shell::executable_path(), "error while getting executable file path");
  or_stop(refuse_translocated(executable));
  std::string app_location = or_stop(compute_app_location(executable));
  const std::string log_folder = config::log_folder(config, app_location);

  const log::Level threshold =
      or_stop(config::parse_level(config.log_level), "error while parsing log level");

  // Building the application: the login-item facility, the log, then the setup step.
  DesktopBackend desktop = or_stop(make_desktop_backend(executable, config.location_base_path),
                                   "error while building application");
  or_stop(set_up_logging(log_folder, threshold, identity::product_name),
          "error while building application");
  const shell::AppHandle app{
      .version = std::string(identity::version),
      .url_opener = std::move(desktop.url_opener),
      .login_items = std::move(desktop.login_items),
  };
  // Lives as long as the process: this function never returns.
  const std::unique_ptr<shell::Runtime> runtime =
      or_stop(make_runtime(), "error while building application");
  const auto stop = setup(app, std::move(config), std::move(app_location), *runtime);

  // Quitting the application is a stop like SIGTERM; the server's finishing step ends the process.
  shell::run_event_loop([] { log::info("App Ready!"); }, [stop] { stop->trip(); });
}

}  // namespace app_agent::application
