#include "util/path.hpp"

namespace app_agent::util {
namespace {

#ifdef _WIN32
constexpr std::string_view separators = "/\\";
constexpr char preferred_separator = '\\';
#else
constexpr std::string_view separators = "/";
constexpr char preferred_separator = '/';
#endif

bool is_separator(char c) {
  return separators.find(c) != std::string_view::npos;
}

#ifdef _WIN32
bool is_drive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}
#endif

// How much of the path is its root: "/" on POSIX. On Windows: `C:\` or `C:` alone (relative to
// that drive's folder); `\\server\share\` or `\\?\C:\` (a UNC or device path up to and including
// its share); or `\` alone (the current drive's root).
std::size_t root_length(std::string_view path) {
#ifdef _WIN32
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    // Two components, the server (or "?" and the drive) and the share.
    std::size_t root = 2;
    for (int component = 0; component < 2 && root < path.size(); ++component) {
      const auto end = path.find_first_of(separators, root);
      root = end == std::string_view::npos ? path.size() : end + 1;
    }
    return root;
  }
  std::size_t root = is_drive(path) ? 2 : 0;
  if (root < path.size() && is_separator(path[root])) ++root;
  return root;
#else
  return path.starts_with('/') ? 1 : 0;
#endif
}

std::size_t last_separator(std::string_view path) {
  return path.find_last_of(separators);
}

}  // namespace

std::string join(std::string_view base, std::string_view part) {
  if (is_absolute(part)) return std::string(part);
  std::string joined(base);
  if (!joined.empty() && !is_separator(joined.back())) joined += preferred_separator;
  joined += part;
  return joined;
}

std::string_view file_name(std::string_view path) {
  const auto root = root_length(path);
  const auto separator = last_separator(path);
  if (separator == std::string_view::npos || separator < root) return path.substr(root);
  return path.substr(separator + 1);
}

std::string_view parent(std::string_view path) {
  if (!has_relative_part(path)) return path;
  const auto root = root_length(path);
  const auto separator = last_separator(path);
  if (separator == std::string_view::npos || separator < root) return path.substr(0, root);
  const auto last_kept = path.find_last_not_of(separators, separator);
  if (last_kept == std::string_view::npos || last_kept < root) return path.substr(0, root);
  return path.substr(0, last_kept + 1);
}

bool is_absolute(std::string_view path) {
#ifdef _WIN32
  // A UNC or device path, or a drive and a separator; `C:x` and `\x` still depend on the
  // current drive's folder or the current drive.
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) return true;
  return is_drive(path) && path.size() >= 3 && is_separator(path[2]);
#else
  return path.starts_with('/');
#endif
}

std::string_view root(std::string_view path) {
  return path.substr(0, root_length(path));
}

bool has_relative_part(std::string_view path) {
  return path.find_first_not_of(separators, root_length(path)) != std::string_view::npos;
}

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const auto separator = path.find_first_of(separators);
    if (separator != 0) parts.push_back(path.substr(0, separator));
    if (separator == std::string_view::npos) break;
    path.remove_prefix(separator + 1);
  }
  return parts;
}

}  // namespace app_agent::util
