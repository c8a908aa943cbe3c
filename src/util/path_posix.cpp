// The path operations that ask the file system, on POSIX.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "util/path.hpp"
#include "util/system_error.hpp"

namespace app_agent::util {

Result<std::string> canonical(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
  if (!resolved) {
    const int error = errno;
    return system_error(error, "cannot resolve " + path);
  }
  return {in_place_value, resolved.get()};
}

Result<> create_folders(const std::string& path) {
  // Each folder from the top down; one that exists already makes mkdir fail with EEXIST, and
  // a file in the way shows as ENOTDIR one step further down, or in the final check.
  for (auto end = path.find_first_not_of('/'); end != std::string::npos;
       end = path.find_first_not_of('/', end)) {
    end = path.find('/', end);
    const std::string folder = path.substr(0, end);
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return system_error();
    if (end == std::string::npos) break;
  }
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return system_error();
  if (!S_ISDIR(status.st_mode)) return system_error(ENOTDIR);
  return {};
}

Result<std::string> working_folder() {
  std::string buffer(PATH_MAX, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return system_error();
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  return {in_place_value, std::move(buffer)};
}

}  // namespace app_agent::util
