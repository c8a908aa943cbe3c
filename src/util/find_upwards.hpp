#pragma once
#include <filesystem>
#include <optional>

namespace app_agent::util {

// Whether `path` names a regular file, symbolic links followed.
bool names_regular_file(const std::filesystem::path& path);

// `folder / name` for the first of `folder` and its enclosing folders, up to the root, where
// that names a regular file.
std::optional<std::filesystem::path> find_upwards(std::filesystem::path folder,
                                                  const std::filesystem::path& name);

}  // namespace app_agent::util
