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
  // Whether the handler waits for a system command, which may take any time; such routes run
  // their handler on the pool for blocking work. The guard and the other handlers only read
  // small local files.
  bool runs_commands;
};

// The route whose path is exactly `path`, or nothing.
const Route* find_route(std::string_view path);

// The cross-origin guard: nothing when it admits the request, else the catcher's 403 answer.
std::optional<server::Response> guard(const RequestContext& context);

// The handler's answer; blocks while its service does.
server::Response handle(const Route& route, const RequestContext& context);

}  // namespace app_agent::server::routes
