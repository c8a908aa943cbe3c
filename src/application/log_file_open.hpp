#pragma once
// Opening the log file, one form for each system: read and appended to, created when missing,
// and refused when what is at its path is not a regular file (a link, a folder, a pipe, a
// device), which a planted name could otherwise make the agent write into.
#include <cstdint>
#include <string>

#include "util/result.hpp"
#include "util/unique_fd.hpp"

namespace app_agent::application {

struct OpenLogFile {
  util::UniqueFd fd;
  std::uintmax_t size;
};

util::Result<OpenLogFile> open_log_file(const std::string& file);

// Empties the file in place, for a log that has grown past its limit.
util::Result<> empty_log_file(const OpenLogFile& log);

}  // namespace app_agent::application
