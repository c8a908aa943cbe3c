#pragma once
// Text inside a double-quoted literal, AppleScript's or a log line's.
#include <string>
#include <string_view>

namespace app_agent::util {

// `\` and `"` preceded by a backslash, so the text cannot end its literal early.
std::string backslash_escaped(std::string_view text);

// The text in double quotes, backslash-escaped. Control characters stay as they are: the log
// escapes them in every line it writes.
std::string quoted(std::string_view text);

}  // namespace app_agent::util
