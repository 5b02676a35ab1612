#pragma once
// Number text for the house setup file, written straight into a buffer.
#include <cstddef>

namespace pellumar {

// Room putFixed6 may need: the longest double in fixed notation has 309
// integer digits.
constexpr std::size_t kFixed6MaxChars = 330;

// Writes v as printf's "%.6f" does in the C locale (round half to even on
// the exact binary value, "-" kept on negative zero) and returns the end.
char* putFixed6(char* out, double v);

}  // namespace pellumar
