#pragma once
#include <string_view>

#include "util/result.hpp"

namespace app_agent::util {

// Writes all of `bytes` to `fd`, however many writes it takes, or fails with the system's error
// text.
Result<> write_all(int fd, std::string_view bytes);

}  // namespace app_agent::util
