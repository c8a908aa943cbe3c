#pragma once
// One block of memory that many short-lived objects are carved from, handed out front to back and
// reused from the start once all of them are gone: the parts of one request and its answer, say,
// cost no allocation each. What does not fit comes from the heap as usual.
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

namespace app_agent::util {

class Arena {
 public:
  // The block, `block_size` bytes, is taken from the heap only once something is carved from it.
  explicit Arena(std::size_t block_size) : block_size_(block_size) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // For objects of at most the heap's default alignment: a Mac's C++ library before macOS 10.14
  // has no allocation of a larger one, so ArenaAllocator takes those from std::allocator.
  void* allocate(std::size_t bytes, std::size_t alignment);
  void deallocate(void* pointer, std::size_t bytes) noexcept;

  // Gives the block back to the heap when nothing in it is alive; it is taken again when needed.
  void release() noexcept {
    if (live_ == 0) block_.reset();
  }

  // Bytes of the block in use: from its start to the end of the last object still alive in it.
  std::size_t used() const { return used_; }

 private:
  const std::size_t block_size_;
  std::unique_ptr<std::byte[]> block_;
  std::size_t used_ = 0;
  // Objects alive in the block.
  std::size_t live_ = 0;
};

// A standard allocator over an Arena; the default one, over none, takes from the heap.
template <class T>
class ArenaAllocator {
 public:
  using value_type = T;
  // Containers take the allocator of what they are moved, copied or swapped from.
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  ArenaAllocator() noexcept = default;
  explicit ArenaAllocator(Arena& arena) noexcept : arena_(&arena) {}
  template <class U>
  ArenaAllocator(const ArenaAllocator<U>& other) noexcept : arena_(other.arena()) {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    if (!from_arena()) return std::allocator<T>().allocate(n);
    return static_cast<T*>(arena_->allocate(n * sizeof(T), alignof(T)));
  }
  void deallocate(T* pointer, std::size_t n) noexcept {
    if (!from_arena()) return std::allocator<T>().deallocate(pointer, n);
    arena_->deallocate(pointer, n * sizeof(T));
  }

  Arena* arena() const noexcept { return arena_; }
  bool from_arena() const noexcept {
    return arena_ != nullptr && alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__;
  }

  template <class U>
  bool operator==(const ArenaAllocator<U>& other) const noexcept {
    return arena_ == other.arena();
  }

 private:
  Arena* arena_ = nullptr;
};

}  // namespace app_agent::util
