#pragma once
// Text inside a double-quoted literal, AppleScript's or a log line's.
#include <string>
#include <string_view>

namespace app_agent::util {

// The text in double quotes, with `\` and `"` preceded by a backslash so the text cannot end its
// literal early. Control characters stay as they are: the log escapes them in every line.
std::string quoted(std::string_view text);

}  // namespace app_agent::util
