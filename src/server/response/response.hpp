#pragma once
// The answer every request gets: its type, its standard headers and its form on the wire.
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string>
#include <string_view>

namespace app_agent::server::response {

using Response = boost::beast::http::response<boost::beast::http::string_body>;

// Status 200, "application/json", the compact body.
Response json_response(std::string body);

// Adds `Server` (the product name) and the security headers where missing, and the HTTP layer's
// `Date`.
void add_standard_headers(Response& response);

// The response as it goes on the wire, into `out`: the status line, the headers in their order,
// and the body unless the request was a HEAD.
void serialize(const Response& response, bool with_body, std::string& out);

// "Tue, 15 Dec 2026 02:45:06 GMT" for the current second.
std::string http_date();

}  // namespace app_agent::server::response
