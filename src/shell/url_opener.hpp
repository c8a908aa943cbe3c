#pragma once
// Hands a URL to the system's launcher, but only a URL inside the open scope.
#include <regex>
#include <string>

#include "util/result.hpp"

namespace app_agent::shell {

class UrlOpener {
 public:
  UrlOpener(const std::string& scope_pattern, std::string launcher = "/usr/bin/open");

  // Succeeds when the launcher exits with status 0. Runs nothing for a URL outside the scope or
  // one holding a NUL.
  util::Result<> open(const std::string& url) const;

 private:
  std::string scope_pattern_;
  std::regex scope_;
  std::string launcher_;
};

}  // namespace app_agent::shell
