#pragma once
// How a failure to open a URL begins, on every system.
#include <string_view>

namespace app_agent::shell {

inline constexpr std::string_view failure_prefix = "shell error: failed to open: ";

}  // namespace app_agent::shell
