#include "application/app_location.hpp"

#include "shell/bundle.hpp"
#include "util/utf8.hpp"

namespace app_agent::application {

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

  if (shell::runs_from_bundle(executable, name)) return folder / ".." / ".." / "..";
  return folder;
}

}  // namespace app_agent::application
