#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "util/path.hpp"
#include "util/read_file.hpp"
#include "util/system_error.hpp"

namespace app_agent::util {
namespace {

using test_support::TempDir;

TEST(Path, CanonicalResolvesLinksAndDotDots) {
  TempDir root;
  test_support::make_folders(root / "real/inner");
  ASSERT_EQ(::symlink((root / "real").c_str(), (root / "link").c_str()), 0);
  const std::string real = canonical(root / "real").value();
  EXPECT_TRUE(is_absolute(real));
  EXPECT_EQ(canonical(root / "link/inner/..").value(), real);
  EXPECT_EQ(canonical(root / "real/./inner").value(), join(real, "inner"));
  EXPECT_EQ(canonical(root / "missing").error().text,
            "cannot resolve " + (root / "missing") + ": " + system_error_text(ENOENT));
}

TEST(Path, CreateFoldersMakesEveryMissingLevel) {
  TempDir root;
  EXPECT_TRUE(create_folders(root / "a/b//c/").has_value());
  EXPECT_TRUE(test_support::exists(root / "a/b/c"));
  EXPECT_TRUE(create_folders(root / "a/b").has_value());  // already there
  test_support::write_file(root / "file", "");
  EXPECT_EQ(create_folders(root / "file").error().text, system_error_text(ENOTDIR));
  EXPECT_EQ(create_folders(root / "file/below").error().text, system_error_text(ENOTDIR));
}

TEST(Path, WorkingFolderIsWhereTheProcessStands) {
  TempDir root;
  const std::string previous = working_folder().value();
  ASSERT_EQ(::chdir(root.path().c_str()), 0);
  const auto here = working_folder();
  ASSERT_EQ(::chdir(previous.c_str()), 0);
  EXPECT_EQ(here.value(), test_support::canonical(root.path()));
}

// Whatever is at the path, the read neither waits nor takes more memory than the limit.
TEST(ReadFile, ReadsOnlyRegularFilesUpToTheLimit) {
  TempDir root;
  test_support::write_file(root / "small", "{}");
  test_support::write_file(root / "empty", "");
  test_support::write_file(root / "at-limit", std::string(read_limit, ' '));
  test_support::write_file(root / "over-limit", std::string(read_limit + 1, ' '));
  // Sparse: 2 GiB long, no room on disk.
  {
    const int fd = ::open((root / "huge").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);
    ::close(fd);
  }
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", (root / "zeros").c_str()), 0);
  ASSERT_EQ(::symlink((root / "small").c_str(), (root / "link").c_str()), 0);
  struct Case {
    std::string name;
    std::optional<std::size_t> size;  // nothing: not read
    std::string error;
  };
  const std::string too_large = "larger than " + std::to_string(read_limit) + " bytes";
  const std::vector<Case> cases = {
      {"small", 2, ""},
      {"empty", 0, ""},
      {"link", 2, ""},
      {"at-limit", read_limit, ""},
      {"over-limit", std::nullopt, too_large},
      {"huge", std::nullopt, too_large},
      {"pipe", std::nullopt, "not a regular file"},
      {"zeros", std::nullopt, "not a regular file"},
      {"", std::nullopt, "not a regular file"},  // the folder itself
      {"missing", std::nullopt, system_error_text(ENOENT)},
  };
  // One string for every case, as a caller that reads often keeps it: a smaller file after a
  // larger.
  std::string kept = "earlier text";
  KeptFile kept_file;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.name.empty() ? root.path() : root / c.name;
    const auto content = read_file(path);
    if (c.size) {
      ASSERT_TRUE(content.has_value()) << content.error().text;
      EXPECT_EQ(content->size(), *c.size);
    } else {
      ASSERT_FALSE(content.has_value());
      EXPECT_EQ(content.error().text, c.error);
    }
    // The same through one kept descriptor, which goes from file to file with the cases, or
    // nothing where no regular file is.
    const auto kept_read = kept_file.read(path, kept);
    if (c.error == "not a regular file" || c.name == "missing") {
      EXPECT_FALSE(kept_read.has_value());
    } else {
      ASSERT_TRUE(kept_read.has_value());
      EXPECT_EQ(kept_read->has_value(), content.has_value());
      if (content && *kept_read) {
        EXPECT_EQ(kept, *content);
      } else if (!content && !*kept_read) {
        EXPECT_EQ(kept_read->error().text, content.error().text);
      }
    }
  }
}

// Whatever happens to the file between two reads, the second reads what the path names then.
TEST(ReadFile, KeptFileFollowsWhatThePathNames) {
  TempDir root;
  const std::string path = root / "state.json";
  const auto replace = [&](const std::string& text) {
    test_support::write_file(root / "next", text);
    ASSERT_EQ(::rename((root / "next").c_str(), path.c_str()), 0);
  };
  // In place: the same file, truncated and written.
  const auto rewrite = [&](const std::string& text) { test_support::write_file(path, text); };
  struct Step {
    std::string name;
    std::function<void()> change;
    std::optional<std::string> text;  // nothing: no regular file to read
  };
  const std::vector<Step> steps = {
      {"first", [&] { test_support::write_file(path, "one"); }, "one"},
      {"unchanged", [] {}, "one"},
      {"grown in place", [&] { rewrite("one two three"); }, "one two three"},
      {"shrunk in place", [&] { rewrite("1"); }, "1"},
      {"replaced by a rename", [&] { replace("renamed in"); }, "renamed in"},
      {"removed", [&] { ASSERT_EQ(::unlink(path.c_str()), 0); }, std::nullopt},
      {"back", [&] { replace("back"); }, "back"},
      {"a folder in its place",
       [&] {
         ASSERT_EQ(::unlink(path.c_str()), 0);
         ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
       },
       std::nullopt},
      {"a link to a file",
       [&] {
         ASSERT_EQ(::rmdir(path.c_str()), 0);
         test_support::write_file(root / "target", "through the link");
         ASSERT_EQ(::symlink((root / "target").c_str(), path.c_str()), 0);
       },
       "through the link"},
      {"the link's file replaced",
       [&] {
         test_support::write_file(root / "other", "other");
         ASSERT_EQ(::rename((root / "other").c_str(), (root / "target").c_str()), 0);
       },
       "other"},
  };
  KeptFile kept;
  std::string content;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    const auto read = kept.read(path, content);
    ASSERT_EQ(read.has_value(), step.text.has_value());
    if (!read) continue;
    ASSERT_TRUE(read->has_value()) << read->error().text;
    EXPECT_EQ(content, *step.text);
  }
}

}  // namespace
}  // namespace app_agent::util
