#pragma once
// The running application as the server and the services reach it: its identity, its URL opener
// and its login-item facility. Cheap to copy; every copy shares the same facilities.
#include <memory>
#include <optional>
#include <string>

#include "shell/login_items.hpp"
#include "shell/url_opener.hpp"

namespace app_agent::shell {

struct AppHandle {
  // The configured package version; nothing when none is configured.
  std::optional<std::string> version;
  std::shared_ptr<const UrlOpener> url_opener;
  std::shared_ptr<const LoginItems> login_items;
};

}  // namespace app_agent::shell
