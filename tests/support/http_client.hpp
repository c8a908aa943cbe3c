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
#include <string>
#include <thread>

namespace test_support {

namespace http = boost::beast::http;
using Reply = http::response<http::string_body>;
using boost::asio::ip::tcp;

inline constexpr std::string_view web_origin = "https://app.brelko.com";

class Connection {
 public:
  explicit Connection(std::uint16_t port) : socket_(io_) {
    socket_.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port));
  }

  void send_raw(const std::string& bytes) {
    boost::asio::write(socket_, boost::asio::buffer(bytes));
  }

  Reply read_reply(bool head = false) {
    http::response_parser<http::string_body> parser;
    parser.skip(head);
    parser.body_limit(1 << 20);
    http::read(socket_, buffer_, parser);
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
    socket_.read_some(boost::asio::buffer(&byte, 1), error);
    return error == boost::asio::error::eof || error == boost::asio::error::connection_reset;
  }

  tcp::socket& socket() { return socket_; }

 private:
  boost::asio::io_context io_;
  tcp::socket socket_;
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
