#include "server/server/server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdlib>
#include <mutex>
#include <unordered_set>

#include "log/log.hpp"
#include "server/server/session.hpp"
#include "server/server/stop_signal.hpp"
#include "shell/running_commands.hpp"
#include "shell/stop_signals.hpp"
#include "util/system_error.hpp"

namespace app_agent::server::server {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

using Clock = std::chrono::steady_clock;

// Memory for requests still being received: a small request always finds room; larger ones share
// the budget (with 64 KiB headers, a few hundred of them at once).
constexpr std::size_t request_memory_budget = 24 * 1024 * 1024;
constexpr std::size_t small_request = 8 * 1024;

// What the serving task and its connections share; kept alive by every connection.
struct Shared {
  Shared(ServerState state, shell::Runtime& runtime, asio::any_io_executor control,
         std::shared_ptr<StopSignal> stop)
      : state(std::move(state)),
        runtime(runtime),
        control(control),
        stop(std::move(stop)),
        drained(control),
        acceptor(control),
        signals(control),
        request_memory(request_memory_budget, small_request) {}

  ServerState state;
  shell::Runtime& runtime;
  asio::any_io_executor control;
  std::shared_ptr<StopSignal> stop;
  // Woken (on `control`) when the last connection ends during a stop.
  asio::steady_timer drained;
  // Kept here, not in the serving task's frame: the tasks that wait on them may resume after it.
  tcp::acceptor acceptor;
  asio::signal_set signals;
  RequestMemory request_memory;
  shell::SharedBlockingRun<std::string> login_item_query;
  // What every request reaches the handlers with.
  const routes::Context routes{
      .state = state,
      .runtime = runtime,
      .login_item_query = login_item_query,
      .stop = [stop = stop.get()] { stop->trip(); },
  };

  std::mutex mutex;
  std::unordered_set<std::shared_ptr<Session>> sessions;
  bool stopping = false;

  bool no_sessions() {
    std::lock_guard lock(mutex);
    return sessions.empty();
  }

  // Runs `action` on every live connection's own context.
  template <class Action>
  void for_each_session(Action action) {
    std::lock_guard lock(mutex);
    for (const auto& session : sessions) {
      asio::post(session->executor(), [session, action] { action(*session); });
    }
  }
};

// A free coroutine holding its own reference, so the session outlives its watcher: a lambda
// coroutine's captures would be gone by its first suspension.
asio::awaitable<void> watch_deadline(std::shared_ptr<Session> session) {
  co_await session->watch_deadline();
}

asio::awaitable<void> run_session(std::shared_ptr<Shared> shared,
                                  std::shared_ptr<Session> session) {
  co_await session->run(shared->routes, shared->request_memory);
  std::lock_guard lock(shared->mutex);
  shared->sessions.erase(session);
  if (shared->sessions.empty() && shared->stopping) {
    asio::post(shared->control, [shared] { shared->drained.cancel(); });
  }
}

// Serves an accepted connection on the context its socket belongs to.
void start_session(const std::shared_ptr<Shared>& shared, tcp::socket socket) {
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  auto executor = socket.get_executor();
  auto session = std::make_shared<Session>(std::move(socket));
  {
    std::lock_guard lock(shared->mutex);
    shared->sessions.insert(session);
  }
  asio::co_spawn(executor, watch_deadline(session), asio::detached);
  asio::co_spawn(executor, run_session(shared, session), asio::detached);
}

asio::awaitable<void> accept_loop(std::shared_ptr<Shared> shared) {
  tcp::acceptor& acceptor = shared->acceptor;
  for (;;) {
    boost::system::error_code error;
    auto executor = shared->runtime.next_context().get_executor();
    tcp::socket socket =
        co_await acceptor.async_accept(executor, asio::redirect_error(asio::use_awaitable, error));
    // A connection taken just as the stop closed the acceptor is still served.
    if (!error) start_session(shared, std::move(socket));
    if (error == asio::error::operation_aborted || !acceptor.is_open()) co_return;
    if (error) {
      // Out of descriptors or a connection reset before it was taken: try again shortly.
      asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(100));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, error));
    }
  }
}

