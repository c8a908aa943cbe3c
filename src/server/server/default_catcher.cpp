#include "server/server/default_catcher.hpp"

#include <fmt/format.h>

#include "server/response/reason_phrase.hpp"

namespace app_agent::server::server {

std::string catcher_body(std::uint16_t status, std::string_view target) {
  return fmt::format("{} {} ({})", status, response::reason_phrase(status), target);
}

response::Response default_catcher(std::uint16_t status, std::string_view target) {
  response::Response response{static_cast<boost::beast::http::status>(status), 11};
  response.set(boost::beast::http::field::content_type, "text/plain; charset=utf-8");
  response.body() = catcher_body(status, target);
  response.prepare_payload();
  return response;
}

}  // namespace app_agent::server::server
