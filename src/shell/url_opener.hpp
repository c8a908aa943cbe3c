#pragma once
// Hands a URL to the system's launcher, but only a URL inside the open scope.
#include <optional>
#include <regex>
#include <string>

namespace app_agent::shell {

class UrlOpener {
 public:
  UrlOpener(const std::string& scope_pattern, std::string launcher = "/usr/bin/open");

  // Nothing on success (the launcher exited with status 0), else the failure's text.
  std::optional<std::string> open(const std::string& url) const;

 private:
  std::string scope_pattern_;
  std::regex scope_;
  std::string launcher_;
};

}  // namespace app_agent::shell
