#include "server/server/default_catcher.hpp"

#include "server/response/reason_phrase.hpp"

namespace app_agent::server::server {

// Put together by hand: formatting it cost five times as much, on every 403 and 404.
std::string catcher_body(std::uint16_t status, std::string_view target) {
  const std::string code = std::to_string(status);
  const std::string_view reason = response::reason_phrase(status);
  std::string body;
  body.reserve(code.size() + reason.size() + target.size() + 4);
  body += code;
  body += ' ';
  body += reason;
  body += " (";
  body += target;
  body += ')';
  return body;
}

response::Response default_catcher(std::uint16_t status, std::string_view target,
                                   util::ArenaAllocator<char> arena) {
  response::Response response{static_cast<boost::beast::http::status>(status), 11,
                              catcher_body(status, target), arena};
  response.set(boost::beast::http::field::content_type, "text/plain; charset=utf-8");
  response.prepare_payload();
  return response;
}

}  // namespace app_agent::server::server
