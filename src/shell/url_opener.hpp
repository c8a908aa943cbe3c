#pragma once
// Hands a URL to the system's launcher, but only a URL inside the open scope: macOS's `open`, by
// its full path, or a free desktop's `xdg-open`, found on PATH.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace app_agent::shell {

// The program that opens a URL, and how long it is waited for.
struct Launcher {
  // A path, or with `search_path` a name looked up on PATH.
  std::string program = "/usr/bin/open";
  bool search_path = false;
  // A launcher still running this long after it started, not having failed, has handed the URL
  // over and is let go: it waits on what it launched (xdg-open without a desktop's own opener),
  // which is the user's. Its failure after that is logged. Unset, the launcher is waited for.
  std::optional<std::chrono::milliseconds> let_go_after = std::nullopt;
};

class UrlOpener {
 public:
  UrlOpener(const std::string& scope_pattern, Launcher launcher = {});

  // Succeeds when the launcher exits with status 0, or is let go (on Windows, when the shell
  // has taken the URL). Runs nothing for a URL outside the scope or one holding a NUL.
  util::Result<> open(const std::string& url) const;

 private:
  // Hands a URL that passed the checks to the system: the launcher on POSIX, the shell's URL
  // handler lookup on Windows.
  util::Result<> launch(const std::string& url) const;

  // The compiled pattern, kept out of this header: <regex> is heavy and only the opener needs it.
  struct Scope;
  std::string scope_pattern_;
  std::shared_ptr<const Scope> scope_;
  Launcher launcher_;
};

}  // namespace app_agent::shell
