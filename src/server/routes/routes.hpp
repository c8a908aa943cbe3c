#pragma once
// The route table: GET (and HEAD) on exact paths, each behind the cross-origin guard.
#include <optional>
#include <string>
#include <string_view>

#include "app_agent.hpp"
#include "server/response/response.hpp"
#include "server/server/stop_signal.hpp"

namespace app_agent::server::routes {

struct RequestContext {
  const ServerState& state;
  std::string_view target;  // as received
  std::string_view query;   // after the first "?", undecoded
  std::optional<std::string_view> origin;
  server::StopSignal& stop;
};

// Where a handler runs. Handlers that wait for a system command, which may take any time, run on
// the pool of that command's kind; the others, like the guard, only read small local files and
// run on the I/O thread.
enum class Runs {
  on_io_thread,
  with_url_opener,
  with_login_items,
  // The login-item query: concurrent requests share one run and its answer.
  with_login_item_query,
};

struct Route {
  std::string_view name;
  std::string_view path;
  // The JSON body of the handler's answer.
  std::string (*answer)(const RequestContext&);
  Runs runs;
};

// The route whose path is exactly `path`, or nothing.
const Route* find_route(std::string_view path);

// The cross-origin guard: nothing when it admits the request, else the catcher's 403 answer.
std::optional<response::Response> guard(const RequestContext& context);

// The handler's answer; blocks while its service does.
response::Response handle(const Route& route, const RequestContext& context);

}  // namespace app_agent::server::routes
