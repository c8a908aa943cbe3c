#include "shell/url_opener.hpp"

#include <regex>

#include "shell/command_runner.hpp"

namespace app_agent::shell {

namespace {
constexpr std::string_view failure_prefix = "shell error: failed to open: ";
// A launcher that has not failed by then has handed the URL over; some (xdg-open on a desktop
// without its own opener) then wait for the application they started, which is the user's.
constexpr std::chrono::milliseconds hand_over_time(1500);
}  // namespace

struct UrlOpener::Scope {
  std::regex pattern;
};

UrlOpener::UrlOpener(const std::string& scope_pattern, std::string launcher, bool search_path)
    : scope_pattern_(scope_pattern),
      scope_(std::make_shared<const Scope>(
          Scope{std::regex(scope_pattern, std::regex::ECMAScript | std::regex::optimize)})),
      launcher_(std::move(launcher)),
      search_path_(search_path) {}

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
  const auto result = run_command({.program = launcher_,
                                   .arguments = {url},
                                   .search_path = search_path_,
                                   .release_after = hand_over_time});
  if (!result) {
    // A launcher looked up on PATH is named: the reason alone would not say which is missing.
    const std::string which = search_path_ ? launcher_ + " on PATH: " : "";
    return util::Error{std::string(failure_prefix) + "Scoped shell IO error: " + which +
                       result.error().text};
  }
  if (result->released || result->wait_status == 0) return {};
  return util::Error{std::string(failure_prefix) + "Scoped shell IO error: Launcher failed with " +
                     describe_wait_status(result->wait_status)};
}

}  // namespace app_agent::shell
