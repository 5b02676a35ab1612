#pragma once
// Numbers in files: always the classic format ("." as decimal point, no
// grouping), whatever the process locale says.
#include <string>
#include <string_view>

namespace pellumar {

// How cleanly a value text converted.
enum class Conversion {
  Clean,         // the whole text is the number (surrounding blanks allowed)
  Fraction,      // an integer followed by a fractional part ("2.5", "2.000000")
  TrailingText,  // a number followed by something else ("12 days", "1E3" as integer)
  NotANumber,    // does not start with a number (empty text, letters)
  OutOfRange,    // a number too large for its type
};

// A value that is NotANumber or OutOfRange carries no usable number: the
// loader then leaves the store value as it was.
inline bool usable(Conversion c) {
  return c == Conversion::Clean || c == Conversion::Fraction || c == Conversion::TrailingText;
}

const char* describe(Conversion c);

struct IntResult {
  int value = 0;
  Conversion status = Conversion::NotANumber;
  std::size_t consumed = 0;  // characters up to the end of the number
};
struct RealResult {
  double value = 0.0;
  Conversion status = Conversion::NotANumber;
  std::size_t consumed = 0;
};

// Leading whitespace, optional sign, decimal digits; the rest is ignored.
IntResult parseLeadingInt(std::string_view text);
// Leading whitespace, optional sign, digits with optional fraction and exponent.
RealResult parseLeadingReal(std::string_view text);

// Decimal digits with a leading "-" for negatives.
std::string formatInt(int value);
// General format with 15 significant digits and a capital "E" (as %.15G in
// the C locale): 1E-05, 0.0001, 100000, 1E+15, -0.436674308260578.
std::string formatReal(double value);
// The value the file gives back for value: rounded to the 15 significant
// digits formatReal writes.
double roundTo15Digits(double value);
// Fixed point with six decimals (as %.6f in the C locale): 19.000000.
std::string formatFixed6(double value);
// Appends formatFixed6(value) to out without a temporary string.
void appendFixed6(std::string& out, double value);
void appendInt(std::string& out, long long value);
// The shortest text that reads back as exactly this value (at most 17
// significant digits): 0.1, 1e+20, -3.0000000000000004. For results that
// other programs read again.
std::string formatShortest(double value);
void appendShortest(std::string& out, double value);

}  // namespace pellumar
