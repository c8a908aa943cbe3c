// Launching on POSIX: the launcher program (macOS's open, xdg-open), one argument, no shell.
#include "log/log.hpp"
#include "shell/posix/command_runner.hpp"
#include "shell/url_failure.hpp"
#include "shell/url_opener.hpp"

namespace app_agent::shell {
namespace {

std::string launcher_failed(int wait_status) {
  return std::string(failure_prefix) + "Scoped shell IO error: Launcher failed with " +
         describe_wait_status(wait_status);
}

}  // namespace

util::Result<> UrlOpener::launch(const std::string& url) const {
  const auto result = run_command({
      .program = launcher_.program,
      .arguments = {url},
      .search_path = launcher_.search_path,
      .release_after = launcher_.let_go_after,
      // The answer has gone, so the log is the one place a late failure can reach.
      .on_end_after_release =
          [url](int wait_status) {
            if (wait_status == 0) return;
            log::error("error while opening app ({}): {}, after it was let go", url,
                       launcher_failed(wait_status));
          },
  });
  if (!result) {
    // A launcher looked up on PATH is named: the reason alone would not say which is missing.
    const std::string which = launcher_.search_path ? launcher_.program + " on PATH: " : "";
    return util::Error{std::string(failure_prefix) + "Scoped shell IO error: " + which +
                       result.error().text};
  }
  if (result->released || result->wait_status == 0) return {};
  return util::Error{launcher_failed(result->wait_status)};
}

}  // namespace app_agent::shell
