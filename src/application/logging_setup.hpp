#pragma once
// Opens the log folder and file and installs the process-wide logger.
#include <cstdint>
#include <string>
#include <string_view>

#include "log/log.hpp"
#include "util/result.hpp"

namespace app_agent::application {

// An older log larger than this is emptied at start-up.
inline constexpr std::uintmax_t log_size_limit = 40000;

// Succeeds once the logger is installed.
util::Result<> set_up_logging(const std::string& folder, log::Level threshold,
                              std::string_view product_name);

}  // namespace app_agent::application
