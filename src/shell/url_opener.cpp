#include "shell/url_opener.hpp"

#include <regex>

#include "log/log.hpp"
#include "shell/command_runner.hpp"

namespace app_agent::shell {

namespace {
constexpr std::string_view failure_prefix = "shell error: failed to open: ";

std::string launcher_failed(int wait_status) {
  return std::string(failure_prefix) + "Scoped shell IO error: Launcher failed with " +
         describe_wait_status(wait_status);
}
}  // namespace

struct UrlOpener::Scope {
  std::regex pattern;
};

UrlOpener::UrlOpener(const std::string& scope_pattern, Launcher launcher)
    : scope_pattern_(scope_pattern),
      scope_(std::make_shared<const Scope>(
          Scope{std::regex(scope_pattern, std::regex::ECMAScript | std::regex::optimize)})),
      launcher_(std::move(launcher)) {}

util::Result<> UrlOpener::open(const std::string& url) const {
  if (!std::regex_search(url, scope_->pattern)) {
    return util::Error{std::string(failure_prefix) +
                       "Scoped command argument at position 0 was found, but failed regex "
                       "validation " +
                       scope_pattern_};
  }
  // An argument ends at its first NUL, so the launcher would open less than was checked. Every
  // other byte reaches it as sent.
  if (const auto nul = url.find('\0'); nul != std::string::npos) {
    return util::Error{std::string(failure_prefix) + "the URL holds a NUL at position " +
                       std::to_string(nul) + ", which no command argument can carry"};
  }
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
