#include "application/app_location.hpp"

#include <vector>

#include "util/utf8.hpp"

namespace app_agent::application {
namespace {

std::vector<std::filesystem::path> components(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> parts;
  for (const auto& part : path) {
    // A trailing separator yields an empty component, which a component walk does not see.
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

}  // namespace

bool ends_with_components(const std::filesystem::path& path, const std::filesystem::path& suffix) {
  const auto whole = components(path);
  const auto tail = components(suffix);
  if (tail.size() > whole.size()) return false;
  return std::equal(tail.rbegin(), tail.rend(), whole.rbegin());
}

std::variant<std::filesystem::path, StartupError> compute_app_location(
    const std::filesystem::path& executable) {
  const std::filesystem::path file_name = executable.filename();
  if (file_name.empty() || file_name == "." || file_name == "..") {
    return StartupError{"error while getting executable file name", ""};
  }
  const std::string name = file_name.string();
  if (!util::valid_utf8(name))
    return StartupError{"error while getting executable file name string", ""};
  const std::filesystem::path folder = executable.parent_path();
  if (folder.empty()) return StartupError{"error while getting app location", ""};

  const std::filesystem::path bundle_tail =
      std::filesystem::path(name + ".app") / "Contents" / "MacOS" / name;
  if (ends_with_components(executable, bundle_tail)) return folder / ".." / ".." / "..";
  return folder;
}

}  // namespace app_agent::application
