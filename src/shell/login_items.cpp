#include "shell/login_items.hpp"

#include "shell/bundle.hpp"
#include "util/file_status.hpp"
#include "util/path.hpp"

namespace app_agent::shell {

util::Result<> check_app_path(const std::string& app_path) {
  if (!util::file_status(app_path).exists) return util::Error{"app path does not exist"};
  if (!util::is_absolute(app_path)) return util::Error{"app path is not absolute path"};
  return {};
}

util::Result<std::string> login_item_app_path(std::string_view executable,
                                              std::string_view product_name) {
  std::string_view path = executable;
  if (runs_from_bundle(executable, product_name)) {
    // The bundle three levels up; taken lexically, since "<file>/.." does not resolve.
    path = util::parent(util::parent(util::parent(path)));
  }
  return util::canonical(std::string(path));
}

}  // namespace app_agent::shell
