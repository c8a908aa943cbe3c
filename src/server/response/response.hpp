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
