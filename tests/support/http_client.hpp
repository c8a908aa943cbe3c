#pragma once
// A blocking HTTP/1.1 client over loopback, one request per connection unless told otherwise.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace test_support {

namespace http = boost::beast::http;
using Reply = http::response<http::string_body>;
using boost::asio::ip::tcp;

inline constexpr std::string_view web_origin = "https://app.brelko.com";

// Every step is bounded: a server that never answers fails the test in seconds with an
// exception, not at the test runner's time-out.
class Connection {
 public:
  explicit Connection(std::uint16_t port,
                      std::chrono::milliseconds limit = std::chrono::seconds(10))
      : socket_(io_), limit_(limit) {
    bounded("connecting", [&](auto done) {
      socket_.async_connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port),
                            [done](boost::system::error_code error) { done(error); });
    });
  }

  void send_raw(const std::string& bytes) {
    bounded("sending", [&](auto done) {
      boost::asio::async_write(
          socket_, boost::asio::buffer(bytes),
          [done](boost::system::error_code error, std::size_t) { done(error); });
    });
  }

  Reply read_reply(bool head = false) {
    http::response_parser<http::string_body> parser;
    parser.skip(head);
    parser.body_limit(1 << 20);
    bounded("waiting for an answer", [&](auto done) {
      http::async_read(socket_, buffer_, parser,
                       [done](boost::system::error_code error, std::size_t) { done(error); });
    });
    return parser.release();
  }

  Reply get(const std::string& target, std::optional<std::string> origin = std::string(web_origin),
            const std::string& method = "GET") {
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (origin) request += "Origin: " + *origin + "\r\n";
    request += "\r\n";
    send_raw(request);
    return read_reply(method == "HEAD");
  }

  // True when the server has closed the connection (reads end of stream).
  bool closed_by_server() {
    boost::system::error_code error;
    char byte;
    try {
      bounded("waiting for the close", [&](auto done) {
        socket_.async_read_some(boost::asio::buffer(&byte, 1),
                                [done, &error](boost::system::error_code e, std::size_t) {
                                  error = e;
                                  done({});
                                });
      });
    } catch (const boost::system::system_error&) {
      return false;
    }
    return error == boost::asio::error::eof || error == boost::asio::error::connection_reset;
  }

  tcp::socket& socket() { return socket_; }

 private:
  // Runs the operation `start` begins, for at most the connection's limit; throws what it failed
  // with, or that it did not end in time (the socket is then closed).
  template <class Start>
  void bounded(const char* doing, Start start) {
    std::optional<boost::system::error_code> result;
    io_.restart();
    start([&result](boost::system::error_code error) { result = error; });
    io_.run_for(limit_);
    if (!result) {
      boost::system::error_code ignored;
      socket_.close(ignored);
      io_.restart();
      io_.run();
      throw std::runtime_error(std::string("nothing within the limit while ") + doing);
    }
    if (*result) throw boost::system::system_error(*result, doing);
  }

  boost::asio::io_context io_;
  tcp::socket socket_;
  std::chrono::milliseconds limit_;
  boost::beast::flat_buffer buffer_;
};

inline Reply get(std::uint16_t port, const std::string& target,
                 std::optional<std::string> origin = std::string(web_origin),
                 const std::string& method = "GET") {
  Connection connection(port);
  return connection.get(target, std::move(origin), method);
}

inline bool can_connect(std::uint16_t port) {
  boost::asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code error;
  socket.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port), error);
  return !error;
}

// A port that was free a moment ago.
inline std::uint16_t free_port() {
  boost::asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  return acceptor.local_endpoint().port();
}

}  // namespace test_support
