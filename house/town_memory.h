#pragma once
// Memory for the sequences inside the town: containers and cohorts. A large
// town is some hundred thousand small sequences; taken from big blocks that
// the system may back with huge pages, they cost a few page faults instead
// of one for every 4 KB, and no bookkeeping beside each sequence (the
// allocator is told the size on release). Released memory is kept for
// later towns of the process, never handed back to the system.
#include <cstddef>
#include <new>
#include <vector>

namespace pellumar {

namespace town_memory {
void* allocate(std::size_t bytes);
void release(void* p, std::size_t bytes) noexcept;
}  // namespace town_memory

template <class T>
struct TownAllocator {
  using value_type = T;
  TownAllocator() noexcept = default;
  template <class U>
  TownAllocator(const TownAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(town_memory::allocate(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { town_memory::release(p, n * sizeof(T)); }
  friend bool operator==(const TownAllocator&, const TownAllocator&) { return true; }
};

// A contiguous growable array of the town.
template <class T>
using Sequence = std::vector<T, TownAllocator<T>>;

}  // namespace pellumar
