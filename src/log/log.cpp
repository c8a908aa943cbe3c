#include "log/log.hpp"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "log/bounded_writer.hpp"
#include "log/log_file.hpp"
#include "util/calendar.hpp"
#include "util/write_all.hpp"

namespace app_agent::log {

namespace detail {
std::atomic<Level> max_level{Level::off};
}

namespace {

using namespace std::chrono_literals;

// Bytes that may wait for each output: the file's room holds the lines of a busy moment, while a
// volume that stops answering cannot take all memory.
constexpr std::size_t file_room = 1024 * 1024;
constexpr std::size_t console_room = 64 * 1024;

int descriptor_of(std::FILE* stream) {
#ifdef _WIN32
  return ::_fileno(stream);
#else
  return ::fileno(stream);
#endif
}

// What the log writes with. Set once, before any other thread logs, and never destroyed: threads
// may log while the process ends.
struct Installed {
  Outputs outputs;
  // The descriptors of standard output and error: on Windows, joining a console may move them.
  int standard_output = descriptor_of(stdout);
  int standard_error = descriptor_of(stderr);
  BoundedWriter* file = nullptr;
  BoundedWriter* console = nullptr;
  BoundedWriter* errors = nullptr;
};
Installed* installed = nullptr;

// What only the file's writer thread touches, from install on. Whether the file's last line is
// unfinished (a write cut short when the disk was full): the next record then starts on a line of
// its own.
bool file_torn = false;
// Which file the log writes, to notice when its path names another file or none.
std::optional<FileIdentity> written_file;
// The loss of the file has been reported and not yet mended.
bool loss_reported = false;

// Takes `fd` as the file to write, from its end.
void take_file(util::UniqueFd fd) {
  written_file = identity_of_open(fd.get());
  installed->outputs.file = std::move(fd);
  file_torn = ends_mid_line(installed->outputs.file.get());
}

// Makes sure the log's path still names the file written to, opening it afresh when it does not
// (removed, or renamed away by a rotation); fails when no file can be had there now. The first
// time a loss is found, `notice` gets what to say of it, once the line is written.
util::Result<> follow_path(std::string& notice) {
  const std::string& name = installed->outputs.file_name;
  if (const auto at_path = identity_at(name); at_path && at_path == written_file) return {};
  const bool first = !loss_reported;
  loss_reported = true;
  util::Result<util::UniqueFd> fd = util::Error{"no way to open it again was given"};
  if (installed->outputs.reopen) fd = installed->outputs.reopen();
  if (!fd) {
    if (first) {
      notice = "the log file " + name +
               " was removed or renamed, and no new one can be opened there: " + fd.error().text;
    }
    return fd.error();
  }
  take_file(*std::move(fd));
  loss_reported = false;
  if (first) notice = "the log file " + name + " was removed or renamed; a new one is opened there";
  return {};
}

void report(std::string text) {
  installed->errors->write(std::move(text));
}

std::string failure_report(std::string_view output, std::string_view why, std::string_view line) {
  return fmt::format("failed to write a log record to {} ({}): {}", output, why, line);
}

// The file's writer: the path check and the write, then the line on to standard output.
void write_to_file(const std::string& line) {
  std::string notice;
  util::Result<> written = follow_path(notice);
  if (written) {
    const int file = installed->outputs.file.get();
    written = file_torn ? util::write_all(file, "\n" + line) : util::write_all(file, line);
    file_torn = !written && ends_mid_line(file);
  }
  if (!notice.empty()) report(notice + "\n");
  if (!written) {
    // Lost for this output only; the agent carries on.
    report(failure_report(installed->outputs.file_name, written.error().text, line));
  }
  if (installed->console) installed->console->write(line);
}

void write_to_console(const std::string& line) {
  if (const auto written = util::write_all(installed->standard_output, line); !written) {
    report(failure_report("standard output", written.error().text, line));
  }
}

void write_to_standard_error(const std::string& text) {
  // Nowhere is left to say that this failed.
  (void)util::write_all(installed->standard_error, text);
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

util::Result<> install(Outputs outputs, Level threshold) {
  util::UniqueFd file = std::move(outputs.file);
  const bool console = outputs.standard_output;
  installed = new Installed{.outputs = std::move(outputs)};
  take_file(std::move(file));
  try {
    installed->errors = new BoundedWriter(
        write_to_standard_error,
        [](std::size_t dropped) {
          return fmt::format(
              "{} reports were not written here while standard error was not being read\n",
              dropped);
        },
        console_room);
    if (console) {
      installed->console = new BoundedWriter(
          write_to_console,
          [](std::size_t dropped) {
            return fmt::format(
                "{} log lines were not written here while this output was not being read; the "
                "log file has them\n",
                dropped);
          },
          console_room);
    }
    installed->file = new BoundedWriter(
        write_to_file,
        [](std::size_t dropped) {
          return format_line(std::chrono::system_clock::now(), app, Level::error,
                             fmt::format("{} log records were lost here while the log file did "
                                         "not keep up; standard error has them",
                                         dropped)) +
                 '\n';
        },
        file_room);
  } catch (const std::system_error& e) {
    return util::Error{std::string("failed to start the log's writers: ") + e.what()};
  }
  detail::max_level.store(threshold, std::memory_order_release);
  return {};
}

void flush(std::chrono::steady_clock::time_point deadline) {
  if (!installed || !installed->file) return;
  // Long enough for any output that takes lines; one that does not must not hold up the end.
  constexpr auto patience = 200ms;
  // The file's writer first: it hands lines on to the others.
  for (BoundedWriter* writer : {installed->file, installed->console, installed->errors}) {
    if (writer) writer->flush(patience, deadline);
  }
}

namespace detail {
void emit(Level level, std::string_view target, std::string_view message) {
  if (!installed || !passes(max_level.load(std::memory_order_relaxed), target, level)) return;
  std::string line =
      format_line(std::chrono::system_clock::now(), target, level, escape_controls(message));
  line += '\n';
  if (!installed->file->write(line)) {
    report(failure_report(installed->outputs.file_name, "too many records wait for it", line));
  }
}
}  // namespace detail

}  // namespace app_agent::log
