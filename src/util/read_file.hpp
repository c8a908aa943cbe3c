#pragma once
#include <string>

#include "util/result.hpp"

namespace app_agent::util {

// The whole content of a regular file, read afresh, or the system's error text. Stops at the
// first short read, which for a regular file is its end.
Result<std::string> read_file(const std::string& path);

}  // namespace app_agent::util
