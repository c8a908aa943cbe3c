#pragma once
// One accepted connection: reads requests, answers each, and loops while keep-alive holds.
#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <memory>

#include "server/response/response.hpp"
#include "server/routes/routes.hpp"
#include "server/server/connection_deadline.hpp"
#include "server/server/request_memory.hpp"

namespace app_agent::server::server {

// Also the time a client has to send a request's header, and to take an answer.
inline constexpr std::chrono::seconds keep_alive{5};

class Session {
 public:
  explicit Session(ConnectionSocket socket) : socket_(std::move(socket)), deadline_(socket_) {}

  // Serves requests through `routes`, holding them within `memory`, until the connection ends.
  boost::asio::awaitable<void> run(const routes::Context& routes, RequestMemory& memory);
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
  // Reads one request within the connection's share of request memory, and refuses one whose
  // framing or Host the HTTP library lets pass. Returns the memory the parsed request holds.
  boost::asio::awaitable<std::size_t> read_request(
      boost::beast::flat_buffer& buffer,
      boost::beast::http::request_parser<boost::beast::http::string_body>& parser,
      RequestMemory::Share& memory, boost::system::error_code& error);
  // Reads and drops the client's input for a short while, then returns.
  boost::asio::awaitable<void> discard_input();
  boost::asio::awaitable<response::Response> answer(const routes::Context& routes,
                                                    const routes::Request& request);

  ConnectionSocket socket_;
  ConnectionDeadline deadline_;
  bool waiting_for_request_ = false;
  bool closing_ = false;
};

}  // namespace app_agent::server::server
