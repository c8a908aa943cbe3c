#pragma once
// One of the log's outputs behind a writer thread of its own. An output that stops taking lines
// (a pipe nobody reads, a paused pager, a file on a volume that stopped answering, a full disk)
// must never hold up a thread that serves or stops: at most a bounded number of bytes wait, lines
// past that are dropped and counted, and once one is taken again, a note says how many went.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace app_agent::log {

class BoundedWriter {
 public:
  // Writes one line to the output; called on the writer's thread only.
  using Sink = std::function<void(const std::string&)>;
  // What to write, in a line of its own, where `dropped` lines are missing.
  using DropNote = std::function<std::string(std::size_t dropped)>;

  // At most `capacity` bytes wait at any time. Starts the writer, or throws std::system_error
  // when no thread can be made.
  BoundedWriter(Sink sink, DropNote note, std::size_t capacity);
  // Lives as long as the process, which ends without destroying it: its thread may be blocked in
  // a write for good.
  ~BoundedWriter() = delete;
  BoundedWriter(const BoundedWriter&) = delete;
  BoundedWriter& operator=(const BoundedWriter&) = delete;

  // Never waits for the output; false when the line is dropped.
  bool write(std::string line);

  // Waits until every line handed over is written, the output has made no progress for
  // `patience`, or `deadline` has come, whichever is first.
  void flush(std::chrono::milliseconds patience, std::chrono::steady_clock::time_point deadline);

 private:
  void run();
  // Adds `text` to what waits; called with the lock held.
  void queue(std::string text);

  Sink sink_;
  DropNote note_;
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
