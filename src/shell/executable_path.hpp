#pragma once
#include <string>

#include "util/result.hpp"

namespace app_agent::shell {

// The running executable's path as the system reports it.
util::Result<std::string> executable_path();

}  // namespace app_agent::shell
