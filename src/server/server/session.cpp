#include "server/server/session.hpp"

#include <array>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <iterator>
#include <string_view>

#include "server/cors/cors.hpp"
#include "server/server/default_catcher.hpp"

namespace app_agent::server::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// Room for long query strings and many cookies. It also keeps every single header field under
// the HTTP library's own limit of 65,533 bytes, past which it throws instead of failing the read.
constexpr std::size_t header_limit = 64 * 1024;
constexpr std::size_t shortest_field_framing =
    std::string_view("A / HTTP/1.1\r\nX:\r\n\r\n").size();
static_assert(header_limit - shortest_field_framing < 65534);
constexpr std::size_t body_limit = 64 * 1024;
// Far more than browsers send; each field costs a node beside its text, so a 64 KiB header of
// tiny fields would hold over a megabyte.
constexpr std::size_t field_limit = 100;
// The HTTP library's node for one field beside its name and value, with the allocator's own
// header (measured: 80 bytes for an empty field).
constexpr std::size_t field_overhead = 80;
// After an error answer, what the client still sends is read and dropped for a while before the
// connection closes: closing with unread input would reset it, and the client might lose the
// answer.
constexpr auto linger_time = std::chrono::seconds(1);
constexpr std::size_t linger_limit = 1024 * 1024;
// A connection's read buffer never holds more than one request's header beyond what is parsed.
constexpr std::size_t buffer_limit = header_limit + 4096;

// A request the server cannot take as a request at all, answered with target "/"; nothing when
// the failure is the connection's own (closed, timed out, cut).
std::optional<std::uint16_t> status_for_read_error(const boost::system::error_code& error) {
  if (error.category() != http::make_error_code(http::error::bad_target).category()) {
    return std::nullopt;
  }
  if (error == http::error::end_of_stream || error == http::error::partial_message) {
    return std::nullopt;
  }
  if (error == http::error::header_limit || error == http::error::buffer_overflow) return 431;
  if (error == http::error::body_limit) return 413;
  return 400;
}

// The memory a parsed header holds; `error` is header_limit when it has too many fields.
std::size_t header_memory(const routes::Request& request, boost::system::error_code& error) {
  std::size_t fields = 0;
  std::size_t bytes = request.method_string().size() + request.target().size();
  for (const auto& field : request) {
    ++fields;
    bytes += field_overhead + field.name_string().size() + field.value().size();
  }
  if (fields > field_limit) error = http::error::header_limit;
  return bytes;
}

// What the HTTP library lets pass but HTTP/1.1 forbids. One Host, and none only in HTTP/1.0.
// A body's only transfer coding is chunked, in one field: the library reads any other coding
// as no body, so the body would be read as further requests; a Content-Length beside it is
// already refused by the library, and HTTP/1.0 knows no transfer coding at all.
boost::system::error_code framing_error(const routes::Request& request) {
  const std::size_t hosts = request.count(http::field::host);
  if (hosts > 1 || (hosts == 0 && request.version() >= 11)) return http::error::bad_field;
  const auto [first, end] = request.equal_range(http::field::transfer_encoding);
  if (first == end) return {};
  if (request.version() < 11 || std::next(first) != end ||
      !beast::iequals(first->value(), "chunked")) {
    return http::error::bad_transfer_encoding;
  }
  return {};
}

}  // namespace

void Session::tell_to_close() {
  closing_ = true;
  boost::system::error_code ignored;
  if (waiting_for_request_) socket_.cancel(ignored);
}

void Session::cut() {
  closing_ = true;
  boost::system::error_code ignored;
  socket_.shutdown(asio::socket_base::shutdown_both, ignored);
  socket_.close(ignored);
  deadline_.stop();
}

asio::awaitable<response::Response> Session::answer(const routes::Context& routes,
                                                    const routes::Request& request) {
  // A method the HTTP library does not know is a request it cannot read.
  if (request.method() == http::verb::unknown) co_return default_catcher(400, "/");
  routes::Answer routed = co_await routes::dispatch(routes, request);
  if (routed.status != 200) co_return default_catcher(routed.status, request.target());
  co_return response::json_response(std::move(routed.json));
}

