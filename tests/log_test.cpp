#include <gtest/gtest.h>

#include "log/log.hpp"
#include "util/quoting.hpp"

namespace app_agent::log {
namespace {

TEST(LogFilter, KeepsTheAgentsRecordsUnderTheThresholdAndAllErrors) {
  struct Case {
    Level threshold;
    std::string_view target;
    Level level;
    bool kept;
  };
  const Case cases[] = {
      {Level::info, app, Level::info, true},
      {Level::info, app, Level::debug, false},
      {Level::info, "platform", Level::warn, false},
      {Level::info, "platform", Level::info, false},
      {Level::info, "platform", Level::error, true},
      {Level::debug, app, Level::debug, true},
      {Level::debug, "platform", Level::debug, false},
      {Level::trace, "app_agent::application", Level::error, true},
      {Level::off, app, Level::error, false},
      {Level::error, app, Level::warn, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(passes(c.threshold, c.target, c.level), c.kept)
        << level_name(c.threshold) << " " << c.target << " " << level_name(c.level);
  }
}

TEST(LogFormat, LineHoldsUtcDateTimeTargetLevel) {
  // 2024-05-01 09:30:00 UTC
  const auto when = std::chrono::system_clock::from_time_t(1714555800);
  EXPECT_EQ(format_line(when, "app", Level::info, "App Ready!"),
            "[2024-05-01][09:30:00][app][INFO] App Ready!");
  EXPECT_EQ(format_line(when, "app_agent::application", Level::error, "x"),
            "[2024-05-01][09:30:00][app_agent::application][ERROR] x");
  EXPECT_EQ(format_line(when, "app", Level::warn, ""), "[2024-05-01][09:30:00][app][WARN] ");
}

TEST(LogEscape, ControlCharactersCannotForgeALine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain text é", "plain text é"},
      {"a\nb", "a\\nb"},
      {"a\r\nb", "a\\r\\nb"},
      {"tab\there", "tab\\there"},
      {"\x1b[31mred", "\\u001b[31mred"},
      {std::string("nul\0x", 5), "nul\\u0000x"},
      {"del\x7f", "del\\u007f"},
      {"c1 \xc2\x9b", "c1 \\u009b"},
      {"back\\slash", "back\\slash"},
      // Line and paragraph separators, and the bidirectional controls that reorder a line.
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       "a\\u2028b\\u2029"},
      {"\xe2\x80\xae"
       "evil\xe2\x80\xac",
       "\\u202eevil\\u202c"},
      {"\xe2\x81\xa6x\xe2\x81\xa9", "\\u2066x\\u2069"},
      // Their neighbours are ordinary text: U+2027, U+202F, U+2065 and U+206A.
      {"\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
       "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
      {"cut \xe2\x80", "cut \xe2\x80"},
  };
  for (const auto& [raw, escaped] : cases) EXPECT_EQ(escape_controls(raw), escaped);
}

TEST(LogQuoted, PathInDoubleQuotesWithEveryControlCharacterEscapedOnce) {
  EXPECT_EQ(escape_controls(util::quoted("/a/b")), "\"/a/b\"");
  EXPECT_EQ(escape_controls(util::quoted("/a \"b\"\\c")), "\"/a \\\"b\\\"\\\\c\"");
  EXPECT_EQ(escape_controls(util::quoted("/a\nb\x1b")), "\"/a\\nb\\u001b\"");
  // A backslash that was in the path stays apart from one the log adds.
  EXPECT_EQ(escape_controls(util::quoted("/a\\nb")), "\"/a\\\\nb\"");
}

}  // namespace
}  // namespace app_agent::log
