#pragma once
// The route table: GET (and HEAD) on exact paths, each behind the cross-origin guard.
#include <optional>
#include <string>
#include <string_view>

#include "app_agent.hpp"
#include "server/server/response.hpp"
#include "server/server/stop_signal.hpp"

namespace app_agent::server::routes {

struct RequestContext {
  const ServerState& state;
  std::string_view target;  // as received
  std::string_view query;   // after the first "?", undecoded
  std::optional<std::string_view> origin;
  server::StopSignal& stop;
};

struct Route {
  std::string_view name;
  std::string_view path;
  // The JSON body of the handler's answer.
  std::string (*answer)(const RequestContext&);
};

// The route whose path is exactly `path`, or nothing.
const Route* find_route(std::string_view path);

// The guard, then the handler; blocks while the handler's service does.
server::Response handle(const Route& route, const RequestContext& context);

}  // namespace app_agent::server::routes
