#pragma once

#include <string>
#include <vector>

namespace app_agent::config {

// The process's environment, "NAME=value" in UTF-8.
std::vector<std::string> process_environment();

}  // namespace app_agent::config