asio::awaitable<std::size_t> Session::read_request(beast::flat_buffer& buffer,
                                                   http::request_parser<http::string_body>& parser,
                                                   RequestMemory::Share& memory,
                                                   boost::system::error_code& error) {
  // Read by hand rather than with the HTTP library's read, which returns only once the whole
  // header has arrived: the memory a connection holds is checked after every read.
  error = {};
  std::size_t header_bytes = 0;
  for (;;) {
    std::size_t parsed = 0;
    if (buffer.size() > 0) {
      parsed = parser.put(buffer.data(), error);
      buffer.consume(parsed);
      if (error == http::error::need_more) error = {};
      // The library parses a header in one go once all of it has arrived.
      if (!error && parser.is_header_done() && header_bytes == 0) {
        header_bytes = header_memory(parser.get(), error);
        if (!error) error = framing_error(parser.get());
      }
      if (error) co_return 0;
    }
    // The parsed request counts too: it is held until its answer has been written.
    const std::size_t request_bytes = header_bytes + parser.get().body().capacity();
    if (!memory.resize(buffer.capacity() + request_bytes)) {
      const bool with_body =
          parser.is_header_done() && (parser.chunked() || parser.content_length().value_or(0) > 0);
      error = with_body ? http::error::body_limit : http::error::header_limit;
      co_return 0;
    }
    if (parser.is_done()) co_return request_bytes;
    // What is already here may hold more of the request.
    if (parsed > 0 && buffer.size() > 0) continue;

    const std::size_t room = beast::read_size(buffer, 65536);
    if (room == 0) {
      error = http::error::buffer_overflow;
      co_return 0;
    }
    const std::size_t received = co_await socket_.async_read_some(
        buffer.prepare(room), asio::redirect_error(asio::use_awaitable, error));
    buffer.commit(received);
    if (error == asio::error::eof) {
      // A close between requests is the client's ordinary end; within one, a cut request.
      if (!parser.got_some()) {
        error = http::error::end_of_stream;
        co_return 0;
      }
      error = {};
      parser.put_eof(error);
      co_return 0;
    }
    if (error) co_return 0;
  }
}

asio::awaitable<void> Session::run(const routes::Context& routes, RequestMemory& request_memory) {
  beast::flat_buffer buffer(buffer_limit);
  RequestMemory::Share memory(request_memory);
  std::string wire;
  boost::system::error_code error;
  bool request_left_unread = false;
  while (!closing_) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(header_limit);
    parser.body_limit(body_limit);
    deadline_.expire_after(keep_alive);
    waiting_for_request_ = true;
    const std::size_t request_bytes = co_await read_request(buffer, parser, memory, error);
    waiting_for_request_ = false;
    // What a large request needed is not kept for the next one.
    if (buffer.capacity() > 2 * buffer.size() + 4096) buffer.shrink_to_fit();
    memory.resize(buffer.capacity() + request_bytes);
    // Handlers may take as long as their commands do.
    deadline_.expire_never();

    response::Response response;
    bool keep_alive_wanted = false;
    unsigned version = 11;
    bool head = false;
    if (error) {
      const auto status = status_for_read_error(error);
      if (!status || closing_) break;
      response = default_catcher(*status, "/");
      request_left_unread = true;
    } else {
      const auto& request = parser.get();
      response = co_await answer(routes, request);
      keep_alive_wanted = request.keep_alive();
      version = request.version();
      head = request.method() == http::verb::head;
    }
    response::add_standard_headers(response);
    cors::Cors::on_response(response);
    response.version(version);
    response.keep_alive(keep_alive_wanted && !closing_);
    const bool keep_going = response.keep_alive();

    response::serialize(response, !head, wire);
    deadline_.expire_after(keep_alive);
    co_await asio::async_write(socket_, asio::buffer(wire),
                               asio::redirect_error(asio::use_awaitable, error));
    if (error || !keep_going) break;
  }
  socket_.shutdown(asio::socket_base::shutdown_send, error);
  if (request_left_unread && !error) co_await discard_input();
  deadline_.stop();
  socket_.close(error);
}

asio::awaitable<void> Session::discard_input() {
  deadline_.expire_after(linger_time);
  std::array<char, 4096> discarded;
  boost::system::error_code error;
  for (std::size_t total = 0; total < linger_limit && !error;) {
    total += co_await socket_.async_read_some(asio::buffer(discarded),
                                              asio::redirect_error(asio::use_awaitable, error));
  }
}

}  // namespace app_agent::server::server
