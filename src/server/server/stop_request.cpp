/*
 * Remembers a stop request under a mutex and runs the connected trip function, whichever of
 * request and connect comes first.
 */
#include "server/server/stop_request.hpp"

namespace app_agent::server::server {

void StopRequest::request() {
  std::function<void()> trip;
  {
    std::lock_guard lock(mutex_);
    requested_ = true;
    trip = trip_;
  }
  // Called after the lock is released, so a trip that calls back into this object cannot deadlock.
  if (trip) trip();
}

void StopRequest::connect(std::function<void()> trip) {
  bool requested = false;
  {
    std::lock_guard lock(mutex_);
    trip_ = trip;
    requested = requested_;
  }
  if (requested) trip();
}

}  // namespace app_agent::server::server
