#include "server/routes/routes.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "desktop_state/desktop_state.hpp"
#include "log/log.hpp"
#include "server/command_result.hpp"
#include "server/cors/cors.hpp"
#include "server/routes/origin_form.hpp"
#include "server/routes/query_form.hpp"
#include "server/services/can_open/can_open.hpp"
#include "server/services/disable_autostart/disable_autostart.hpp"
#include "server/services/enable_autostart/enable_autostart.hpp"
#include "server/services/health_check/health_check.hpp"
#include "server/services/open_url/open_url.hpp"
#include "shell/run_blocking.hpp"

namespace app_agent::server::routes {
namespace {

namespace http = boost::beast::http;

using DesktopReading = std::optional<desktop_state::DesktopState>;

// Each handler gets the server's context, the request's query (after the first "?", undecoded)
// and the request's one reading of the desktop state, the guard's: a state file rewritten while
// the request runs cannot give an answer that mixes two versions of it. It writes its answer's
// JSON into the last.

void can_open(const Context&, std::string_view query, const DesktopReading& desktop,
              std::string& json) {
  auto user_id = single_form_field(query, "user_id");
  json =
      services::can_open::CanOpenResult{services::can_open::can_open(desktop, std::move(user_id))}
          .to_json();
}

// After a switch, whether or not it worked, a health check asks afresh: one that joined a query
// begun before the switch would report the state from before it.
void disable_autostart(const Context& context, std::string_view, const DesktopReading&,
                       std::string& json) {
  const bool done = services::disable_autostart::disable_autostart(context.state);
  context.login_item_query.renew();
  json = CommandResult{done}.to_json();
}

void enable_autostart(const Context& context, std::string_view, const DesktopReading&,
                      std::string& json) {
  const bool done = services::enable_autostart::enable_autostart(context.state);
  context.login_item_query.renew();
  json = CommandResult{done}.to_json();
}

void health_check(const Context& context, std::string_view, const DesktopReading&,
                  std::string& json) {
  json = services::health_check::health_check(context.state).to_json();
}

void open_url(const Context& context, std::string_view query, const DesktopReading& desktop,
              std::string& json) {
  const services::open_url::OpenURLOptions options{
      .path = single_form_field(query, "path"),
      .user_id = single_form_field(query, "user_id"),
  };
  json = services::open_url::open_url(context.state, desktop, options).to_json();
}

void shutdown(const Context& context, std::string_view, const DesktopReading&, std::string& json) {
  context.stop();
  json = CommandResult{true}.to_json();
}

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
  // Writes the JSON body of the route's answer into its last argument.
  void (*handler)(const Context&, std::string_view query, const DesktopReading&, std::string& json);
  Runs runs;
};

constexpr std::array<Route, 6> table{{
    {"can_open", "/can-open", can_open, Runs::on_io_thread},
    {"disable_autostart", "/disable-autostart", disable_autostart, Runs::with_login_items},
    {"enable_autostart", "/enable-autostart", enable_autostart, Runs::with_login_items},
    {"health_check", "/health-check", health_check, Runs::with_login_item_query},
    {"open_url", "/open-url", open_url, Runs::with_url_opener},
    {"shutdown", "/shutdown", shutdown, Runs::on_io_thread},
}};

const Route* find_route(std::string_view path) {
  for (const Route& route : table) {
    if (route.path == path) return &route;
  }
  return nullptr;
}

std::optional<std::string_view> origin_of(const Request& request) {
  if (const auto field = request.find(http::field::origin); field != request.end()) {
    return field->value();
  }
  return std::nullopt;
}

// The handler's JSON body, from the thread its route runs on.
boost::asio::awaitable<std::string> run_handler(const Context& context, const Route& route,
                                                std::string_view query,
                                                const DesktopReading& desktop) {
  const auto handle = [&] {
    std::string json;
    route.handler(context, query, desktop, json);
    return json;
  };
  auto& login_items = context.runtime.blocking(shell::CommandKind::login_items);
  switch (route.runs) {
    case Runs::with_url_opener:
      co_return co_await shell::run_blocking(
          context.runtime.blocking(shell::CommandKind::url_opener), handle);
    case Runs::with_login_items:
      co_return co_await shell::run_blocking(login_items, handle);
    case Runs::with_login_item_query:
      co_return co_await context.login_item_query.run(login_items, handle);
    case Runs::on_io_thread:
      break;
  }
  co_return handle();
}

}  // namespace

boost::asio::awaitable<std::uint16_t> dispatch(const Context& context, const Request& request,
                                               std::optional<desktop_state::DesktopState>& reading,
                                               std::string& json) {
  const std::string_view target = origin_form(request.target());
  const auto question = target.find('?');
  const Route* route = find_route(target.substr(0, question));
  const bool get_or_head =
      request.method() == http::verb::get || request.method() == http::verb::head;
  if (route == nullptr || !get_or_head) co_return 404;

  const std::string_view query =
      question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);
  // Read afresh for every request, and once. A reading the system could not make for now is the
  // request's fault, never taken for a missing file (whose defaults the guard would then apply).
  const auto read = [&]() -> util::Result<> {
    const std::string& path = context.state.desktop_state_file;
    const shell::FileCall file_call(path);
    if (file_call.held_elsewhere()) return util::Error{path + " does not answer"};
    return desktop_state::DesktopState::read(path, reading);
  }();
  if (!read) {
    log::write(log::Level::error, log::http, "route {} cannot read the desktop state: {}",
               route->name, read.error().text);
    co_return 500;
  }
  const DesktopReading& desktop = reading;
  try {
    if (!cors::Cors::guard(desktop, origin_of(request))) co_return 403;
    // A handler on this thread is called without a coroutine of its own, which would cost an
    // allocation, and writes into `json` itself; one on a pool, into a string of its own, which
    // is then copied so that `json` keeps its memory.
    if (route->runs == Runs::on_io_thread) {
      route->handler(context, query, desktop, json);
    } else {
      const std::string made = co_await run_handler(context, *route, query, desktop);
      json.assign(made);
    }
    co_return 200;
  } catch (const std::exception& e) {
    log::write(log::Level::error, log::http, "handler {} failed: {}", route->name, e.what());
  }
  co_return 500;
}

}  // namespace app_agent::server::routes
