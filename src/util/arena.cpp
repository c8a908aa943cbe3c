#include "util/arena.hpp"

#include <functional>

namespace app_agent::util {

void* Arena::allocate(std::size_t bytes, std::size_t alignment) {
  if (!block_) block_.reset(new std::byte[block_size_]);
  const std::size_t start = (used_ + alignment - 1) & ~(alignment - 1);
  if (start <= block_size_ && bytes <= block_size_ - start) {
    used_ = start + bytes;
    ++live_;
    return block_.get() + start;
  }
  return ::operator new(bytes);
}

void Arena::deallocate(void* pointer, std::size_t bytes) noexcept {
  const auto* byte = static_cast<const std::byte*>(pointer);
  // The standard's order of pointers holds across allocations, where `<` need not.
  if (block_ && !std::less<const std::byte*>()(byte, block_.get()) &&
      std::less<const std::byte*>()(byte, block_.get() + block_size_)) {
    if (--live_ == 0) {
      used_ = 0;
    } else if (byte + bytes == block_.get() + used_) {
      // The last one carved, as when a string grows: its room is taken again at once.
      used_ = static_cast<std::size_t>(byte - block_.get());
    }
    return;
  }
  ::operator delete(pointer);
}

}  // namespace app_agent::util
