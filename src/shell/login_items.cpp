#include "shell/login_items.hpp"

#include "shell/bundle.hpp"
#include "util/path.hpp"

namespace app_agent::shell {

util::Result<std::string> login_item_app_path(std::string_view executable,
                                              std::string_view product_name) {
  std::string_view path = executable;
  if (runs_from_bundle(executable, product_name)) {
    // The bundle three levels up; taken lexically, since "<file>/.." does not resolve.
    path = util::parent(util::parent(util::parent(path)));
  }
  auto canonical = util::canonical(std::string(path));
  if (!canonical) {
    return util::Error{"cannot resolve " + std::string(path) + ": " + canonical.error().text};
  }
  return canonical;
}

}  // namespace app_agent::shell
