#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace app_agent::util {

// `folder` joined with `name` for the first of `folder` and its enclosing folders, up to the
// root, where that names a regular file.
std::optional<std::string> find_upwards(std::string folder, std::string_view name);

}  // namespace app_agent::util
