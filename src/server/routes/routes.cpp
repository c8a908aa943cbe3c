#include "server/routes/routes.hpp"

#include <array>

#include "server/command_result.hpp"
#include "server/cors/cors.hpp"
#include "server/routes/query_form.hpp"
#include "server/server/default_catcher.hpp"
#include "server/services/can_open/can_open.hpp"
#include "server/services/disable_autostart/disable_autostart.hpp"
#include "server/services/enable_autostart/enable_autostart.hpp"
#include "server/services/health_check/health_check.hpp"
#include "server/services/open_url/open_url.hpp"

namespace app_agent::server::routes {
namespace {

std::string can_open(const RequestContext& context) {
  auto user_id = single_form_field(context.query, "user_id");
  return services::can_open::CanOpenResult{
      services::can_open::can_open(context.state, std::move(user_id))}
      .to_json();
}

std::string disable_autostart(const RequestContext& context) {
  return CommandResult{services::disable_autostart::disable_autostart(context.state)}.to_json();
}

std::string enable_autostart(const RequestContext& context) {
  return CommandResult{services::enable_autostart::enable_autostart(context.state)}.to_json();
}

std::string health_check(const RequestContext& context) {
  return services::health_check::health_check(context.state).to_json();
}

std::string open_url(const RequestContext& context) {
  const services::open_url::OpenURLOptions options{
      .path = single_form_field(context.query, "path"),
      .user_id = single_form_field(context.query, "user_id"),
  };
  return services::open_url::open_url(context.state, options).to_json();
}

std::string shutdown(const RequestContext& context) {
  context.stop.trip();
  return CommandResult{true}.to_json();
}

constexpr std::array<Route, 6> table{{
    {"can_open", "/can-open", can_open, Runs::on_io_thread},
    {"disable_autostart", "/disable-autostart", disable_autostart, Runs::with_login_items},
    {"enable_autostart", "/enable-autostart", enable_autostart, Runs::with_login_items},
    {"health_check", "/health-check", health_check, Runs::with_login_item_query},
    {"open_url", "/open-url", open_url, Runs::with_url_opener},
    {"shutdown", "/shutdown", shutdown, Runs::on_io_thread},
}};

}  // namespace

const Route* find_route(std::string_view path) {
  for (const Route& route : table) {
    if (route.path == path) return &route;
  }
  return nullptr;
}

std::optional<response::Response> guard(const RequestContext& context) {
  if (std::holds_alternative<cors::CorsError>(cors::Cors::guard(context.state, context.origin))) {
    return server::default_catcher(403, context.target);
  }
  return std::nullopt;
}

response::Response handle(const Route& route, const RequestContext& context) {
  return response::json_response(route.answer(context));
}

}  // namespace app_agent::server::routes
