#include <gtest/gtest.h>

#include <boost/beast/http/fields.hpp>
#include <string>
#include <vector>

#include "util/arena.hpp"

namespace app_agent::util {
namespace {

namespace http = boost::beast::http;

bool inside(const void* pointer, const void* first, std::size_t bytes) {
  const auto at = reinterpret_cast<std::uintptr_t>(pointer);
  const auto start = reinterpret_cast<std::uintptr_t>(first);
  return at >= start && at < start + bytes;
}

// Carved front to back, aligned, reused from the start once nothing in it is alive; what does not
// fit comes from the heap and goes back there.
TEST(Arena, ReusesItsBlockOnceEverythingInItIsGone) {
  Arena arena(256);
  void* first = arena.allocate(10, 1);
  void* second = arena.allocate(16, 8);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(second) % 8, 0u);
  EXPECT_EQ(arena.used(), 32u);
  void* large = arena.allocate(1024, 8);
  EXPECT_FALSE(inside(large, first, 256));
  arena.deallocate(large, 1024);
  EXPECT_EQ(arena.used(), 32u);

  arena.deallocate(first, 10);
  EXPECT_EQ(arena.used(), 32u);
  arena.release();  // something is still alive in it: kept
  arena.deallocate(second, 16);
  EXPECT_EQ(arena.used(), 0u);
  EXPECT_EQ(arena.allocate(10, 1), first);

  // Given back with nothing alive, and taken again for the next.
  arena.deallocate(first, 10);
  arena.release();
  void* again = arena.allocate(10, 1);
  EXPECT_EQ(arena.used(), 10u);
  arena.deallocate(again, 10);
}

TEST(Arena, TheLastCarvedIsTakenAgainAtOnce) {
  Arena arena(256);
  void* kept = arena.allocate(8, 8);
  void* last = arena.allocate(40, 8);
  arena.deallocate(last, 40);
  EXPECT_EQ(arena.used(), 8u);
  EXPECT_EQ(arena.allocate(40, 8), last);
  arena.deallocate(kept, 8);
}

// The containers the server keeps there: header fields, and strings that outgrow the block.
TEST(ArenaAllocator, HoldsHeaderFieldsAndStrings) {
  Arena arena(512);
  {
    http::basic_fields<ArenaAllocator<char>> fields{ArenaAllocator<char>(arena)};
    fields.insert(http::field::host, "127.0.0.1:8080");
    fields.insert(http::field::origin, "https://app.brelko.com");
    fields.set(http::field::origin, "https://other.test");
    EXPECT_EQ(fields[http::field::origin], "https://other.test");
    EXPECT_GT(arena.used(), 0u);

    using Text = std::basic_string<char, std::char_traits<char>, ArenaAllocator<char>>;
    Text text{ArenaAllocator<char>(arena)};
    text.assign(2000, 'x');
    EXPECT_EQ(text.size(), 2000u);
    Text moved = std::move(text);
    EXPECT_EQ(moved.get_allocator(), ArenaAllocator<char>(arena));
  }
  EXPECT_EQ(arena.used(), 0u);

  // Without an arena, the heap.
  std::vector<int, ArenaAllocator<int>> numbers(100, 7);
  EXPECT_EQ(numbers.get_allocator().arena(), nullptr);
  EXPECT_NE(ArenaAllocator<char>(arena), ArenaAllocator<char>());

  // A type aligned beyond the heap's default is left to std::allocator, which knows what the
  // system's library can align (a Mac's before macOS 10.14 cannot).
  struct alignas(64) Line {
    char bytes[64];
  };
  std::vector<Line, ArenaAllocator<Line>> lines(3, Line{}, ArenaAllocator<Line>(arena));
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_EQ(arena.used(), 0u);
}

}  // namespace
}  // namespace app_agent::util
