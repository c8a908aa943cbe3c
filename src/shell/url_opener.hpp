#pragma once
// Hands a URL to the system's launcher, but only a URL inside the open scope: macOS's `open`, by
// its full path, or a free desktop's `xdg-open`, found on PATH.
#include <memory>
#include <string>

#include "util/result.hpp"

namespace app_agent::shell {

class UrlOpener {
 public:
  // `launcher` is a path, or with `search_path` a name looked up on PATH.
  UrlOpener(const std::string& scope_pattern, std::string launcher = "/usr/bin/open",
            bool search_path = false);

  // Succeeds when the launcher exits with status 0, or is still running, not having failed, a
  // moment after it started (it then waits on what it launched, and is let go). Runs nothing for a
  // URL outside the scope or one holding a NUL.
  util::Result<> open(const std::string& url) const;

 private:
  // The compiled pattern, kept out of this header: <regex> is heavy and only the opener needs it.
  struct Scope;
  std::string scope_pattern_;
  std::shared_ptr<const Scope> scope_;
  std::string launcher_;
  bool search_path_;
};

}  // namespace app_agent::shell
