#include "house/fixed_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace pellumar {

namespace {

// "00" to "99", for writing two digits at a time.
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

}  // namespace

char* putFixed6(char* out, double v) {
  // Large, infinite and NaN values take the general road.
  if (!(std::fabs(v) < 1e9)) return std::to_chars(out, out + kFixed6MaxChars, v, std::chars_format::fixed, 6).ptr;
  if (std::signbit(v)) {
    *out++ = '-';
    v = -v;
  }
  // p is v * 10^6 rounded; its fractional part is exact (p < 2^53). Only a
  // fraction of exactly one half can hide which way the exact product lies,
  // and then fma gives the rounding error of the product exactly.
  double p = v * 1e6;
  auto n = static_cast<std::uint64_t>(p);  // p < 2^53: truncation is floor, exactly
  double frac = p - static_cast<double>(n);
  if (frac > 0.5) {
    ++n;
  } else if (frac == 0.5) {
    double e = std::fma(v, 1e6, -p);
    if (e > 0 || (e == 0 && (n & 1))) ++n;
  }

  out = std::to_chars(out, out + 16, n / 1000000).ptr;
  auto f = static_cast<unsigned>(n % 1000000);
  out[0] = '.';
  std::memcpy(out + 1, kPairs + 2 * (f / 10000), 2);
  std::memcpy(out + 3, kPairs + 2 * (f / 100 % 100), 2);
  std::memcpy(out + 5, kPairs + 2 * (f % 100), 2);
  return out + 7;
}

}  // namespace pellumar
