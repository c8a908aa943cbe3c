#pragma once
#include <string>
#include <string_view>

namespace app_agent::util {

bool valid_utf8(std::string_view text);

// Every byte sequence that is not well-formed UTF-8 becomes U+FFFD, one per maximal bad part.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace app_agent::util
