#include "server/server/server.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdlib>

#include "log/log.hpp"
#include "server/server/connections.hpp"
#include "server/server/request_limits.hpp"
#include "server/server/session.hpp"
#include "server/server/stop_signal.hpp"
#include "shell/running_commands.hpp"
#include "shell/stop_signals.hpp"
#include "shell/uncut_step.hpp"
#include "util/system_error.hpp"

namespace app_agent::server::server {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

using Clock = std::chrono::steady_clock;

// What the serving task and its connections share; kept alive by every connection.
struct Shared {
  Shared(ServerState state, shell::Runtime& runtime, asio::any_io_executor control,
         std::shared_ptr<StopSignal> stop)
      : state(std::move(state)),
        runtime(runtime),
        stop(std::move(stop)),
        acceptor(control),
        signals(control),
        connections(std::make_shared<Connections>(control)),
        request_memory(request_memory_budget, small_request) {}

  ServerState state;
  shell::Runtime& runtime;
  std::shared_ptr<StopSignal> stop;
  // Kept here, not in the serving task's frame: the tasks that wait on them may resume after it.
  tcp::acceptor acceptor;
  asio::signal_set signals;
  std::shared_ptr<Connections> connections;
  RequestMemory request_memory;
  shell::SharedBlockingRun<std::string> login_item_query;
  // What every request reaches the handlers with.
  const routes::Context context{
      .state = state,
      .runtime = runtime,
      .login_item_query = login_item_query,
      .stop = [stop = stop.get()] { stop->trip(); },
  };
};

// A free coroutine holding its own reference, so the session outlives its watcher: a lambda
// coroutine's captures would be gone by its first suspension.
asio::awaitable<void> watch_deadline(std::shared_ptr<Session> session) {
  co_await session->watch_deadline();
}

asio::awaitable<void> run_session(std::shared_ptr<Shared> shared,
                                  std::shared_ptr<Session> session) {
  co_await session->run(shared->context, shared->request_memory);
  shared->connections->remove(session);
  shared->runtime.connection_ended(asio::query(session->executor(), asio::execution::context));
}

// Serves an accepted connection on the context its socket belongs to.
void start_session(const std::shared_ptr<Shared>& shared, tcp::socket socket) {
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  auto executor = socket.get_executor();
  auto session = std::make_shared<Session>(std::move(socket));
  shared->connections->add(session);
  asio::co_spawn(executor, watch_deadline(session), asio::detached);
  asio::co_spawn(executor, run_session(shared, session), asio::detached);
}

// Takes every connection waiting in the listen queue, each onto an I/O context chosen only as it
// is taken: one chosen before the connection came might since have been held up by a hung file
// call. Gives the error that ended the taking; would_block when the queue is empty.
boost::system::error_code accept_waiting(const std::shared_ptr<Shared>& shared) {
  tcp::acceptor& acceptor = shared->acceptor;
  boost::system::error_code error;
  while (!error) {
    asio::io_context& context = shared->runtime.next_context();
    tcp::socket socket = acceptor.accept(context, error);
    if (error) {
      shared->runtime.connection_ended(context);
    } else {
      start_session(shared, std::move(socket));
    }
  }
  return error;
}

asio::awaitable<void> accept_loop(std::shared_ptr<Shared> shared) {
  tcp::acceptor& acceptor = shared->acceptor;
  for (;;) {
    boost::system::error_code error;
#ifdef _WIN32
    // Windows's completion ports cannot wait for a listening socket to be readable, so each
    // connection is accepted onto the I/O context chosen as the accept starts: one connection
    // ahead, rather than as it is taken.
    asio::io_context& context = shared->runtime.next_context();
    tcp::socket socket =
        co_await acceptor.async_accept(context, asio::redirect_error(asio::use_awaitable, error));
    if (!error) {
      start_session(shared, std::move(socket));
      continue;
    }
    shared->runtime.connection_ended(context);
    if (error == asio::error::operation_aborted || !acceptor.is_open()) co_return;
#else
    co_await acceptor.async_wait(tcp::acceptor::wait_read,
                                 asio::redirect_error(asio::use_awaitable, error));
    if (error == asio::error::operation_aborted || !acceptor.is_open()) co_return;
    if (!error) error = accept_waiting(shared);
#endif
    if (error != asio::error::would_block && error != asio::error::try_again) {
      // Out of descriptors or a connection reset before it was taken: try again shortly.
      asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(100));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, error));
    }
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

