#include "log/log.hpp"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "log/log_file.hpp"
#include "util/calendar.hpp"
#include "util/write_all.hpp"

namespace app_agent::log {

namespace detail {
std::atomic<Level> max_level{Level::off};
}

namespace {

// Set once, before any other thread logs, and never destroyed: threads may log while the process
// ends.
Outputs* installed = nullptr;

// Held for one line across both outputs, so that both get the lines in the same order. Never
// destroyed, for the same reason.
std::mutex& line_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

// Whether the file's last line is unfinished (a write cut short when the disk was full): the next
// record then starts on a line of its own. Guarded by line_mutex.
bool file_torn = false;

// Which file the log writes, to notice when its path names another file or none. Guarded by
// line_mutex, as is the one below.
std::optional<FileIdentity> written_file;
// The loss of the file has been reported and not yet mended.
bool loss_reported = false;

// Takes `fd` as the file to write, from its end.
void take_file(util::UniqueFd fd) {
  written_file = identity_of_open(fd.get());
  installed->file = std::move(fd);
  file_torn = ends_mid_line(installed->file.get());
}

// Makes sure the log's path still names the file written to, opening it afresh when it does not
// (removed, or renamed away by a rotation); fails when no file can be had there now. The first
// time a loss is found, `notice` gets what to say of it, once the line is written.
util::Result<> follow_path(std::string& notice) {
  if (const auto at_path = identity_at(installed->file_name); at_path && at_path == written_file) {
    return {};
  }
  const bool first = !loss_reported;
  loss_reported = true;
  util::Result<util::UniqueFd> fd = util::Error{"no way to open it again was given"};
  if (installed->reopen) fd = installed->reopen();
  if (!fd) {
    if (first) {
      notice = "the log file " + installed->file_name +
               " was removed or renamed, and no new one can be opened there: " + fd.error().text;
    }
    return fd.error();
  }
  take_file(*std::move(fd));
  loss_reported = false;
  if (first) {
    notice = "the log file " + installed->file_name +
             " was removed or renamed; a new one is opened there";
  }
  return {};
}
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

namespace {

// U+2028 and U+2029 (line and paragraph separators) and the bidirectional controls U+202A to
// U+202E and U+2066 to U+2069 at `i`, in UTF-8: a viewer may break a line or reorder text at
// them. The code point, or 0.
char32_t separator_or_bidi_control_at(std::string_view text, std::size_t i) {
  if (i + 2 >= text.size() || static_cast<unsigned char>(text[i]) != 0xe2) return 0;
  const auto second = static_cast<unsigned char>(text[i + 1]);
  const auto third = static_cast<unsigned char>(text[i + 2]);
  if (second == 0x80 && third >= 0xa8 && third <= 0xae) return 0x2000 + (third & 0x3f);
  if (second == 0x81 && third >= 0xa6 && third <= 0xa9) return 0x2040 + (third & 0x3f);
  return 0;
}

}  // namespace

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
    } else if (const char32_t mark = separator_or_bidi_control_at(text, i)) {
      out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(mark));
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string format_line(std::chrono::system_clock::time_point when, std::string_view target,
                        Level level, std::string_view message) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  const std::tm utc = util::utc_calendar(seconds);
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}", utc.tm_year + 1900,
                     utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, target,
                     level_name(level), message);
}

void install(Outputs outputs, Level threshold) {
  util::UniqueFd file = std::move(outputs.file);
  installed = new Outputs(std::move(outputs));
  take_file(std::move(file));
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
  util::Result<> written;
  std::string notice;
  {
    std::lock_guard lock(line_mutex());
    written = follow_path(notice);
    if (written) {
      const int file = installed->file.get();
      written = file_torn ? util::write_all(file, "\n" + line) : util::write_all(file, line);
      file_torn = !written && ends_mid_line(file);
    }
    if (installed->console) installed->console->write(line);
  }
  // Said outside the lock: standard error may be a pipe that nobody reads.
  if (!notice.empty()) std::fprintf(stderr, "%s\n", notice.c_str());
  if (!written) {
    // Lost for this output only; the agent carries on.
    std::fprintf(stderr, "failed to write a log record to %s (%s): %s",
                 installed->file_name.c_str(), written.error().text.c_str(), line.c_str());
  }
}
}  // namespace detail

}  // namespace app_agent::log
