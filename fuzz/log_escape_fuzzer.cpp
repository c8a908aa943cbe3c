// Log-message escaping: no control character survives, a line stays one line, and text without
// controls is written as it is.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "check.hpp"
#include "log/log.hpp"

namespace {

using fuzz::check;
namespace log = app_agent::log;

bool is_c1_at(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]) == 0xc2 && i + 1 < text.size() &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[i + 1]) <= 0x9f;
}

// U+2028 to U+202E and U+2066 to U+2069 in UTF-8.
bool is_separator_or_bidi_at(std::string_view text, std::size_t i) {
  if (i + 2 >= text.size() || static_cast<unsigned char>(text[i]) != 0xe2) return false;
  const auto second = static_cast<unsigned char>(text[i + 1]);
  const auto third = static_cast<unsigned char>(text[i + 2]);
  return (second == 0x80 && third >= 0xa8 && third <= 0xae) ||
         (second == 0x81 && third >= 0xa6 && third <= 0xa9);
}

bool has_controls(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f || is_c1_at(text, i) || is_separator_or_bidi_at(text, i)) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first bytes choose the time and the level; the rest is the message.
  std::int64_t seconds = 0;
  const std::size_t time_size = std::min(size, sizeof seconds);
  std::memcpy(&seconds, data, time_size);
  const auto level = static_cast<log::Level>(size > time_size ? data[time_size] % 6 : 3);
  const std::size_t skipped = std::min(size, time_size + 1);
  const std::string_view message = fuzz::as_text(data + skipped, size - skipped);

  const std::string escaped = log::escape_controls(message);
  check(!has_controls(escaped), "no control character survives escaping");
  check(escaped.size() <= 6 * message.size(), "an escape is at most six bytes");
  if (!has_controls(message)) check(escaped == message, "text without controls stays as it is");

  // Seconds far from now still make a line; only the date fields may be meaningless.
  const auto when = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(seconds % (std::int64_t{1} << 33))));
  const std::string line = log::format_line(when, log::app, level, escaped);
  check(line.find_first_of("\r\n") == std::string::npos, "a record is one line");
  check(line.starts_with('[') && line.ends_with(escaped), "a record is a header then the text");
  return 0;
}
