#pragma once
// What is at a path, as one status query that follows symbolic links.
#include <string>

namespace app_agent::util {

struct FileStatus {
  bool exists = false;
  bool regular_file = false;
  bool executable = false;  // any of the three execute bits
};

// Nothing there (or a status that cannot be had) gives the default: `exists` false.
FileStatus file_status(const std::string& path);

}  // namespace app_agent::util
