#pragma once
// The local HTTP server: 127.0.0.1 on the configured port, until a stop completes.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>

#include "app_agent.hpp"
#include "server/server/stop_signal.hpp"
#include "shell/runtime.hpp"
#include "util/result.hpp"

namespace app_agent::server::server {

// After a stop request, requests in progress have this long...
inline constexpr std::chrono::seconds grace_period{2};
// ...then connections are told to close and have this much longer...
inline constexpr std::chrono::seconds mercy_period{3};
// ...and the stop fails unless everything has ended by this time after the request.
inline constexpr std::chrono::seconds stop_deadline{6};

// Serves until `stop` is tripped (by `/shutdown`, SIGINT, SIGTERM, SIGHUP or whoever else holds it)
// and the stop completes. Succeeds after an orderly stop; fails with the launch error's text or
// "shutdown failed". `on_listening` gets the bound port. Runs on the runtime's control context,
// which must be `stop`'s.
boost::asio::awaitable<util::Result<>> serve(ServerState state, shell::Runtime& runtime,
                                             std::shared_ptr<StopSignal> stop,
                                             std::function<void(std::uint16_t)> on_listening = {});

// The server task: serves, logs how it ended and ends the process (0 after an orderly stop,
// 1 after a failure). Returns at once, with the server's stop signal, which the application's
// quit trips like SIGTERM.
std::shared_ptr<StopSignal> start(ServerState state, shell::Runtime& runtime);

}  // namespace app_agent::server::server
