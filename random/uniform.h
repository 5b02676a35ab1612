#pragma once
// Uniform reals in [0, 1) from a four-tap shift-register generator over a
// table of 16384 words that a Park-Miller congruential sequence fills.
// The same seed gives the same draws only from the same draw counter:
// seeding refills the table but keeps the counter.
#include <array>
#include <cstdint>

namespace pellumar {

class UniformGenerator {
 public:
  static constexpr int kSize = 16384;

  // Fills the table from s. A negative s prints "SEED error." on standard
  // output and changes nothing.
  void seed(int s);
  // The next real in [0, 1); 0 for every draw until seeded.
  double next();

  std::int32_t entry(int i) const { return table_[static_cast<std::size_t>(i & (kSize - 1))]; }

 private:
  std::array<std::int32_t, kSize> table_{};
  // Counts draws; unsigned so that it wraps without undefined behaviour,
  // and indexing stays right through the wrap since 16384 divides 2^32.
  std::uint32_t drawn_ = 0;
};

// The process-wide generator: start-up seeds it, ovitrap placement draws.
UniformGenerator& processGenerator();
void seed(int s);

}  // namespace pellumar
