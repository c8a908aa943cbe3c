// A raw HTTP request through the agent's connection code: one session per input over a local
// socket pair, run on this thread, the input as everything the client sends, then the answer read
// to its end. The answer is well-formed HTTP or nothing, a body framed in a way the agent must
// refuse is never read as further requests, and the session ends as soon as the client's input
// does, without waiting for its deadline.
#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

#include "check.hpp"
#include "server/server/request_limits.hpp"
#include "server/server/session.hpp"
#include "support/temp_dir.hpp"
#include "support/test_state.hpp"

namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace http = boost::beast::http;
using app_agent::server::server::Session;
using fuzz::check;
using LocalSocket = asio::local::stream_protocol::socket;

constexpr std::size_t answer_limit = 4 << 20;

// What a session needs from its server, over a base folder with a state file; its commands do
// not exist, so every command fails at once.
class Agent {
 public:
  Agent() {
    std::signal(SIGPIPE, SIG_IGN);
    test_support::write_file(base_ / "desktop.json",
                             R"({"authedUserIDs":["u1"],"executablePath":"/bin/sh",)"
                             R"("protocol":"brelko"})");
  }

  const app_agent::server::routes::Context& context() const { return context_; }
  app_agent::server::server::RequestMemory& memory() { return memory_; }

  asio::io_context& io() { return io_; }

 private:
  test_support::TempDir base_;
  app_agent::ServerState state_ = test_support::make_state(base_.path());
  app_agent::shell::Runtime runtime_{1};
  app_agent::shell::SharedBlockingRun<std::string> login_item_query_;
  const app_agent::server::routes::Context context_{
      .state = state_,
      .runtime = runtime_,
      .login_item_query = login_item_query_,
      // There is no server to stop.
      .stop = [] {},
  };
  app_agent::server::server::RequestMemory memory_{app_agent::server::server::request_memory_budget,
                                                   app_agent::server::server::small_request};
  asio::io_context io_{1};
};

struct Answer {
  std::string bytes;
  bool reset = false;  // ended by a reset rather than an orderly close
};

// Sends what the session takes of `bytes`: it may close before it has read everything.
asio::awaitable<void> send(LocalSocket& client, std::string_view bytes) {
  boost::system::error_code error;
  co_await asio::async_write(client, asio::buffer(bytes),
                             asio::redirect_error(asio::use_awaitable, error));
  client.shutdown(LocalSocket::shutdown_send, error);
}

asio::awaitable<void> receive(LocalSocket& client, Answer& answer) {
  // Kept from one input to the next: a fresh one would cost a page fault per input.
  static char buffer[16384];
  for (;;) {
    boost::system::error_code error;
    const std::size_t got = co_await client.async_read_some(
        asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, error));
    answer.bytes.append(buffer, got);
    check(answer.bytes.size() <= answer_limit, "answers are small");
    if (error == asio::error::eof) co_return;
    if (error) {
      check(error == asio::error::connection_reset, "a connection ends by a close or a reset");
      answer.reset = true;
      co_return;
    }
  }
}

// HTTP/1.0 requests are answered in kind.
bool starts_answer(std::string_view bytes) {
  return bytes.starts_with("HTTP/1.1 ") || bytes.starts_with("HTTP/1.0 ");
}

// The first answer's status line and header parse, and its body follows in full (none for HEAD,
// then the next answer may follow) unless a reset cut the answer short. Returns its status and
// what follows a body of its Content-Length.
std::pair<unsigned, std::string_view> check_answer(const Answer& answer, std::string_view request) {
  if (answer.bytes.empty()) return {0, {}};
  check(starts_answer(answer.bytes), "an answer starts with an HTTP/1.x status line");
  http::response_parser<http::empty_body> parser;
  parser.eager(false);
  boost::system::error_code error;
  const std::size_t header_size =
      parser.put(asio::buffer(answer.bytes.data(), answer.bytes.size()), error);
  if (error == http::error::need_more && answer.reset) return {0, {}};
  check(!error && parser.is_header_done(), "an answer's header is well-formed");
  const unsigned status = parser.get().result_int();
  check(status >= 200 && status <= 599, "an answer's status is final");
  const auto length = parser.content_length();
  check(length.has_value(), "an answer has a Content-Length");
  const std::string_view rest = std::string_view(answer.bytes).substr(header_size);
  const bool head = request.starts_with("HEAD ");
  check(rest.size() >= *length || answer.reset || (head && (rest.empty() || starts_answer(rest))),
        "an answer's body follows in full");
  return {status, rest.substr(std::min<std::size_t>(*length, rest.size()))};
}

// Whether the input's first request has a whole header whose body framing the agent refuses: a
// transfer coding other than chunked alone, or one in HTTP/1.0.
bool framing_to_refuse(std::string_view request) {
  http::request_parser<http::empty_body> parser;
  parser.eager(false);
  parser.header_limit(app_agent::server::server::header_limit);
  boost::system::error_code error;
  parser.put(asio::buffer(request.data(), request.size()), error);
  if (error || !parser.is_header_done()) return false;
  const auto& header = parser.get();
  const auto [first, end] = header.equal_range(http::field::transfer_encoding);
  return first != end && (header.version() < 11 || std::next(first) != end ||
                          !boost::beast::iequals(first->value(), "chunked"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Agent agent;
  const std::string_view request = fuzz::as_text(data, size);
  asio::io_context& io = agent.io();
  LocalSocket client(io);
  LocalSocket server_end(io);
  asio::local::connect_pair(client, server_end);
  auto session =
      std::make_shared<Session>(app_agent::server::server::ConnectionSocket(std::move(server_end)));

  // Commands run on other threads and come back here: the context runs until the session ends.
  auto running = asio::make_work_guard(io);
  asio::co_spawn(io, session->watch_deadline(), asio::detached);
  asio::co_spawn(io, session->run(agent.context(), agent.memory()),
                 [&running](std::exception_ptr failure) {
                   check(!failure, "a session throws nothing");
                   running.reset();
                 });
  Answer answer;
  asio::co_spawn(io, send(client, request), asio::detached);
  asio::co_spawn(io, receive(client, answer), asio::detached);
  const auto began = std::chrono::steady_clock::now();
  io.run();
  io.restart();
  check(std::chrono::steady_clock::now() - began < 4s,
        "a session ends with its client's input, not at its deadline");

  const auto [status, after] = check_answer(answer, request);
  if (framing_to_refuse(request)) {
    check(status == 400 || status == 413 || status == 431,
          "a body framed by any coding but chunked alone is refused");
    check(after.empty(), "nothing is answered after a refused framing");
  }
  return 0;
}
