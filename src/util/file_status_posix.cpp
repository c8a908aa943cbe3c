#include <sys/stat.h>

#include "util/file_status.hpp"

namespace app_agent::util {

FileStatus file_status(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return {};
  return {.exists = true,
          .regular_file = S_ISREG(status.st_mode),
          .executable = (status.st_mode & 0111) != 0};
}

}  // namespace app_agent::util
