#pragma once
#include <string>
#include <variant>

#include "util/path.hpp"

namespace app_agent::shell {

// The running executable's path as the system reports it.
std::variant<std::string, util::PathError> executable_path();

}  // namespace app_agent::shell
