#include "application/app_location.hpp"

#include "identity.hpp"
#include "shell/bundle.hpp"
#include "util/path.hpp"
#include "util/utf8.hpp"

namespace app_agent::application {

util::Result<std::string> compute_app_location(const std::string& executable) {
  const std::string_view name = util::file_name(executable);
  if (name.empty() || name == "." || name == "..") {
    return util::Error{"error while getting executable file name"};
  }
  if (!util::valid_utf8(name)) {
    return util::Error{"error while getting executable file name string"};
  }
  const std::string folder(util::parent(executable));
  if (folder.empty()) return util::Error{"error while getting app location"};

  if (shell::runs_from_bundle(executable, name)) {
    return {util::in_place_value, util::join(folder, "../../..")};
  }
  return {util::in_place_value, folder};
}

util::Result<> refuse_translocated(std::string_view executable) {
  if (executable.find("/AppTranslocation/") == std::string_view::npos) return {};
  // Only a move made in Finder, or the quarantine attribute gone, ends translocation; a copy made
  // with ditto or cp keeps the attribute and is translocated again.
  const std::string app = std::string(identity::product_name) + ".app";
  return util::Error{
      "error while getting app location: the app runs from a read-only copy that macOS made "
      "because it was opened where it was downloaded (" +
      std::string(executable) + "); move " + app +
      " with Finder into a folder of your own, beside the desktop application's data, and open "
      "it from there, or, once you have checked where it came from, remove its quarantine "
      "attribute (xattr -dr com.apple.quarantine <path of " +
      app + ">)"};
}

}  // namespace app_agent::application
