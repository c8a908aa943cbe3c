#pragma once
// UTF-8 inside the agent, UTF-16 at Windows's wide calls.
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace app_agent::util {

// Fails for text that is not UTF-8: a path with a replacement character would name another file.
Result<std::wstring> widen(std::string_view utf8);

// Unpaired surrogates (which Windows allows in names) become U+FFFD.
std::string narrow(std::wstring_view utf16);

}  // namespace app_agent::util
