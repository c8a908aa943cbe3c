#include "shell/bundle.hpp"

#include <algorithm>
#include <string>

#include "util/path.hpp"

namespace app_agent::shell {

bool runs_from_bundle(std::string_view executable, std::string_view name) {
  const std::string bundle = std::string(name) + ".app";
  const std::string_view tail[] = {bundle, "Contents", "MacOS", name};
  const auto whole = util::components(executable);
  if (std::size(tail) > whole.size()) return false;
  return std::equal(std::rbegin(tail), std::rend(tail), whole.rbegin());
}

}  // namespace app_agent::shell
