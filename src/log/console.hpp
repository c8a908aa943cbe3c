#pragma once
// Standard output's copy of the log. A console that nobody reads (a pipe whose reader stopped, a
// paused pager) must never hold up a thread that serves or stops: lines are handed to a writer
// thread of its own, and those that find too many waiting are dropped and counted; once it can
// write again, it says how many. The log file keeps every line.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace app_agent::log {

class Console {
 public:
  // Writes to descriptor `fd`; at most `capacity` bytes wait at any time. Starts the writer, or
  // throws std::system_error when no thread can be made.
  explicit Console(int fd, std::size_t capacity = 64 * 1024);
  // Lives as long as the process, which ends without destroying it: its thread may be blocked in
  // a write for good.
  ~Console() = delete;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Never waits for the descriptor.
  void write(std::string line);

  // Waits until every line handed over is written, or the writer has made no progress for
  // `patience` (a console nobody reads).
  void flush(std::chrono::milliseconds patience);

 private:
  void run();
  // Adds `text` to what waits; called with the lock held.
  void queue(std::string text);

  int fd_;
  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable progress_;
  std::deque<std::string> waiting_;
  std::size_t waiting_bytes_ = 0;
  std::size_t dropped_ = 0;
  bool writing_ = false;
};

}  // namespace app_agent::log
