#pragma once
// One accepted connection: reads a request, answers it, writes the answer, and loops while
// keep-alive holds.
#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <memory>
#include <optional>
#include <string>

#include "server/response/response.hpp"
#include "server/routes/routes.hpp"
#include "server/server/connection_deadline.hpp"
#include "server/server/request_limits.hpp"
#include "server/server/request_memory.hpp"
#include "util/arena.hpp"

namespace app_agent::server::server {

// Also the time a client has to send a request's header, and to take an answer.
inline constexpr std::chrono::seconds keep_alive{5};

class Session {
 public:
  // The socket is made non-blocking: a write on it never waits, it takes what the socket takes.
  explicit Session(ConnectionSocket socket);

  // Serves requests through the routes of `context`, holding them within `memory`, until the
  // connection ends.
  boost::asio::awaitable<void> run(const routes::Context& context, RequestMemory& memory);
  // Closes the connection when a request or an answer takes too long; runs beside `run`.
  // The deadline is a watcher of its own rather than a timeout on each read and write: a request
  // is read in many small reads, and its deadline also bounds a client that is slow to take the
  // answer. Closing the socket ends whatever `run` awaits on it.
  boost::asio::awaitable<void> watch_deadline() { return deadline_.watch(); }

  // The single-threaded context the session runs on.
  boost::asio::any_io_executor executor() { return socket_.get_executor(); }

  // Both are called on the session's own context while the server stops.
  // Ends the connection now if it waits for a request, else after the current answer.
  void tell_to_close();
  // Cuts the connection's I/O.
  void cut();

 private:
  using Parser = boost::beast::http::request_parser<boost::beast::http::string_body,
                                                    util::ArenaAllocator<char>>;
  // A request as it is read: its parser, and the memory its header holds once parsed.
  struct Incoming {
    // Its header's fields in `arena`.
    explicit Incoming(util::Arena& arena);
    std::size_t bytes() const;

    Parser parser;
    std::size_t header_bytes = 0;
    // Whether the client has been told to send the body it waits to send.
    bool continued = false;
  };
  // The steps of `run`. Each reports a failure as the error that ended it.
  boost::asio::awaitable<boost::system::error_code> read_request(Incoming& request,
                                                                 RequestMemory::Share& memory);
  // Writes what the socket takes of the answer now; would_block when some of it is left for
  // `write_rest`.
  boost::system::error_code write_at_once(const response::Response& answer, bool with_body);
  boost::asio::awaitable<boost::system::error_code> write_rest();
  boost::asio::awaitable<void> close(bool input_left);

  // Parts of reading a request.
  boost::system::error_code parse_buffered(Incoming& request);
  boost::system::error_code invite_body(Incoming& request);
  bool hold(RequestMemory::Share& memory, std::size_t request_bytes);
  // Reads and drops the client's input for a short while, then returns.
  boost::asio::awaitable<void> discard_input();

  // Every answer's HTTP version, and the connection's fate after it: whether it stays open.
  bool finish(response::Response& answer, unsigned version, bool keep_alive_wanted) const;

  // Where a request's and its answer's header fields are kept; declared first, as what is held
  // there goes before it.
  util::Arena arena_;
  ConnectionSocket socket_;
  ConnectionDeadline deadline_;
  boost::beast::flat_buffer buffer_;
  // An answer's bytes; kept from one answer to the next for its capacity.
  std::string wire_;
  // The last request's reading of the state file and its handler's JSON, kept for their memory.
  std::optional<desktop_state::DesktopState> desktop_;
  std::string json_;
  // How much of `wire_` has been written.
  std::size_t written_ = 0;
  bool waiting_for_request_ = false;
  bool closing_ = false;
};

}  // namespace app_agent::server::server
