#include "server/server/session.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include "application/log.hpp"
#include "server/cors/cors.hpp"
#include "server/routes/routes.hpp"
#include "server/server/default_catcher.hpp"
#include "shell/run_blocking.hpp"

namespace app_agent::server::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// Room for long query strings: browsers send URLs of up to 2 MB.
constexpr std::size_t header_limit = 256 * 1024;
constexpr std::size_t body_limit = 64 * 1024;

// A request the server cannot take as a request at all, answered with target "/"; nothing when
// the failure is the connection's own (closed, timed out, cut).
std::optional<std::uint16_t> status_for_read_error(const boost::system::error_code& error) {
  if (error.category() != http::make_error_code(http::error::bad_target).category()) {
    return std::nullopt;
  }
  if (error == http::error::end_of_stream || error == http::error::partial_message) {
    return std::nullopt;
  }
  if (error == http::error::header_limit) return 431;
  if (error == http::error::body_limit) return 413;
  return 400;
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
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  deadline_.stop();
}

asio::awaitable<Response> Session::answer(SessionContext& context,
                                          const http::request<http::string_body>& request) {
  const std::string_view target = request.target();
  if (request.method() == http::verb::unknown) co_return default_catcher(400, "/");

  const auto question = target.find('?');
  const std::string_view path = target.substr(0, question);
  const routes::Route* route = routes::find_route(path);
  const bool get_or_head =
      request.method() == http::verb::get || request.method() == http::verb::head;
  if (route == nullptr || !get_or_head) co_return default_catcher(404, target);

  std::optional<std::string_view> origin;
  if (const auto field = request.find(http::field::origin); field != request.end()) {
    origin = field->value();
  }
  const routes::RequestContext request_context{
      .state = context.state,
      .target = target,
      .query =
          question == std::string_view::npos ? std::string_view{} : target.substr(question + 1),
      .origin = origin,
      .stop = context.stop,
  };
  try {
    if (auto rejected = routes::guard(request_context)) co_return std::move(*rejected);
    if (!route->runs_commands) co_return routes::handle(*route, request_context);
    co_return co_await shell::run_blocking(context.blocking,
                                           [&] { return routes::handle(*route, request_context); });
  } catch (const std::exception& e) {
    log::write(log::Level::error, log::http, "handler {} failed: {}", route->name, e.what());
  }
  co_return default_catcher(500, target);
}

asio::awaitable<void> Session::run(SessionContext context) {
  beast::flat_buffer buffer;
  std::string wire;
  boost::system::error_code error;
  while (!closing_) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(header_limit);
    parser.body_limit(body_limit);
    deadline_.expire_after(keep_alive);
    waiting_for_request_ = true;
    co_await http::async_read(socket_, buffer, parser,
                              asio::redirect_error(asio::use_awaitable, error));
    waiting_for_request_ = false;
    // Handlers may take as long as their commands do.
    deadline_.expire_never();

    Response response;
    bool keep_alive_wanted = false;
    unsigned version = 11;
    bool head = false;
    if (error) {
      const auto status = status_for_read_error(error);
      if (!status || closing_) break;
      response = default_catcher(*status, "/");
    } else {
      const auto& request = parser.get();
      response = co_await answer(context, request);
      keep_alive_wanted = request.keep_alive();
      version = request.version();
      head = request.method() == http::verb::head;
    }
    add_standard_headers(response);
    cors::Cors::on_response(response);
    response.version(version);
    response.keep_alive(keep_alive_wanted && !closing_);
    const bool keep_going = response.keep_alive();

    serialize(response, !head, wire);
    deadline_.expire_after(keep_alive);
    co_await asio::async_write(socket_, asio::buffer(wire),
                               asio::redirect_error(asio::use_awaitable, error));
    if (error || !keep_going) break;
  }
  deadline_.stop();
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, error);
  socket_.close(error);
}

}  // namespace app_agent::server::server
