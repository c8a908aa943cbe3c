#pragma once
// A request target in the form routes and answers use: the path and the query. A server must
// also take the absolute form ("http://127.0.0.1:42950/can-open?..."), which proxies send: its
// scheme and authority are dropped. Any other target is already in that form, or in none.
#include <string_view>

#include "util/ascii.hpp"

namespace app_agent::server::routes {

constexpr std::string_view origin_form(std::string_view target) {
  std::size_t authority = 0;
  if (util::starts_with_ignoring_ascii_case(target, "http://")) {
    authority = 7;
  } else if (util::starts_with_ignoring_ascii_case(target, "https://")) {
    authority = 8;
  } else {
    return target;
  }
  const std::size_t path = target.find_first_of("/?#", authority);
  // An empty path is the root's; no route has the root, so its query does not matter.
  if (path == std::string_view::npos || target[path] != '/') return "/";
  return target.substr(path);
}

}  // namespace app_agent::server::routes
