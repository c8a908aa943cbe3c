#pragma once
// The route table and the one call every readable request goes through: route lookup, the
// cross-origin guard, the choice of thread and the handler.
#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstdint>
#include <functional>
#include <string>

#include "app_agent.hpp"
#include "desktop_state/desktop_state.hpp"
#include "shell/runtime.hpp"
#include "shell/shared_blocking_run.hpp"
#include "util/arena.hpp"

namespace app_agent::server::routes {

// Its header fields held in the connection's arena.
using Request =
    boost::beast::http::request<boost::beast::http::string_body,
                                boost::beast::http::basic_fields<util::ArenaAllocator<char>>>;

// What the routes need from the server, for as long as it serves: the one context a request
// reaches its handler with.
struct Context {
  const ServerState& state;
  shell::Runtime& runtime;
  // The login-item query that concurrent requests share.
  shell::SharedBlockingRun<std::string>& login_item_query;
  // Trips the server's stop signal.
  std::function<void()> stop;
};

// What a request comes to, as the status of its answer: 200 with the handler's JSON body written
// into `json`, for GET and HEAD on the table's exact paths behind the cross-origin guard; 404 for
// any other path or method, 403 when the guard rejects the request, 500 (logged) when the handler
// throws, no thread can take it, or the state file cannot be read for want of descriptors or
// memory. Resumes on the caller's executor whatever thread the handler ran on. The request's
// reading of the state file is made into `desktop`; a connection keeps both from one request to
// the next for their memory.
boost::asio::awaitable<std::uint16_t> dispatch(const Context& context, const Request& request,
                                               std::optional<desktop_state::DesktopState>& desktop,
                                               std::string& json);

}  // namespace app_agent::server::routes
