#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "log/bounded_writer.hpp"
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

// An output that takes lines only while its gate is open, and keeps what it took.
struct GatedOutput {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = true;
  bool inside = false;
  std::vector<std::string> taken;

  void take(const std::string& line) {
    std::unique_lock lock(mutex);
    inside = true;
    changed.notify_all();
    changed.wait(lock, [this] { return open; });
    taken.push_back(line);
    inside = false;
  }
  void set_open(bool value) {
    const std::lock_guard lock(mutex);
    open = value;
    changed.notify_all();
  }
  bool wait_inside() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [this] { return inside; });
  }
};

// Writers live as long as the process; each test's output outlives its test with it.
BoundedWriter& writer_to(const std::shared_ptr<GatedOutput>& output, std::size_t capacity) {
  static std::vector<BoundedWriter*> writers;
  writers.push_back(new BoundedWriter(
      [output](const std::string& line) { output->take(line); },
      [](std::size_t dropped) { return std::to_string(dropped) + " dropped"; }, capacity));
  return *writers.back();
}

TEST(BoundedWriter, AStuckOutputHoldsUpNoWriterAndWhatItMissedIsSaidOnce) {
  auto output = std::make_shared<GatedOutput>();
  output->set_open(false);
  BoundedWriter& writer = writer_to(output, 30);
  EXPECT_TRUE(writer.write("first....."));
  ASSERT_TRUE(output->wait_inside());
  // Room for three more while the first is being written; the rest are dropped at once.
  std::vector<bool> taken;
  for (const char* line : {"second....", "third.....", "fourth....", "fifth.....", "sixth....."}) {
    taken.push_back(writer.write(line));
  }
  EXPECT_EQ(taken, (std::vector<bool>{true, true, true, false, false}));
  output->set_open(true);
  writer.flush(std::chrono::seconds(5), std::chrono::steady_clock::now() + std::chrono::seconds(5));
  EXPECT_TRUE(writer.write("seventh..."));
  EXPECT_TRUE(writer.write("eighth...."));
  writer.flush(std::chrono::seconds(5), std::chrono::steady_clock::now() + std::chrono::seconds(5));
  const std::lock_guard lock(output->mutex);
  EXPECT_EQ(output->taken,
            (std::vector<std::string>{"first.....", "second....", "third.....", "fourth....",
                                      "2 dropped", "seventh...", "eighth...."}));
}

TEST(BoundedWriter, FlushGivesUpOnAStuckOutputAfterItsPatienceOrAtTheDeadline) {
  using namespace std::chrono_literals;
  struct Case {
    std::string what;
    std::chrono::milliseconds patience;
    std::chrono::milliseconds deadline;
  };
  const std::vector<Case> cases = {
      {"no progress for the patience", 50ms, 24h},
      {"the deadline", 24h, 50ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto output = std::make_shared<GatedOutput>();
    output->set_open(false);
    BoundedWriter& writer = writer_to(output, 1024);
    writer.write("stuck");
    writer.write("waiting");
    auto flushed = std::async(std::launch::async, [&] {
      writer.flush(c.patience, std::chrono::steady_clock::now() + c.deadline);
    });
    EXPECT_EQ(flushed.wait_for(5s), std::future_status::ready);
    // Lets a flush that did not give up end too.
    output->set_open(true);
  }
}

}  // namespace
}  // namespace app_agent::log
