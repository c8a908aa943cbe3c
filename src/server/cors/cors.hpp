#pragma once
// Admits to the endpoints only requests from the web application's origin, and makes every
// answer readable by that page.
#include <boost/system/result.hpp>
#include <optional>
#include <string_view>

#include "app_agent.hpp"
#include "server/response/response.hpp"

namespace app_agent::server::cors {

enum class CorsError { Invalid };

struct Cors {
  // Reads the allowed origin afresh from the desktop state; rejects a missing or different
  // `Origin` (compared as text).
  static boost::system::result<Cors, CorsError> guard(const ServerState& state,
                                                      std::optional<std::string_view> origin);

  // Sets `Access-Control-Allow-Origin: *` and `Vary: Origin`, replacing any earlier values.
  static void on_response(response::Response& response);
};

}  // namespace app_agent::server::cors
