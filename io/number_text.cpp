/*
 * Converts between numbers and file text in one fixed, locale-free format, built on
 * std::from_chars and std::to_chars. The parsers skip leading blanks and take the sign themselves.
 * They grade the text through Conversion, and tailStatus judges whatever follows the number. The
 * formatters write general, fixed or shortest forms. roundTo15Digits sends a value out through
 * formatReal and back through parseLeadingReal.
 */
#include "io/number_text.h"

#include <cctype>
#include <cmath>
#include <charconv>
#include <system_error>

namespace pellumar {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\v' || c == '\r' || c == '\f';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// What follows a number decides between Clean and TrailingText.
Conversion tailStatus(std::string_view rest) {
  // Empty text, or blanks only, gives Clean.
  for (char c : rest)
    if (!isBlank(c)) return Conversion::TrailingText;
  return Conversion::Clean;
}

}  // namespace

const char* describe(Conversion c) {
  switch (c) {
    case Conversion::Clean: return "clean";
    case Conversion::Fraction: return "a fraction in an integer value";
    case Conversion::TrailingText: return "text after the number";
    case Conversion::NotANumber: return "not a number";
    case Conversion::OutOfRange: return "out of range";
  }
  // Reached only for a value outside the enumerators, such as an integer cast to Conversion.
  return "?";
}

IntResult parseLeadingInt(std::string_view text) {
  IntResult r;
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  std::size_t start = i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::size_t digits = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  // No digit after the optional sign, as in "", "  " or "+", returns the default result:
  // NotANumber with nothing consumed.
  if (i == digits) return r;  // NotANumber
  r.consumed = i;
  long long v = 0;
  // Accumulate with an overflow guard: any 11+ digit number is out of range.
  for (std::size_t k = digits; k < i; ++k) {
    v = v * 10 + (text[k] - '0');
    // The limit 2147483648 lets the magnitude of the most negative int reach the sign check below,
    // and it keeps v far from long long overflow. "-2147483648" passes, while "2147483648" fails
    // at the range check.
    if (v > 2147483648LL) {
      r.status = Conversion::OutOfRange;
      return r;
    }
  }
  if (negative) v = -v;
  if (v > 2147483647LL || v < -2147483648LL) {
    r.status = Conversion::OutOfRange;
    return r;
  }
  (void)start;
  r.value = static_cast<int>(v);
  std::string_view rest = text.substr(i);
  // After a point the value is the integer part and consumed stays at the point. "2.5" and "2."
  // give 2 with Fraction, and "2.5 kg" gives TrailingText.
  if (!rest.empty() && rest[0] == '.' ) {
    std::size_t k = 1;
    while (k < rest.size() && isDigit(rest[k])) ++k;
    r.status = tailStatus(rest.substr(k)) == Conversion::Clean ? Conversion::Fraction
                                                               : Conversion::TrailingText;
    return r;
  }
  // Anything else after the digits, such as the E of "1E3", gives TrailingText.
  r.status = tailStatus(rest);
  return r;
}

RealResult parseLeadingReal(std::string_view text) {
  RealResult r;
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Only digits or a point followed by a digit start a number (no inf, nan, hex).
  if (i >= text.size()) return r;
  // from_chars itself would accept inf, nan or a leading minus, so checking the first character
  // here rejects those and a second sign such as "--1".
  if (!isDigit(text[i]) && !(text[i] == '.' && i + 1 < text.size() && isDigit(text[i + 1])))
    return r;
  double v = 0.0;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
  if (ec == std::errc::invalid_argument) return r;
  // Counted from the start of text, so leading blanks and the sign are included.
  r.consumed = static_cast<std::size_t>(ptr - text.data());
  if (ec == std::errc::result_out_of_range) {
    // Underflow to zero is harmless; overflow is not a usable number.
    bool tiny = false;
    for (const char* p = first; p < ptr; ++p)
      if (*p == 'e' || *p == 'E') {
        // An exponent with a minus sign means underflow: "1e-400" becomes 0 and its tail is judged
        // as usual, while "1e400" is OutOfRange.
        tiny = p + 1 < ptr && p[1] == '-';
        break;
      }
    if (!tiny) {
      r.status = Conversion::OutOfRange;
      return r;
    }
    v = 0.0;
  }
  r.value = negative ? -v : v;
  r.status = tailStatus(text.substr(r.consumed));
  return r;
}

double roundTo15Digits(double value) {
  // formatReal writes INF or NAN for non-finite values, which would parse back as 0, so those and
  // zero return unchanged. For example, 0.30000000000000004 formats as 0.3 and comes back as 0.3.
  if (!std::isfinite(value) || value == 0) return value;
  return parseLeadingReal(formatReal(value)).value;
}

std::string formatInt(int value) {
  std::string s;
  appendInt(s, value);
  return s;
}

void appendInt(std::string& out, long long value) {
  char buf[24];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  out.append(buf, ptr);
}

void appendShortest(std::string& out, double value) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  // On failure the range buf..buf appends nothing, so out is unchanged.
  out.append(buf, ec == std::errc() ? end : buf);
}

std::string formatShortest(double value) {
  std::string s;
  appendShortest(s, value);
  return s;
}

std::string formatReal(double value) {
  char buf[64];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  (void)ec;
  std::string s(buf, ptr);
  // Upper-casing turns the exponent e into E, so 1e-05 becomes 1E-05.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

void appendFixed6(std::string& out, double value) {
  char buf[352];  // the largest double in fixed notation has 309 digits
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
  if (ec != std::errc()) {
    out += "0.000000";
    return;
  }
  out.append(buf, ptr);
}

std::string formatFixed6(double value) {
  std::string s;
  appendFixed6(s, value);
  return s;
}

}  // namespace pellumar
