#pragma once
// The most memory a piece of code holds at once, counted by the sanitizer's
// allocator hooks (what is asked of the allocator, not what the process
// maps), so that a reader's memory can be held against the size of its
// input on every input at little cost.
#include <atomic>
#include <cstddef>
#include <sanitizer/allocator_interface.h>

namespace fuzz_memory {

inline std::atomic<bool> tracking{false};
inline std::atomic<long long> inUse{0}, peak{0};

inline void onMalloc(const volatile void*, std::size_t size) {
  if (!tracking) return;
  long long now = inUse += static_cast<long long>(size);
  long long seen = peak;
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

inline void onFree(const volatile void* p) {
  if (tracking && p) inUse -= static_cast<long long>(__sanitizer_get_allocated_size(const_cast<const void*>(p)));
}

// Call once, from LLVMFuzzerInitialize.
inline void install() { __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree); }

// The peak of what f allocates and has not freed, in bytes.
template <class F>
long long peakOf(F&& f) {
  inUse = 0;
  peak = 0;
  tracking = true;
  struct Stop {
    ~Stop() { tracking = false; }
  } stop;
  f();
  return peak;
}

}  // namespace fuzz_memory
