#include "log/bounded_writer.hpp"

#include <algorithm>
#include <thread>

namespace app_agent::log {

BoundedWriter::BoundedWriter(Sink sink, DropNote note, std::size_t capacity)
    : sink_(std::move(sink)), note_(std::move(note)), capacity_(capacity) {
  std::thread([this] { run(); }).detach();
}

bool BoundedWriter::write(std::string line) {
  {
    std::lock_guard lock(mutex_);
    if (waiting_bytes_ + line.size() > capacity_) {
      ++dropped_;
      return false;
    }
    if (dropped_ > 0) {
      // Where the gap is: after what was already waiting, before this line.
      queue(note_(dropped_));
      dropped_ = 0;
    }
    queue(std::move(line));
  }
  work_.notify_one();
  return true;
}

void BoundedWriter::queue(std::string text) {
  waiting_bytes_ += text.size();
  waiting_.push_back(std::move(text));
}

void BoundedWriter::flush(std::chrono::milliseconds patience,
                          std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  while (!waiting_.empty() || writing_) {
    const auto until = std::min(deadline, std::chrono::steady_clock::now() + patience);
    if (progress_.wait_until(lock, until) == std::cv_status::timeout) return;
  }
}

void BoundedWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return !waiting_.empty(); });
    const std::string text = std::move(waiting_.front());
    waiting_.pop_front();
    waiting_bytes_ -= text.size();
    writing_ = true;
    lock.unlock();
    sink_(text);
    lock.lock();
    writing_ = false;
    progress_.notify_all();
  }
}

}  // namespace app_agent::log
