#include <sys/stat.h>

#include "util/file_status.hpp"
#include "util/wide.hpp"

namespace app_agent::util {

FileStatus file_status(const std::string& path) {
  // The C runtime's status call follows links too, and counts a program by its extension.
  const auto wide = widen(path);
  struct _stat64 status {};
  if (!wide || ::_wstat64(wide->c_str(), &status) != 0) return {};
  return {.exists = true,
          .regular_file = (status.st_mode & _S_IFMT) == _S_IFREG,
          .executable = (status.st_mode & _S_IEXEC) != 0};
}

}  // namespace app_agent::util
