#include "log/log.hpp"

#include <spdlog/logger.h>

#include <ctime>

namespace app_agent::log {

namespace detail {
std::atomic<Level> max_level{Level::off};
}

namespace {
std::shared_ptr<spdlog::logger> installed;
}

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

void install(std::shared_ptr<spdlog::logger> logger, Level threshold) {
  installed = std::move(logger);
  detail::max_level.store(threshold, std::memory_order_release);
}

void flush() {
  if (installed) installed->flush();
}

namespace detail {
void emit(Level level, std::string_view target, std::string_view message) {
  if (!installed || !passes(max_level.load(std::memory_order_relaxed), target, level)) return;
  const std::string line =
      format_line(std::chrono::system_clock::now(), target, level, escape_controls(message));
  installed->log(spdlog::level::info, spdlog::string_view_t(line.data(), line.size()));
}
}  // namespace detail

}  // namespace app_agent::log
