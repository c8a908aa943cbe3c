#pragma once
// The agent's one log: every record passes the threshold and the record filter, then is written
// escaped, as one line, to the log file and then to standard output.
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "log/console.hpp"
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

// Where each line goes, in this order.
struct Outputs {
  // Appended to, one whole line per write, nothing buffered: each line is in the file before the
  // next record is taken. Opened for reading too: a record after an unfinished last line (a
  // write cut short) starts on a new line.
  util::UniqueFd file;
  // The file's path: named in the report of a failed write, and looked at before each line.
  std::string file_name;
  // Opens a new file at `file_name`, making its folder if it must: called when the path no
  // longer names the file written to (removed, or renamed away), so that later lines are kept.
  std::function<util::Result<util::UniqueFd>()> reopen;
  // Standard output's copy; none when null.
  Console* console = nullptr;
};

// Installs the process-wide logger, once; before this, every record is dropped.
void install(Outputs outputs, Level threshold);

// Writes what the console still holds, unless nobody reads it; called before the process ends
// without unwinding.
void flush();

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
