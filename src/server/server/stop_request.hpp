#pragma once
// A stop asked for from outside the server (the application being quit), from any thread and at
// any time. One asked for before the server serves is kept and applied as soon as it does.
#include <functional>
#include <mutex>

namespace app_agent::server::server {

class StopRequest {
 public:
  // Stops the server now, or as soon as it serves. Asking again changes nothing.
  void request();

  // Called by the server once it serves, with what trips its stop; calls it at once when a stop
  // has been asked for already.
  void connect(std::function<void()> trip);

 private:
  std::mutex mutex_;
  bool requested_ = false;
  std::function<void()> trip_;
};

}  // namespace app_agent::server::server
