#pragma once
#include <filesystem>
#include <string>
#include <variant>

namespace app_agent::shell {

// The running executable's path as the system reports it, or the system's error text.
std::variant<std::filesystem::path, std::string> executable_path();

}  // namespace app_agent::shell
