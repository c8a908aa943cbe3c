#pragma once
// How much of a request the server takes, alone and over all connections.
#include <cstddef>
#include <string_view>

namespace app_agent::server::server {

// Room for long query strings and many cookies. It also keeps every single header field under
// the HTTP library's own limit of 65,533 bytes, past which it throws instead of failing the read.
inline constexpr std::size_t header_limit = 64 * 1024;
static_assert(header_limit - std::string_view("A / HTTP/1.1\r\nX:\r\n\r\n").size() < 65534);
inline constexpr std::size_t body_limit = 64 * 1024;
// Far more than browsers send; each field costs a node beside its text, so a 64 KiB header of
// tiny fields would hold over a megabyte.
inline constexpr std::size_t field_limit = 100;
// A connection's read buffer never holds more than one request's header beyond what is parsed.
inline constexpr std::size_t read_buffer_limit = header_limit + 4096;

// Memory for requests from their first byte until their answer has been written: a small
// request always finds room; larger ones share the budget (with 64 KiB headers, a few hundred of
// them at once).
inline constexpr std::size_t request_memory_budget = 24 * 1024 * 1024;
inline constexpr std::size_t small_request = 8 * 1024;

}  // namespace app_agent::server::server
