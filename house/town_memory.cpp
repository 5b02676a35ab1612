#include "house/town_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>

// Under the address sanitizer every sequence is an allocation of its own,
// so that the sanitizer sees each one's bounds.
#if defined(__SANITIZE_ADDRESS__)
#define PELLUMAR_TOWN_MEMORY_PLAIN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELLUMAR_TOWN_MEMORY_PLAIN 1
#endif
#endif

namespace pellumar::town_memory {

#ifdef PELLUMAR_TOWN_MEMORY_PLAIN

void* allocate(std::size_t bytes) { return ::operator new(bytes); }
void release(void* p, std::size_t) noexcept { ::operator delete(p); }

#else

namespace {

// Blocks up to 4 KB come in steps of 16 bytes from per-thread free lists and
// chunks; larger ones (a house with hundreds of containers) from new.
constexpr std::size_t kGranule = 16;
constexpr std::size_t kClasses = 256;
constexpr std::size_t kLargest = kGranule * kClasses;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Chunks double from a small one, for a small town, up to this size; from
// the size of a huge page on, the system is asked for huge pages.
constexpr std::size_t kFirstChunk = std::size_t{256} << 10;
constexpr std::size_t kLargestChunk = std::size_t{32} << 20;

struct FreeBlock {
  FreeBlock* next;
};

// Each thread takes and keeps blocks without a lock. Trivially destructible,
// so that destructors running after the thread's own (the town's, at exit)
// may still release into it.
struct Cache {
  FreeBlock* free[kClasses + 1];
  char* bump;
  char* end;
};
thread_local Cache cache;

// What ended threads left, and the next chunk's size.
std::mutex lock;
FreeBlock* leftFree[kClasses + 1];
struct Region {
  char* begin;
  char* end;
};
Region leftRegions[64];
int leftRegionCount = 0;
std::size_t nextChunk = kFirstChunk;

char* mapChunk(std::size_t size) {
  if (size < kHugePage) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<char*>(p);
  }
  // Aligned to a huge page, so that the system can back it with huge pages.
  const std::size_t mapped = size + kHugePage;
  void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) ::munmap(p, aligned - start);
  const std::uintptr_t tail = aligned + size;
  if (start + mapped > tail) ::munmap(reinterpret_cast<void*>(tail), start + mapped - tail);
#ifdef MADV_HUGEPAGE
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<char*>(aligned);
}

void push(FreeBlock*& list, void* p) {
  auto* b = static_cast<FreeBlock*>(p);
  b->next = list;
  list = b;
}

// Hands a thread's free blocks and the rest of its chunk to the threads
// that come after it.
struct HandBack {
  bool armed = false;
  ~HandBack() {
    std::lock_guard<std::mutex> guard(lock);
    for (std::size_t c = 1; c <= kClasses; ++c) {
      while (FreeBlock* b = cache.free[c]) {
        cache.free[c] = b->next;
        push(leftFree[c], b);
      }
    }
    if (cache.end - cache.bump >= static_cast<std::ptrdiff_t>(kGranule) && leftRegionCount < 64)
      leftRegions[leftRegionCount++] = {cache.bump, cache.end};
    cache.bump = cache.end = nullptr;
  }
};
thread_local HandBack handBack;

// The rest of the thread's chunk, too small for the block wanted, becomes a
// free block of the largest class it holds.
void keepRest() {
  const std::size_t rest = static_cast<std::size_t>(cache.end - cache.bump);
  if (rest >= kGranule) push(cache.free[rest / kGranule < kClasses ? rest / kGranule : kClasses], cache.bump);
  cache.bump = cache.end = nullptr;
}

// A block of class c when the thread's own list and chunk are empty.
void* refill(std::size_t c) {
  handBack.armed = true;
  const std::size_t size = c * kGranule;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (FreeBlock* b = leftFree[c]) {
      leftFree[c] = nullptr;
      cache.free[c] = b->next;
      return b;
    }
    keepRest();
    if (leftRegionCount > 0) {
      const Region r = leftRegions[--leftRegionCount];
      cache.bump = r.begin;
      cache.end = r.end;
    }
    if (static_cast<std::size_t>(cache.end - cache.bump) < size) {
      keepRest();
      const std::size_t chunk = nextChunk;
      cache.bump = mapChunk(chunk);
      cache.end = cache.bump + chunk;
      if (nextChunk < kLargestChunk) nextChunk *= 2;
    }
  }
  void* p = cache.bump;
  cache.bump += size;
  return p;
}

}  // namespace

void* allocate(std::size_t bytes) {
  if (bytes > kLargest) return ::operator new(bytes);
  const std::size_t c = (bytes + kGranule - 1) / kGranule + (bytes == 0);
  if (FreeBlock* b = cache.free[c]) {
    cache.free[c] = b->next;
    return b;
  }
  const std::size_t size = c * kGranule;
  if (static_cast<std::size_t>(cache.end - cache.bump) >= size) {
    void* p = cache.bump;
    cache.bump += size;
    return p;
  }
  return refill(c);
}

void release(void* p, std::size_t bytes) noexcept {
  if (!p) return;
  if (bytes > kLargest) {
    ::operator delete(p);
    return;
  }
  push(cache.free[(bytes + kGranule - 1) / kGranule + (bytes == 0)], p);
}

#endif

}  // namespace pellumar::town_memory
