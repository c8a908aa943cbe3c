#include "server/server/session.hpp"

#include <array>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <iterator>
#include <optional>
#include <tuple>

#include "server/routes/origin_form.hpp"
#include "server/server/default_catcher.hpp"

namespace app_agent::server::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

namespace {

// The HTTP library's node for one field beside its name and value, with the allocator's own
// header (measured: 80 bytes for an empty field).
constexpr std::size_t field_overhead = 80;
// After an error answer, what the client still sends is read and dropped for a while before the
// connection closes: closing with unread input would reset it, and the client might lose the
// answer.
constexpr auto linger_time = std::chrono::seconds(1);
constexpr std::size_t linger_limit = 1024 * 1024;
// Room for a browser's request header and the answer's own fields; a larger header takes the rest
// from the heap.
constexpr std::size_t arena_block = 4096;

// A request the server cannot take as a request at all, answered with target "/"; nothing when
// the failure is the connection's own (closed, timed out, cut).
std::optional<std::uint16_t> status_for_read_error(const error_code& error) {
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

// The memory a parsed header holds.
std::size_t header_memory(const routes::Request& request) {
  std::size_t bytes = request.method_string().size() + request.target().size();
  for (const auto& field : request) {
    bytes += field_overhead + field.name_string().size() + field.value().size();
  }
  return bytes;
}

// What the HTTP library lets pass but this server refuses: more fields than it takes, and what
// HTTP/1.1 forbids. One Host, and none only in HTTP/1.0. A body's only transfer coding is
// chunked, in one field: the library reads any other coding as no body, so the body would be
// read as further requests; a Content-Length beside it is already refused by the library, and
// HTTP/1.0 knows no transfer coding at all.
error_code header_error(const routes::Request& request) {
  if (static_cast<std::size_t>(std::distance(request.begin(), request.end())) > field_limit) {
    return http::error::header_limit;
  }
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

// A request that outgrows its connection's share is too large: its body when it has one, else
// its header.
template <class Parser>
error_code too_large(const Parser& parser) {
  const bool with_body =
      parser.is_header_done() && (parser.chunked() || parser.content_length().value_or(0) > 0);
  return with_body ? http::error::body_limit : http::error::header_limit;
}

// What a request came to, as the answer the client gets.
response::Response answer_of(std::uint16_t status, std::string_view json, std::string_view target,
                             util::ArenaAllocator<char> arena) {
  if (status != 200) return default_catcher(status, target, arena);
  return response::json_response(json, arena);
}

}  // namespace

Session::Incoming::Incoming(util::Arena& arena)
    : parser(std::piecewise_construct, std::make_tuple(),
             std::make_tuple(util::ArenaAllocator<char>(arena))) {
  parser.header_limit(header_limit);
  parser.body_limit(body_limit);
}

// The parsed request is held until its answer has been written.
std::size_t Session::Incoming::bytes() const {
  return header_bytes + parser.get().body().capacity();
}

Session::Session(ConnectionSocket socket)
    : arena_(arena_block),
      socket_(std::move(socket)),
      deadline_(socket_),
      buffer_(read_buffer_limit) {
  error_code ignored;
  socket_.non_blocking(true, ignored);
}

void Session::tell_to_close() {
  closing_ = true;
  error_code ignored;
  if (waiting_for_request_) socket_.cancel(ignored);
}

void Session::cut() {
  closing_ = true;
  error_code ignored;
  socket_.shutdown(asio::socket_base::shutdown_both, ignored);
  socket_.close(ignored);
  deadline_.stop();
}

// Each step that waits on the client, a request's reading and an answer's writing, has the
// connection's deadline `keep_alive` away, and none after it. Steps are awaited straight from
// here, one coroutine deep: every frame more is an allocation more for every request.
asio::awaitable<void> Session::run(const routes::Context& context, RequestMemory& request_memory) {
  RequestMemory::Share memory(request_memory);
  bool input_left = false;
  for (bool keep_going = true; keep_going && !closing_;) {
    Incoming request(arena_);
    response::Response answer;
    bool with_body = true;
    bool stays_open = false;
    deadline_.expire_after(keep_alive);
    const error_code error = co_await read_request(request, memory);
    deadline_.expire_never();
    if (error) {
      const auto status = status_for_read_error(error);
      if (!status || closing_) break;
      answer = default_catcher(*status, "/", util::ArenaAllocator<char>(arena_));
      stays_open = finish(answer, 11, false);
      input_left = true;
    } else {
      const routes::Request& parsed = request.parser.get();
      // A method the HTTP library does not know is a request it cannot read.
      if (parsed.method() == http::verb::unknown) {
        answer = default_catcher(400, "/", util::ArenaAllocator<char>(arena_));
      } else {
        // Handlers may take as long as their commands do.
        const std::uint16_t status = co_await routes::dispatch(context, parsed, desktop_, json_);
        answer = answer_of(status, json_, routes::origin_form(parsed.target()),
                           util::ArenaAllocator<char>(arena_));
      }
      stays_open = finish(answer, parsed.version(), parsed.keep_alive());
      with_body = parsed.method() != http::verb::head;
    }
    // What is written at once waits on nothing: only a rest left to write has a deadline.
    error_code written = write_at_once(answer, with_body);
    if (written == asio::error::would_block) {
      deadline_.expire_after(keep_alive);
      written = co_await write_rest();
      deadline_.expire_never();
    }
    keep_going = !written && stays_open;
  }
  co_await close(input_left);
}

// Read by hand rather than with the HTTP library's read, which returns only once the whole
// header has arrived: the memory a connection holds is checked after every read.
asio::awaitable<error_code> Session::read_request(Incoming& request, RequestMemory::Share& memory) {
  waiting_for_request_ = true;
  error_code error;
  for (;;) {
    const std::size_t buffered = buffer_.size();
    if ((error = parse_buffered(request))) break;
    if (!hold(memory, request.bytes())) {
      error = too_large(request.parser);
      break;
    }
    if (request.parser.is_done()) break;
    // What is already here may hold more of the request.
    if (buffer_.size() < buffered && buffer_.size() > 0) continue;
    if (request.parser.is_header_done() && (error = invite_body(request))) break;
    const std::size_t room = beast::read_size(buffer_, 65536);
    if (room == 0) {
      error = http::error::buffer_overflow;
      break;
    }
    const std::size_t received = co_await socket_.async_read_some(
        buffer_.prepare(room), asio::redirect_error(asio::use_awaitable, error));
    buffer_.commit(received);
    // A close between requests is the client's ordinary end; within one, a cut request.
    if (error == asio::error::eof) {
      error = request.parser.got_some() ? http::error::partial_message : http::error::end_of_stream;
    }
    if (error) break;
  }
  waiting_for_request_ = false;
  // What a large request needed is not kept for the next one.
  if (buffer_.capacity() > 2 * buffer_.size() + 4096) buffer_.shrink_to_fit();
  hold(memory, error ? 0 : request.bytes());
  co_return error;
}

// An answer usually fits the socket's buffer whole: written at once, it skips a turn of the event
// loop (a wait for events) that an asynchronous write would take to report it done.
error_code Session::write_at_once(const response::Response& answer, bool with_body) {
  response::serialize(answer, with_body, wire_);
  written_ = 0;
  if (!socket_.non_blocking()) return asio::error::would_block;
  error_code error;
  written_ = socket_.write_some(asio::buffer(wire_), error);
  // Not written now, for whatever reason the system may give: the asynchronous write goes on.
  if (error == asio::error::try_again || error == asio::error::interrupted) {
    error = asio::error::would_block;
  }
  if (!error && written_ < wire_.size()) error = asio::error::would_block;
  return error;
}

asio::awaitable<error_code> Session::write_rest() {
  error_code error;
  co_await asio::async_write(socket_, asio::buffer(wire_) + written_,
                             asio::redirect_error(asio::use_awaitable, error));
  co_return error;
}

asio::awaitable<void> Session::close(bool input_left) {
  error_code error;
  socket_.shutdown(asio::socket_base::shutdown_send, error);
  // A refused request's connection lingers, one of many under a flood: it holds no block meanwhile.
  arena_.release();
  if (input_left && !error) {
    deadline_.expire_after(linger_time);
    co_await discard_input();
    deadline_.expire_never();
  }
  deadline_.stop();
  socket_.close(error);
}

// A client that asks before sending its body (Expect: 100-continue) is told to go on, once;
// otherwise it would wait a while for an answer that in turn waits for the body.
error_code Session::invite_body(Incoming& request) {
  if (request.continued) return {};
  request.continued = true;
  const routes::Request& header = request.parser.get();
  if (header.version() < 11 || !beast::iequals(header[http::field::expect], "100-continue")) {
    return {};
  }
  static constexpr std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
  error_code error;
  const std::size_t written = socket_.write_some(asio::buffer(go_on), error);
  // Nothing written, as when the client reads nothing: it sends its body when it tires of waiting.
  if (error == asio::error::would_block || error == asio::error::try_again) return {};
  // Half of it would garble the answer that follows.
  if (!error && written < go_on.size()) return http::error::partial_message;
  return error;
}

error_code Session::parse_buffered(Incoming& request) {
  if (buffer_.size() == 0) return {};
  error_code error;
  buffer_.consume(request.parser.put(buffer_.data(), error));
  if (error == http::error::need_more) error = {};
  // The library parses a header in one go once all of it has arrived.
  if (error || !request.parser.is_header_done() || request.header_bytes != 0) return error;
  request.header_bytes = header_memory(request.parser.get());
  return header_error(request.parser.get());
}

// The one place a connection's memory is counted: its read buffer and the request it holds.
bool Session::hold(RequestMemory::Share& memory, std::size_t request_bytes) {
  return memory.resize(buffer_.capacity() + request_bytes);
}

asio::awaitable<void> Session::discard_input() {
  std::array<char, 4096> discarded;
  error_code error;
  for (std::size_t total = 0; total < linger_limit && !error;) {
    total += co_await socket_.async_read_some(asio::buffer(discarded),
                                              asio::redirect_error(asio::use_awaitable, error));
  }
}

bool Session::finish(response::Response& answer, unsigned version, bool keep_alive_wanted) const {
  answer.version(version);
  const bool stays_open = keep_alive_wanted && !closing_;
  // An HTTP/1.1 answer is kept alive without a field saying so, and a new answer has no field
  // that says otherwise: setting it would only search the fields for one.
  if (version != 11 || !stays_open) answer.keep_alive(stays_open);
  return stays_open;
}

}  // namespace app_agent::server::server
