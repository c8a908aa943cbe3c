#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "util/path.hpp"

namespace app_agent::util {
namespace {

TEST(PathSyntax, LexicalRules) {
  struct Case {
    std::string path;
    std::string file_name, parent;
    bool absolute, relative_part;
  };
  const std::vector<Case> cases = {
#ifdef _WIN32
      {R"(C:\a\b)", "b", R"(C:\a)", true, true},
      {R"(C:\a\b\)", "", R"(C:\a\b)", true, true},
      {R"(C:\a)", "a", R"(C:\)", true, true},
      {R"(C:\)", "", R"(C:\)", true, false},
      {"C:/a/b", "b", "C:/a", true, true},
      // Relative to the drive's working folder, or to the working drive's root.
      {"C:", "", "C:", false, false},
      {"C:x", "x", "C:", false, true},
      {R"(\x)", "x", R"(\)", false, true},
      {R"(\\server\share\x\y)", "y", R"(\\server\share\x)", true, true},
      {R"(\\server\share\x)", "x", R"(\\server\share\)", true, true},
      {R"(\\server\share)", "", R"(\\server\share)", true, false},
      {R"(\\?\C:\x)", "x", R"(\\?\C:\)", true, true},
      {R"(a\b)", "b", "a", false, true},
      {R"(..\x)", "x", "..", false, true},
#else
      {"/a/b", "b", "/a", true, true},
      {"/a/b/", "", "/a/b", true, true},
      {"/a//b", "b", "/a", true, true},
      {"/a", "a", "/", true, true},
      {"/", "", "/", true, false},
      {"//", "", "//", true, false},
      {"/usr/bin/..", "..", "/usr/bin", true, true},
#endif
      {"", "", "", false, false},
      {"a", "a", "", false, true},
      {"a/b", "b", "a", false, true},
      {"./x", "x", ".", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(file_name(c.path), c.file_name);
    EXPECT_EQ(parent(c.path), c.parent);
    EXPECT_EQ(is_absolute(c.path), c.absolute);
    EXPECT_EQ(has_relative_part(c.path), c.relative_part);
  }
}

TEST(PathSyntax, JoinAppendsRelativeAndTakesAbsolute) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
#ifdef _WIN32
      {"a", "b", R"(a\b)"},
      {"a/", "b", "a/b"},
      {R"(C:\)", "b", R"(C:\b)"},
      {R"(C:\base)", R"(D:\abs\logs)", R"(D:\abs\logs)"},
      {R"(C:\base)", R"(\\server\share\logs)", R"(\\server\share\logs)"},
      {"", "b", "b"},
#else
      {"a", "b", "a/b"},
      {"a/", "b", "a/b"},
      {"/", "b", "/b"},
      {"", "b", "b"},
      {"a", "", "a/"},
      {"/base", "/abs/logs", "/abs/logs"},
      {"/x/MacOS", "../../..", "/x/MacOS/../../.."},
      {"~/agent", "desktop.json", "~/agent/desktop.json"},
#endif
  };
  for (const auto& [base, part, joined] : cases) {
    EXPECT_EQ(join(base, part), joined) << base << " + " << part;
  }
#ifndef _WIN32
  EXPECT_EQ(join("/a", "b", "c.txt"), "/a/b/c.txt");
#endif
}

TEST(PathSyntax, ComponentsSkipEmptyOnes) {
  using Parts = std::vector<std::string_view>;
  EXPECT_EQ(components("/a//b/"), (Parts{"a", "b"}));
  EXPECT_EQ(components("x.app/Contents"), (Parts{"x.app", "Contents"}));
  EXPECT_EQ(components("/"), Parts{});
  EXPECT_EQ(components(""), Parts{});
}

}  // namespace
}  // namespace app_agent::util
