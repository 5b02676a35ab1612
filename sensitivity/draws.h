#pragma once
// Random draws that are the same on every platform from the same seed: the
// standard engine is specified to the bit, its distributions are not.
#include <cstdint>
#include <random>

namespace pellumar::sensitivity {

class Draws {
 public:
  explicit Draws(std::uint64_t seed) : rng_(seed) {}
  // Uniform in [0, n), without the bias of a plain modulo.
  std::uint64_t below(std::uint64_t n) {
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % n;
    std::uint64_t x;
    do x = rng_(); while (x >= limit);
    return x % n;
  }

 private:
  std::mt19937_64 rng_;
};

}  // namespace pellumar::sensitivity
