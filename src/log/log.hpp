#pragma once
// The agent's one log: every record passes the threshold and the record filter, then is written
// escaped, as one line, to the log file and then to standard output.
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "util/result.hpp"
#include "util/unique_fd.hpp"

namespace app_agent::log {

// Ordered by verbosity: a threshold keeps every level at or below itself.
enum class Level { off = 0, error, warn, info, debug, trace };

// The target of the agent's own records; only these (and errors) reach the outputs.
inline constexpr std::string_view app = "app";
// The target of the HTTP layer's own records.
inline constexpr std::string_view http = "http";

std::string_view level_name(Level level);

// The record filter: under the threshold, and either the agent's own or an error.
bool passes(Level threshold, std::string_view target, Level level);

// Control characters (C0, DEL, C1), the Unicode line and paragraph separators and the
// bidirectional controls as visible escapes, so outside text cannot forge or hide a line.
std::string escape_controls(std::string_view text);

// "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message" in UTC, without the line feed.
std::string format_line(std::chrono::system_clock::time_point when, std::string_view target,
                        Level level, std::string_view message);

// Where each line goes: to the log file, then to standard output; what fails to reach the file
// is reported on standard error. Each output has a writer thread of its own (see
// bounded_writer.hpp), so no output, however stuck, holds up the thread that logs; the file's
// writer hands each line on to standard output once it is in the file.
struct Outputs {
  // Appended to, one whole line per write, nothing buffered. Opened for reading too: a record
  // after an unfinished last line (a write cut short) starts on a new line.
  util::UniqueFd file;
  // The file's path: named in the report of a failed write, and looked at before each line.
  std::string file_name;
  // Opens a new file at `file_name`, making its folder if it must: called when the path no
  // longer names the file written to (removed, or renamed away), so that later lines are kept.
  std::function<util::Result<util::UniqueFd>()> reopen;
  // Whether standard output gets a copy.
  bool standard_output = false;
};

// Installs the process-wide logger, once; before this, every record is dropped. Fails when the
// outputs' writer threads cannot be started.
util::Result<> install(Outputs outputs, Level threshold);

// Writes what the outputs still hold, giving up on one that makes no progress for a moment and
// at `deadline`; called before the process ends without unwinding.
void flush(std::chrono::steady_clock::time_point deadline);

namespace detail {
extern std::atomic<Level> max_level;
void emit(Level level, std::string_view target, std::string_view message);
}  // namespace detail

inline bool enabled(Level level) {
  return level <= detail::max_level.load(std::memory_order_relaxed);
}

// The message is formatted only when the threshold keeps the level.
template <class... Args>
void write(Level level, std::string_view target, fmt::format_string<Args...> format,
           Args&&... args) {
  if (!enabled(level)) return;
  detail::emit(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(fmt::format_string<Args...> format, Args&&... args) {
  write(Level::error, app, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(fmt::format_string<Args...> format, Args&&... args) {
  write(Level::info, app, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(fmt::format_string<Args...> format, Args&&... args) {
  write(Level::debug, app, format, std::forward<Args>(args)...);
}

}  // namespace app_agent::log
