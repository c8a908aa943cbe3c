// A raw HTTP request through the real server: one loopback connection per input, the input as
// everything the client sends, then the answer read to its end. The answer is well-formed HTTP
// or nothing, the connection ends, and the server keeps serving (or, after /shutdown, stops).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include "check.hpp"
#include "server/server/server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_state.hpp"

namespace {

using namespace std::chrono_literals;
namespace http = boost::beast::http;
using fuzz::check;

// Far beyond any answer's time: the server's own deadlines are 5 seconds.
constexpr auto answer_bound = 30s;
constexpr std::size_t answer_limit = 4 << 20;

// The handlers libFuzzer installed, put back after the server's signal set has taken them.
class SignalHandlers {
 public:
  SignalHandlers() {
    for (int i = 0; i < 2; ++i) ::sigaction(signals_[i], nullptr, &saved_[i]);
  }
  void restore() const {
    for (int i = 0; i < 2; ++i) ::sigaction(signals_[i], &saved_[i], nullptr);
  }

 private:
  static constexpr int signals_[2] = {SIGINT, SIGTERM};
  struct sigaction saved_[2]{};
};

// The agent's server in this process over a base folder with a state file; its commands do not
// exist, so every command fails at once.
class Agent {
 public:
  Agent() {
    std::signal(SIGPIPE, SIG_IGN);
    test_support::write_file(base_ / "desktop.json",
                             R"({"authedUserIDs":["u1"],"executablePath":"/bin/sh",)"
                             R"("protocol":"brelko"})");
    start();
  }

  // An orderly stop before the runtime goes: a connection still closing holds server objects that
  // belong to another context, which must not be destroyed first.
  ~Agent() {
    stop_->trip();
    if (served_.valid()) served_.wait_for(answer_bound);
  }

  std::uint16_t port() const { return port_; }

  // Starts a new server when the last one has stopped (after /shutdown); false when it neither
  // serves nor stops in time.
  bool restart_if_stopped(std::chrono::seconds wait) {
    if (served_.wait_for(wait) != std::future_status::ready) return false;
    check(served_.get().has_value(), "a stop is orderly");
    // The stop's wake-up belongs to the runtime's context and goes first.
    stop_.reset();
    runtime_.reset();
    start();
    return true;
  }

 private:
  void start() {
    runtime_ = std::make_unique<app_agent::shell::Runtime>(2);
    std::promise<std::uint16_t> bound;
    auto bound_port = bound.get_future();
    auto result = std::make_shared<std::promise<app_agent::util::Result<>>>();
    served_ = result->get_future();
    stop_ =
        std::make_shared<app_agent::server::server::StopSignal>(runtime_->context().get_executor());
    boost::asio::co_spawn(
        runtime_->context(),
        app_agent::server::server::serve(test_support::make_state(base_.path()), *runtime_, stop_,
                                         [&bound](std::uint16_t port) { bound.set_value(port); }),
        [result](std::exception_ptr failure, app_agent::util::Result<> served) {
          if (failure) served = app_agent::util::Error{"the server task threw"};
          result->set_value(std::move(served));
        });
    port_ = bound_port.get();
    handlers_.restore();
  }

  SignalHandlers handlers_;
  test_support::TempDir base_;
  std::unique_ptr<app_agent::shell::Runtime> runtime_;
  std::future<app_agent::util::Result<>> served_;
  std::shared_ptr<app_agent::server::server::StopSignal> stop_;
  std::uint16_t port_ = 0;
};

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  check(fd >= 0, "a socket can be made");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  ::close(fd);
  return -1;
}

// Sends what the peer takes of `bytes`: a server may close before it has read everything.
void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

struct Answer {
  std::string bytes;
  bool reset = false;  // ended by a reset rather than an orderly close
};

Answer read_to_end(int fd) {
  Answer answer;
  const auto deadline = std::chrono::steady_clock::now() + answer_bound;
  char buffer[16384];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    check(left.count() > 0, "the server ends the connection after the client's end");
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(left.count())) < 0 && errno == EINTR) continue;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got == 0) return answer;
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) {
      check(errno == ECONNRESET, "a connection ends by a close or a reset");
      answer.reset = true;
      return answer;
    }
    answer.bytes.append(buffer, static_cast<std::size_t>(got));
    check(answer.bytes.size() <= answer_limit, "answers are small");
  }
}

// HTTP/1.0 requests are answered in kind.
bool starts_answer(std::string_view bytes) {
  return bytes.starts_with("HTTP/1.1 ") || bytes.starts_with("HTTP/1.0 ");
}

// The first answer's status line and header parse, and its body follows in full (none for HEAD,
// then the next answer may follow) unless a reset cut the answer short.
void check_answer(const Answer& answer, std::string_view request) {
  if (answer.bytes.empty()) return;
  check(starts_answer(answer.bytes), "an answer starts with an HTTP/1.x status line");
  http::response_parser<http::empty_body> parser;
  parser.eager(false);
  boost::system::error_code error;
  const std::size_t header_size =
      parser.put(boost::asio::buffer(answer.bytes.data(), answer.bytes.size()), error);
  if (error == http::error::need_more && answer.reset) return;
  check(!error && parser.is_header_done(), "an answer's header is well-formed");
  const unsigned status = parser.get().result_int();
  check(status >= 200 && status <= 599, "an answer's status is final");
  const auto length = parser.content_length();
  check(length.has_value(), "an answer has a Content-Length");
  const std::string_view rest = std::string_view(answer.bytes).substr(header_size);
  const bool head = request.starts_with("HEAD ");
  check(rest.size() >= *length || answer.reset || (head && (rest.empty() || starts_answer(rest))),
        "an answer's body follows in full");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Agent agent;
  const std::string_view request = fuzz::as_text(data, size);
  int fd = connect_to(agent.port());
  if (fd < 0) {
    // Refused: only after /shutdown, when the server has stopped or is stopping.
    check(agent.restart_if_stopped(10s), "the server accepts or stops");
    fd = connect_to(agent.port());
    check(fd >= 0, "a new server accepts");
  }
  send_all(fd, request);
  ::shutdown(fd, SHUT_WR);
  const Answer answer = read_to_end(fd);
  ::close(fd);
  check_answer(answer, request);
  agent.restart_if_stopped(0s);
  return 0;
}
