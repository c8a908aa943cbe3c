#pragma once
// Launch at login on a free desktop: an XDG autostart entry, a small file that the desktop
// session reads when the user logs in. No external command is involved.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/login_items.hpp"

namespace app_agent::shell {

// Where the entry for `product_name` lives: "$XDG_CONFIG_HOME/autostart/<product>.desktop", or
// under "$HOME/.config" when XDG_CONFIG_HOME is unset, empty or relative (which the base
// directory rules say to ignore). Nothing when neither gives an absolute folder.
std::optional<std::string> autostart_entry_path(const char* xdg_config_home, const char* home,
                                                std::string_view product_name);

// The entry's text: an application named `name` that runs `executable`, quoted and escaped as
// the Desktop Entry rules require, whatever characters its path holds, and that the session
// skips once `executable` is gone. With `environment` ("NAME=value" each) it runs `executable`
// through /usr/bin/env with those set.
std::string desktop_entry(std::string_view name, std::string_view executable,
                          const std::vector<std::string>& environment = {});

// Why `text` (a path, a setting) cannot go into an entry, if it cannot: entries are UTF-8 text
// without control characters, and a desktop passes over any other.
std::optional<std::string> unfit_for_entry(std::string_view text);

// Whether an entry's text leaves it in force: every entry does unless it says Hidden=true.
bool entry_in_force(std::string_view text);

class XdgAutostart final : public LoginItems {
 public:
  // `entry` is the entry's path, nothing when there is no folder to keep it in; `environment` is
  // what the entry sets for the agent it starts.
  XdgAutostart(std::string name, std::string executable, std::optional<std::string> entry,
               std::vector<std::string> environment = {});

  // Writes the entry whole (a temporary file renamed over it), making its folder if needed.
  util::Result<> enable() const override;
  // Removes the entry; one that is not there already counts as removed.
  util::Result<> disable() const override;
  // Whether the entry exists and is in force.
  util::Result<bool> is_enabled() const override;

 private:
  util::Result<std::string> entry() const;

  std::string name_;
  std::string executable_;
  std::optional<std::string> entry_;
  std::vector<std::string> environment_;
};

}  // namespace app_agent::shell
