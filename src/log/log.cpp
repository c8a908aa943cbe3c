#include "log/log.hpp"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "util/write_all.hpp"

namespace app_agent::log {

namespace detail {
std::atomic<Level> max_level{Level::off};
}

namespace {
// Set once, before any other thread logs, and never destroyed: threads may log while the process
// ends.
Outputs* installed = nullptr;
// Held for one line across both outputs, so that both get the lines in the same order.
std::mutex line_mutex;
}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::error:
      return "ERROR";
    case Level::warn:
      return "WARN";
    case Level::info:
      return "INFO";
    case Level::debug:
      return "DEBUG";
    case Level::trace:
      return "TRACE";
    case Level::off:
      break;
  }
  return "OFF";
}

bool passes(Level threshold, std::string_view target, Level level) {
  if (level == Level::off || level > threshold) return false;
  return target == app || level == Level::error;
}

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\u{:04x}", c);
    } else if (c == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // U+0080..U+009F in UTF-8: C1 controls, which some terminals obey like ESC sequences.
      out += fmt::format("\\u{:04x}", static_cast<unsigned char>(text[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string format_line(std::chrono::system_clock::time_point when, std::string_view target,
                        Level level, std::string_view message) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}", utc.tm_year + 1900,
                     utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, target,
                     level_name(level), message);
}

void install(Outputs outputs, Level threshold) {
  installed = new Outputs(std::move(outputs));
  detail::max_level.store(threshold, std::memory_order_release);
}

void flush() {
  // Long enough for any console that is read; a console nobody reads must not hold up the end.
  if (installed && installed->console) installed->console->flush(std::chrono::milliseconds(200));
}

namespace detail {
void emit(Level level, std::string_view target, std::string_view message) {
  if (!installed || !passes(max_level.load(std::memory_order_relaxed), target, level)) return;
  std::string line =
      format_line(std::chrono::system_clock::now(), target, level, escape_controls(message));
  line += '\n';
  std::lock_guard lock(line_mutex);
  if (const auto written = util::write_all(installed->file.get(), line); !written) {
    // Lost for this output only; the agent carries on.
    std::fprintf(stderr, "failed to write a log record to %s (%s): %s",
                 installed->file_name.c_str(), written.error().text.c_str(), line.c_str());
  }
  if (installed->console) installed->console->write(std::move(line));
}
}  // namespace detail

}  // namespace app_agent::log
