#include "shell/bundle.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace app_agent::shell {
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

bool runs_from_bundle(const std::filesystem::path& executable, std::string_view name) {
  const std::string file(name);
  const auto whole = components(executable);
  const auto tail = components(std::filesystem::path(file + ".app") / "Contents" / "MacOS" / file);
  if (tail.size() > whole.size()) return false;
  return std::equal(tail.rbegin(), tail.rend(), whole.rbegin());
}

}  // namespace app_agent::shell
