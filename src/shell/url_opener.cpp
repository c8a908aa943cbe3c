#include "shell/url_opener.hpp"

#include <regex>

#include "shell/url_failure.hpp"

namespace app_agent::shell {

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
  return launch(url);
}

}  // namespace app_agent::shell
