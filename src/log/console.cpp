#include "log/console.hpp"

#include <cstdio>
#include <thread>

#include "util/write_all.hpp"

namespace app_agent::log {

Console::Console(int fd, std::size_t capacity) : fd_(fd), capacity_(capacity) {
  std::thread([this] { run(); }).detach();
}

void Console::write(std::string line) {
  {
    std::lock_guard lock(mutex_);
    if (waiting_bytes_ + line.size() > capacity_) {
      ++dropped_;
      return;
    }
    if (dropped_ > 0) {
      // Where the gap is: after what was already waiting, before this line.
      queue(std::to_string(dropped_) +
            " log lines were not written here while this output was not being read; the log "
            "file has them\n");
      dropped_ = 0;
    }
    queue(std::move(line));
  }
  work_.notify_one();
}

void Console::queue(std::string text) {
  waiting_bytes_ += text.size();
  waiting_.push_back(std::move(text));
}

void Console::flush(std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  while (!waiting_.empty() || writing_) {
    if (progress_.wait_for(lock, patience) == std::cv_status::timeout) return;
  }
}

void Console::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return !waiting_.empty(); });
    const std::string text = std::move(waiting_.front());
    waiting_.pop_front();
    waiting_bytes_ -= text.size();
    writing_ = true;
    lock.unlock();
    const auto written = util::write_all(fd_, text);
    if (!written) {
      std::fprintf(stderr, "failed to write a log record to standard output (%s): %s",
                   written.error().text.c_str(), text.c_str());
    }
    lock.lock();
    writing_ = false;
    progress_.notify_all();
  }
}

}  // namespace app_agent::log
