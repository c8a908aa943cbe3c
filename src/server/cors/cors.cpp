#include "server/cors/cors.hpp"

namespace app_agent::server::cors {

boost::system::result<Cors, CorsError> Cors::guard(
    const std::optional<desktop_state::DesktopState>& desktop,
    std::optional<std::string_view> origin) {
  const std::string_view allowed = desktop && desktop->app_origin
                                       ? std::string_view(*desktop->app_origin)
                                       : desktop_state::default_app_origin;
  if (!origin || origin->empty() || *origin == "null") return CorsError::Invalid;
  if (*origin == allowed) return Cors{};
  return CorsError::Invalid;
}

}  // namespace app_agent::server::cors
