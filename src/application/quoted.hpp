#pragma once
#include <string>
#include <string_view>

namespace app_agent::application {

// The text in double quotes, with `"`, `\` and control characters backslash-escaped.
std::string quoted(std::string_view text);

}  // namespace app_agent::application
