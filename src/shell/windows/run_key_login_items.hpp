#pragma once
// Windows: launch at login as a value under the user's Run key, named after the product, holding
// the quoted executable path.
#include <string>

#include "shell/login_items.hpp"

namespace app_agent::shell {

class RunKeyLoginItems final : public LoginItems {
 public:
  RunKeyLoginItems(std::string name, std::string app_path);

  util::Result<> enable() const override;
  util::Result<> disable() const override;
  // The value is there and the user has not switched it off (Task Manager's Startup page, or
  // Settings' Startup Apps, which keep the switch under StartupApproved).
  util::Result<bool> is_enabled() const override;

 private:
  std::string name_;
  std::string app_path_;
};

}  // namespace app_agent::shell
