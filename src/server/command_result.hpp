#pragma once
// The answer of every command endpoint: whether the command was carried out.
#include <string>

namespace app_agent::server {

struct CommandResult {
  bool success = false;

  std::string to_json() const { return success ? R"({"success":true})" : R"({"success":false})"; }
};

}  // namespace app_agent::server
