#include "server/server/default_catcher.hpp"

#include <fmt/format.h>

#include "server/response/reason_phrase.hpp"

namespace app_agent::server::server {
namespace {

// Put together by hand: formatting it cost five times as much, on every 403 and 404.
template <class Text>
void write_catcher_body(Text& body, std::uint16_t status, std::string_view target) {
  // Not std::to_chars: libc++ offers it from macOS 10.15 on only.
  const fmt::format_int code(status);
  const std::string_view reason = response::reason_phrase(status);
  body.reserve(code.size() + reason.size() + target.size() + 4);
  body.append(code.data(), code.size());
  body += ' ';
  body += reason;
  body += " (";
  body += target;
  body += ')';
}

}  // namespace

std::string catcher_body(std::uint16_t status, std::string_view target) {
  std::string body;
  write_catcher_body(body, status, target);
  return body;
}

response::Response default_catcher(std::uint16_t status, std::string_view target,
                                   util::ArenaAllocator<char> arena) {
  response::Response response{static_cast<boost::beast::http::status>(status), 11,
                              response::Body::value_type(arena), arena};
  write_catcher_body(response.body(), status, target);
  response::describe_body(response, "text/plain; charset=utf-8");
  return response;
}

}  // namespace app_agent::server::server
