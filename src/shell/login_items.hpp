#pragma once
// The agent's own launch at login, as every desktop backend offers it: on macOS a login item
// made through AppleScript, elsewhere an XDG autostart entry.
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace app_agent::shell {

class LoginItems {
 public:
  virtual ~LoginItems() = default;

  // Each fails, with the reason in words, when the system cannot be asked or refuses. `enable`
  // fails, changing nothing, when the agent's path does not exist or is not absolute.
  virtual util::Result<> enable() const = 0;
  virtual util::Result<> disable() const = 0;
  // Whether the agent starts at login; an error only when the system cannot be asked at all.
  virtual util::Result<bool> is_enabled() const = 0;
};

// What every backend's `enable` checks before changing anything: that `app_path` exists and is
// absolute.
util::Result<> check_app_path(const std::string& app_path);

// The app path for an executable: the enclosing bundle when it runs from
// "<product>.app/Contents/MacOS/<product>" (or a copy of that bundle, see runs_from_bundle),
// else the executable itself, canonical.
util::Result<std::string> login_item_app_path(std::string_view executable,
                                              std::string_view product_name);

}  // namespace app_agent::shell
