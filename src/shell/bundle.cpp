#include "shell/bundle.hpp"

#include "util/path.hpp"

namespace app_agent::shell {
namespace {

bool names_bundle_of(std::string_view bundle, std::string_view name) {
  constexpr std::string_view suffix = ".app";
  if (!bundle.ends_with(suffix)) return false;
  bundle.remove_suffix(suffix.size());
  if (!bundle.starts_with(name)) return false;
  bundle.remove_prefix(name.size());
  return bundle.empty() || (bundle.size() > 1 && bundle.front() == ' ');
}

}  // namespace

bool runs_from_bundle(std::string_view executable, std::string_view name) {
  const auto whole = util::components(executable);
  if (whole.size() < 4) return false;
  const auto tail = whole.end() - 4;
  return names_bundle_of(tail[0], name) && tail[1] == "Contents" && tail[2] == "MacOS" &&
         tail[3] == name;
}

}  // namespace app_agent::shell
