#include "shell/url_opener.hpp"

#include "shell/command_runner.hpp"

namespace app_agent::shell {

namespace {
constexpr std::string_view failure_prefix = "shell error: failed to open: ";
}

UrlOpener::UrlOpener(const std::string& scope_pattern, std::string launcher)
    : scope_pattern_(scope_pattern),
      scope_(scope_pattern, std::regex::ECMAScript | std::regex::optimize),
      launcher_(std::move(launcher)) {}

std::optional<std::string> UrlOpener::open(const std::string& url) const {
  if (!std::regex_search(url, scope_)) {
    return std::string(failure_prefix) +
           "Scoped command argument at position 0 was found, but failed regex validation " +
           scope_pattern_;
  }
  const auto result = run_command({.program = launcher_, .arguments = {url}});
  if (const auto* error = std::get_if<std::string>(&result)) {
    return std::string(failure_prefix) + "Scoped shell IO error: " + *error;
  }
  const int status = std::get<Finished>(result).wait_status;
  if (status == 0) return std::nullopt;
  return std::string(failure_prefix) + "Scoped shell IO error: Launcher failed with " +
         describe_wait_status(status);
}

}  // namespace app_agent::shell