// Takes every connection that clients have already made and that waits in the listen queue:
// closing the acceptor would reset them.
void accept_waiting(const std::shared_ptr<Shared>& shared) {
  tcp::acceptor& acceptor = shared->acceptor;
  boost::system::error_code error;
  acceptor.non_blocking(true, error);
  while (!error) {
    tcp::socket socket(shared->runtime.next_context());
    acceptor.accept(socket, error);
    if (!error) start_session(shared, std::move(socket));
  }
}

asio::awaitable<void> forward_signals(std::shared_ptr<Shared> shared) {
  for (;;) {
    boost::system::error_code error;
    co_await shared->signals.async_wait(asio::redirect_error(asio::use_awaitable, error));
    if (error == asio::error::operation_aborted) co_return;
    shared->stop->trip();
  }
}

// Waits until every connection has ended or `deadline` has passed; true when none is left.
asio::awaitable<bool> wait_drained(Shared& shared, Clock::time_point deadline) {
  while (!shared.no_sessions() && Clock::now() < deadline) {
    shared.drained.expires_at(deadline);
    boost::system::error_code ignored;
    co_await shared.drained.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  co_return shared.no_sessions();
}

std::string error_text(const boost::system::error_code& error) {
  if (error.category() == boost::system::system_category()) {
    return util::system_error_text(error.value());
  }
  return error.message();
}

}  // namespace

asio::awaitable<util::Result<>> serve(ServerState state, shell::Runtime& runtime,
                                      std::shared_ptr<StopSignal> stop,
                                      std::function<void(std::uint16_t)> on_listening) {
  const std::uint16_t port = state.custom_config().server_port;
  const auto control = co_await asio::this_coro::executor;
  auto shared = std::make_shared<Shared>(std::move(state), runtime, control, std::move(stop));

  tcp::acceptor& acceptor = shared->acceptor;
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  boost::system::error_code error;
  acceptor.open(endpoint.protocol(), error);
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) co_return util::Error{"binding failed: " + error_text(error)};

  // Installed only while serving, and kept while stopping so a further signal changes nothing.
  shared->signals.add(SIGINT);
  shared->signals.add(SIGTERM);
  asio::co_spawn(control, forward_signals(shared), asio::detached);
  // Held since start-up; this thread now takes them, a stop asked for meanwhile included.
  shell::release_stop_signals();
  asio::co_spawn(control, accept_loop(shared), asio::detached);
  if (on_listening) on_listening(acceptor.local_endpoint().port());

  co_await shared->stop->wait();
  const auto stop_requested = Clock::now();
  accept_waiting(shared);
  acceptor.close(error);
  {
    std::lock_guard lock(shared->mutex);
    shared->stopping = true;
  }
  bool drained = co_await wait_drained(*shared, stop_requested + grace_period);
  // A request still queued for a command is answered without one: it would be killed at once.
  shell::refuse_new_commands();
  if (!drained) {
    shared->for_each_session([](Session& session) { session.tell_to_close(); });
    drained = co_await wait_drained(*shared, stop_requested + grace_period + mercy_period);
  }
  if (!drained) {
    shared->for_each_session([](Session& session) { session.cut(); });
    drained = co_await wait_drained(*shared, stop_requested + stop_deadline);
  }
  shared->signals.cancel(error);
  if (!drained) co_return util::Error{"shutdown failed"};
  co_return util::Result<>{};
}

std::shared_ptr<StopSignal> start(ServerState state, shell::Runtime& runtime) {
  auto stop = std::make_shared<StopSignal>(runtime.context().get_executor());
  asio::co_spawn(runtime.context(), serve(std::move(state), runtime, stop),
                 [](std::exception_ptr failure, util::Result<> served) {
                   if (failure) {
                     try {
                       std::rethrow_exception(failure);
                     } catch (const std::exception& e) {
                       served = util::Error{std::string("I/O error: ") + e.what()};
                     }
                   }
                   if (!served) {
                     log::error("Err: {}", served.error().text);
                   } else {
                     log::info("OK .....");
                   }
                   shell::end_running_commands();
                   log::flush();
                   // Other threads are still running: leave without destroying what they use.
                   std::_Exit(served ? 0 : 1);
                 });
  return stop;
}

}  // namespace app_agent::server::server
