#pragma once
// The answer of every command endpoint: whether the command was carried out.
#include <string_view>

namespace app_agent::server {

struct CommandResult {
  bool success = false;

  std::string_view to_json() const {
    return success ? R"({"success":true})" : R"({"success":false})";
  }
};

}  // namespace app_agent::server
