#pragma once
// The answer every request gets: its type, its standard headers and its form on the wire.
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string>
#include <string_view>

#include "util/arena.hpp"

namespace app_agent::server::response {

// Header fields and body held in a connection's arena, when given one: an answer's parts then cost
// no allocation each.
using Fields = boost::beast::http::basic_fields<util::ArenaAllocator<char>>;
using Body =
    boost::beast::http::basic_string_body<char, std::char_traits<char>, util::ArenaAllocator<char>>;
using Response = boost::beast::http::response<Body, Fields>;

// Status 200, "application/json", the compact body; its fields and body in `arena` when given.
Response json_response(std::string_view body, util::ArenaAllocator<char> arena = {});

// Gives a new answer, its body in place, the Content-Type `type` and the body's Content-Length:
// inserted, as neither is there yet, without the search that setting a field makes.
void describe_body(Response& response, std::string_view type);

// The response as it goes on the wire, into `out`: the status line; the response's own headers in
// their order; `Server` (the product name) and the security headers where it has none of its own;
// the HTTP layer's `Date`; `Access-Control-Allow-Origin: *` and `Vary: Origin`, in place of any
// of its own, so that the web application's page can read every answer; its `Connection`; and the
// body unless the request was a HEAD. The standard headers are written here rather than set on
// the response: each field set costs an allocation and a search.
void serialize(const Response& response, bool with_body, std::string& out);

// "Tue, 15 Dec 2026 02:45:06 GMT" for the current second; valid on the calling thread until its
// next call.
const std::string& http_date();

}  // namespace app_agent::server::response