#ifdef _WIN32
// Windows's SO_REUSEADDR would let another program bind the same port and take the web
// application's requests; SO_EXCLUSIVEADDRUSE refuses that (and any bind over the agent's).
struct ExclusiveAddressUse {
  int value = 1;
  template <class Protocol>
  int level(const Protocol&) const {
    return SOL_SOCKET;
  }
  template <class Protocol>
  int name(const Protocol&) const {
    return SO_EXCLUSIVEADDRUSE;
  }
  template <class Protocol>
  const void* data(const Protocol&) const {
    return &value;
  }
  template <class Protocol>
  std::size_t size(const Protocol&) const {
    return sizeof value;
  }
};
#endif

util::Result<> listen(tcp::acceptor& acceptor, std::uint16_t port) {
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  boost::system::error_code error;
  acceptor.open(endpoint.protocol(), error);
#ifdef _WIN32
  if (!error) acceptor.set_option(ExclusiveAddressUse{}, error);
#else
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
#endif
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  // Connections are taken only once the queue has them, never waited for in a call.
  if (!error) acceptor.non_blocking(true, error);
  if (!error) return {};
  if (error.category() == boost::system::system_category()) {
#ifdef _WIN32
    return util::windows_error(static_cast<unsigned long>(error.value()), "binding failed");
#else
    return util::system_error(error.value(), "binding failed");
#endif
  }
  return util::Error{"binding failed: " + error.message()};
}

// Lets the connections end within the stop's periods, from `stop_requested` on; false when some
// are still left at its deadline.
asio::awaitable<bool> drain(Connections& connections, Clock::time_point stop_requested) {
  connections.stopping();
  const bool drained_in_grace = co_await connections.wait_drained(stop_requested + grace_period);
  // A request still queued for a command is answered without one: it would be killed at once.
  shell::refuse_new_commands();
  if (drained_in_grace) co_return true;
  connections.for_each([](Session& session) { session.tell_to_close(); });
  if (co_await connections.wait_drained(stop_requested + grace_period + mercy_period)) {
    co_return true;
  }
  connections.for_each([](Session& session) { session.cut(); });
  co_return co_await connections.wait_drained(stop_requested + stop_deadline);
}

}  // namespace

asio::awaitable<util::Result<>> serve(ServerState state, shell::Runtime& runtime,
                                      std::shared_ptr<StopSignal> stop,
                                      std::function<void(std::uint16_t)> on_listening) {
  const std::uint16_t port = state.custom_config().server_port;
  const auto control = co_await asio::this_coro::executor;
  auto shared = std::make_shared<Shared>(std::move(state), runtime, control, std::move(stop));

  tcp::acceptor& acceptor = shared->acceptor;
  if (auto listening = listen(acceptor, port); !listening) co_return listening;
  shell::accept_new_commands();

  // Installed only while serving, and kept while stopping so a further signal changes nothing.
  for (const int signal : shell::stop_signal_numbers()) shared->signals.add(signal);
  asio::co_spawn(control, forward_signals(shared), asio::detached);
  // Held since start-up; this thread now takes them, a stop asked for meanwhile included.
  shell::release_stop_signals();
  asio::co_spawn(control, accept_loop(shared), asio::detached);
  if (on_listening) on_listening(acceptor.local_endpoint().port());

  co_await shared->stop->wait();
  const auto stop_requested = Clock::now();
  accept_waiting(shared);
  boost::system::error_code ignored;
  acceptor.close(ignored);
  const bool drained = co_await drain(*shared->connections, stop_requested);
  shared->signals.cancel(ignored);
  if (!drained) co_return util::Error{"shutdown failed"};
  co_return util::Result<>{};
}

std::shared_ptr<StopSignal> start(ServerState state, shell::Runtime& runtime) {
  auto stop = std::make_shared<StopSignal>(runtime.control().get_executor());
  asio::co_spawn(runtime.control(), serve(std::move(state), runtime, stop),
                 [stop](std::exception_ptr failure, util::Result<> served) {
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
                   // What is left of the stop's deadline, and a moment at least for the line
                   // just written: a log that takes lines needs far less.
                   const auto now = Clock::now();
                   const auto until =
                       std::max(now + std::chrono::milliseconds(200),
                                stop->tripped() ? stop->tripped_at() + stop_deadline : now);
                   // A file being put in place (the autostart entry) is finished, not left half.
                   shell::finish_uncut_steps(
                       std::chrono::duration_cast<std::chrono::milliseconds>(until - now));
                   log::flush(until);
                   // Other threads are still running: leave without destroying what they use.
                   std::_Exit(served ? 0 : 1);
                 });
  return stop;
}

}  // namespace app_agent::server::server
