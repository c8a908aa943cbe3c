#pragma once
// The agent's own macOS login item, changed and queried through AppleScript run by `osascript`.
#include <string>
#include <string_view>

#include "shell/login_items.hpp"

namespace app_agent::shell {

// The AppleScript texts, with the name and path inside string literals.
std::string enable_script(std::string_view name, std::string_view app_path);
std::string disable_script(std::string_view name);
std::string list_script();

// Whether the comma-separated output of the list script names `name` exactly.
bool output_lists(std::string_view output, std::string_view name);

class AppleScriptLoginItems final : public LoginItems {
 public:
  // `program` is the command that runs the scripts, looked up on PATH.
  explicit AppleScriptLoginItems(std::string app_path, std::string program = "osascript");

  // The login item's name: the app path's last part without ".app".
  const std::string& name() const { return name_; }

  // Each fails when the command cannot start or exits with a status other than 0.
  util::Result<> enable() const override;
  util::Result<> disable() const override;
  // A failing query counts as no login item; only a command that cannot start is an error.
  util::Result<bool> is_enabled() const override;

 private:
  std::string app_path_;
  std::string name_;
  std::string program_;
};

}  // namespace app_agent::shell
