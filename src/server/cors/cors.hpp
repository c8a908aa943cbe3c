#pragma once
// Admits to the endpoints only requests from the web application's origin. (Every answer is made
// readable by that page where it is written: see response::serialize.)
#include <boost/system/result.hpp>
#include <optional>
#include <string_view>

#include "desktop_state/desktop_state.hpp"

namespace app_agent::server::cors {

enum class CorsError { Invalid };

struct Cors {
  // Admits `origin` when it equals, as text, the allowed origin: the `appOrigin` of `desktop`
  // (the request's reading of the desktop state), else the default. An opaque origin ("null",
  // sent by sandboxed frames and file and data pages of any site) or an empty one is never the
  // web application's, whatever the state says.
  static boost::system::result<Cors, CorsError> guard(
      const std::optional<desktop_state::DesktopState>& desktop,
      std::optional<std::string_view> origin);
};

}  // namespace app_agent::server::cors
