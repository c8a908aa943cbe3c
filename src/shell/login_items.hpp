#pragma once
// The agent's own macOS login item, changed and queried through AppleScript run by `osascript`.
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace app_agent::shell {

// The AppleScript texts, with the name and path inside string literals.
std::string enable_script(std::string_view name, std::string_view app_path);
std::string disable_script(std::string_view name);
std::string list_script();

// Whether the comma-separated output of the list script names `name` exactly.
bool output_lists(std::string_view output, std::string_view name);

// The app path for an executable: the enclosing bundle when it runs from
// "<product>.app/Contents/MacOS/<product>", else the executable itself, canonical.
util::Result<std::string> login_item_app_path(std::string_view executable,
                                              std::string_view product_name);

class LoginItems {
 public:
  // `program` is the command that runs the scripts, looked up on PATH.
  LoginItems(std::string app_path, std::string program = "osascript");

  const std::string& name() const { return name_; }

  // Each fails when the command cannot start or exits with a status other than 0; `enable` also
  // fails, running nothing, when the app path does not exist or is not absolute.
  util::Result<> enable() const;
  util::Result<> disable() const;
  // A failing query counts as no login item; only a command that cannot start is an error.
  util::Result<bool> is_enabled() const;

 private:
  std::string app_path_;
  std::string name_;
  std::string program_;
};

}  // namespace app_agent::shell
