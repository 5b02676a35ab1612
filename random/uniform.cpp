/*
 * Fills a 16384-entry table from a Park-Miller sequence, then makes each draw by XORing four table
 * entries at fixed offsets from the draw count and storing the result back in the table. One
 * function-local instance serves the whole process through processGenerator and seed.
 */
#include "random/uniform.h"

#include <cstdio>

namespace pellumar {

namespace {
constexpr std::int64_t kModulus = 2147483647;  // 2^31 - 1
constexpr std::int64_t kMultiplier = 16807;
// kSize is a power of two, so masking with kSize - 1 wraps any index into the table.
constexpr std::uint32_t kMask = UniformGenerator::kSize - 1;
// The double nearest 1 / (2^31 + 1): the largest 31-bit value stays below 1.
constexpr double kScale = 4.656612870908988e-10;
}  // namespace

void UniformGenerator::seed(int s) {
  if (s < 0) {
    std::fputs("SEED error.\n", stdout);
    return;
  }
  std::int64_t x = s;
  for (auto& entry : table_) {
    x = (kMultiplier * x) % kModulus;
    entry = static_cast<std::int32_t>(x);
  }
}

double UniformGenerator::next() {
  std::uint32_t n = ++drawn_;
  std::int32_t v = table_[(n - 6988) & kMask] ^ table_[(n + 6695) & kMask] ^
                   table_[(n - 1586) & kMask] ^ table_[(n - 471) & kMask];
  table_[n & kMask] = v;
  return v * kScale;
}

UniformGenerator& processGenerator() {
  static UniformGenerator generator;
  return generator;
}

void seed(int s) { processGenerator().seed(s); }

}  // namespace pellumar
