#pragma once
// Paths as plain UTF-8 text, with the few operations the agent needs. On Windows both `/` and
// `\` separate, and a root may be a drive's, a share's or a device's. Lexical
// operations never touch the file system; the others fail with the system's error text.
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace app_agent::util {

// `part` after `base` with one separator between them. An absolute `part` replaces `base`;
// an empty `base` gives `part` unchanged.
std::string join(std::string_view base, std::string_view part);

template <class... Parts>
std::string join(std::string_view base, std::string_view part, Parts... more) {
  return join(join(base, part), more...);
}

// What follows the last "/": empty for a path that ends with "/".
std::string_view file_name(std::string_view path);

// The path without its last component and the separators before it. The root stays "/", and
// a path without any "/" gives "".
std::string_view parent(std::string_view path);

bool is_absolute(std::string_view path);

// The path's root, separator included: "/" for an absolute path on POSIX; on Windows also
// `C:\`, `C:` (that drive's working folder), `\\server\share\` and `\\?\C:\`. Empty for a path
// relative to the working folder.
std::string_view root(std::string_view path);

// Whether there is more to the path than a root: false for "" and "/".
bool has_relative_part(std::string_view path);

// The components between separators, empty ones dropped: "/a//b/" gives "a" and "b".
std::vector<std::string_view> components(std::string_view path);

// The absolute path with symbolic links, "." and ".." resolved; the path must exist.
Result<std::string> canonical(const std::string& path);

// Creates the folder and every missing folder above it; a folder that exists already is fine.
Result<> create_folders(const std::string& path);

// The process's working folder.
Result<std::string> working_folder();

}  // namespace app_agent::util
