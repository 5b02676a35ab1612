#pragma once
// How the house setup reader reads one entry: the file seen through a
// window refilled in chunks (Input), and the reading of a key and its
// value with the messages that name file, line and place (EntryReader).
// Inline for speed: a town of 100 MB is a few million entries. The record
// code (house_setup_reader.cpp) asks here for the entries the layout names.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>
#include <unistd.h>

#include "house/house_setup_file.h"
#include "house/house_setup_layout.h"

namespace pellumar::detail::setup_reading {

inline bool isBlank(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isNumberChar(char c) {
  return isDigit(c) || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E';
}

inline constexpr std::uint64_t kUnknownSize = std::numeric_limits<std::uint64_t>::max();
// How much of a file is read at a time.
inline constexpr std::size_t kWindow = std::size_t{1} << 18;

// The bytes of a file, or of text in memory, seen through a window that is
// refilled in chunks: a large town is read without holding the whole file.
class Input {
 public:
  explicit Input(std::string_view text)
      : p_(text.data()), end_(text.data() + text.size()), size_(text.size()),
        windowStart_(text.data()) {}

  // A file of known size is read by position, from start on, so that two
  // readers may share it.
  Input(std::string name, int fd, std::uint64_t size, std::size_t window, std::uint64_t start = 0)
      : name_(std::move(name)), fd_(fd), eof_(false), positional_(size != kUnknownSize), size_(size),
        capacity_(std::max<std::size_t>(window, 1)), buffer_(new char[capacity_]), windowOffset_(start),
        fileAt_(start) {
    p_ = end_ = windowStart_ = buffer_.get();
  }

  int fd() const { return fd_; }
  std::size_t window() const { return capacity_; }
  // The file's size when it is a file of known size, else kUnknownSize.
  std::uint64_t size() const { return positional_ ? size_ : kUnknownSize; }

  ~Input() {
    if (fd_ >= 0) ::close(fd_);
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Bytes read so far.
  std::uint64_t offset() const { return windowOffset_ + static_cast<std::uint64_t>(p_ - windowStart_); }

  std::uint64_t remaining() const {
    if (size_ == kUnknownSize) return kUnknownSize;
    std::uint64_t at = offset();
    return at >= size_ ? 0 : size_ - at;
  }

  // The line that the byte at offset stands on, from 1; 0 when the file can
  // no longer be read. Only errors need lines, so they are counted then
  // rather than on every byte.
  long lineAt(std::uint64_t at) const {
    long line = 1;
    if (fd_ < 0) {
      const char* end = windowStart_ + static_cast<std::size_t>(std::min<std::uint64_t>(at, size_));
      return line + static_cast<long>(std::count(windowStart_, end, '\n'));
    }
    char chunk[1 << 14];
    std::uint64_t done = 0;
    while (done < at) {
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, at - done));
      ssize_t n = ::pread(fd_, chunk, want, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return 0;
      if (n == 0) break;
      line += static_cast<long>(std::count(chunk, chunk + n, '\n'));
      done += static_cast<std::uint64_t>(n);
    }
    return line;
  }

  // Moves to the first character of the next line that is neither empty
  // nor a comment; false when the input ends first.
  bool skipBlanksAndComments() {
    for (;;) {
      if (!skipBlanks()) return false;
      if (*p_ != '#') return true;
      for (;;) {
        const char* q = static_cast<const char*>(std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_)));
        if (q) {
          p_ = q + 1;
          break;
        }
        p_ = end_;
        if (!refill()) return false;
      }
    }
  }

  // Skips blank space; false when the input ends first.
  bool skipBlanks() {
    for (;;) {
      while (p_ < end_ && isBlank(*p_)) ++p_;
      if (p_ < end_) return true;
      if (!refill()) return false;
    }
  }

  // At least n bytes from here in the window; false when the input ends first.
  bool ensure(std::size_t n) {
    while (static_cast<std::size_t>(end_ - p_) < n)
      if (!refill()) return false;
    return true;
  }

  // Whether the key stands here, followed by blanks and "=": then moves past
  // the "=". The common case, a key as written, costs one comparison.
  bool takeKey(std::string_view key) {
    if (!ensure(key.size() + 1) || std::memcmp(p_, key.data(), key.size()) != 0) return false;
    std::size_t k = key.size();
    for (;;) {
      while (p_ + k < end_ && (p_[k] == ' ' || p_[k] == '\t')) ++k;
      if (p_ + k < end_ || !refill()) break;
    }
    if (p_ + k >= end_ || p_[k] != '=') return false;
    p_ += k + 1;
    return true;
  }

  // Reads up to the "=" of this line and moves past it, keeping the first
  // characters of what stood before it (trimmed) in key; false when the
  // line or the input ends first, with key holding the start of the line.
  bool takeAnyKey(std::string& key) {
    constexpr std::size_t kKept = 48;
    key.clear();
    bool cut = false;
    for (;;) {
      while (p_ < end_ && *p_ != '=' && *p_ != '\n') {
        if (key.size() < kKept) key += *p_;
        else if (!isBlank(*p_)) cut = true;
        ++p_;
      }
      if (p_ < end_ || !refill()) break;
    }
    while (!key.empty() && isBlank(key.back())) key.pop_back();
    if (cut) key += "...";  // never equal to a key of the layout
    if (p_ >= end_ || *p_ != '=') return false;
    ++p_;
    return true;
  }

  // The character k bytes from here, or -1 past the end of the input. Only
  // for k up to what numberRun last found, plus one.
  int at(std::size_t k) const { return p_ + k < end_ ? static_cast<unsigned char>(p_[k]) : -1; }

  // Skips blanks up to the end of the line; false when something else stands there.
  bool restOfLineBlank() {
    for (;;) {
      while (p_ < end_ && *p_ != '\n' && isBlank(*p_)) ++p_;
      if (p_ < end_) return *p_ == '\n';
      if (!refill()) return true;
    }
  }

  // The lines of the given offsets (in increasing order), in one pass.
  std::vector<long> linesAt(const std::vector<std::uint64_t>& offsets) const {
    std::vector<long> lines;
    lines.reserve(offsets.size());
    long line = 1;
    std::uint64_t done = 0;
    char chunk[1 << 14];
    for (std::uint64_t at : offsets) {
      while (done < at) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, at - done));
        const char* from = chunk;
        if (fd_ < 0) {
          from = windowStart_ + done;
        } else {
          ssize_t n = ::pread(fd_, chunk, want, static_cast<off_t>(done));
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) return std::vector<long>(offsets.size(), 0);
          want = static_cast<std::size_t>(n);
        }
        line += static_cast<long>(std::count(from, from + want, '\n'));
        done += want;
      }
      lines.push_back(line);
    }
    return lines;
  }

  // The run of characters that may belong to a number, starting here. Valid
  // until the next call that moves or refills.
  std::string_view numberRun() {
    std::size_t k = 0;
    for (;;) {
      while (p_ + k < end_ && isNumberChar(p_[k])) ++k;
      if (p_ + k < end_ || !refill()) break;
    }
    return {p_, k};
  }

  // A short printable excerpt of what stands here, for messages.
  std::string excerpt() {
    while (end_ - p_ < 24 && refill()) {
    }
    std::size_t n = static_cast<std::size_t>(end_ - p_);
    std::string s;
    for (std::size_t i = 0; i < n && s.size() < 20; ++i) {
      unsigned char c = static_cast<unsigned char>(p_[i]);
      if (c == '\n' || c == '\r') break;
      s += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
    }
    return s;
  }

  void advance(std::size_t n) { p_ += n; }

  // The next n bytes, or nullptr when the input ends before them.
  const char* lookahead(std::size_t n) { return ensure(n) ? p_ : nullptr; }
  // Moves to a byte that lookahead showed.
  void moveTo(const char* p) { p_ = p; }

 private:
  // Keeps the unread bytes and reads more after them; false at the end.
  bool refill() {
    if (eof_) return false;
    std::size_t keep = static_cast<std::size_t>(end_ - p_);
    if (keep == capacity_) {
      // One run longer than the window (an absurdly long number): grow.
      std::unique_ptr<char[]> bigger(new char[capacity_ * 2]);
      std::memcpy(bigger.get(), p_, keep);
      windowOffset_ += static_cast<std::uint64_t>(p_ - windowStart_);
      buffer_ = std::move(bigger);
      capacity_ *= 2;
    } else {
      std::memmove(buffer_.get(), p_, keep);
      windowOffset_ += static_cast<std::uint64_t>(p_ - windowStart_);
    }
    windowStart_ = p_ = buffer_.get();
    end_ = p_ + keep;
    for (;;) {
      ssize_t n = positional_ ? ::pread(fd_, buffer_.get() + keep, capacity_ - keep, static_cast<off_t>(fileAt_))
                              : ::read(fd_, buffer_.get() + keep, capacity_ - keep);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw HouseSetupError(name_, 0, std::string("cannot read: ") + std::strerror(errno));
      if (n == 0) {
        eof_ = true;
        return false;
      }
      end_ += n;
      fileAt_ += static_cast<std::uint64_t>(n);
      std::uint64_t seen = windowOffset_ + static_cast<std::uint64_t>(end_ - windowStart_);
      if (size_ != kUnknownSize && seen > size_) size_ = kUnknownSize;  // the file grew
      return true;
    }
  }

  std::string name_;
  int fd_ = -1;
  bool eof_ = true;
  bool positional_ = false;
  const char* p_ = nullptr;
  const char* end_ = nullptr;
  std::uint64_t size_ = kUnknownSize;
  std::size_t capacity_ = 0;
  std::unique_ptr<char[]> buffer_;
  const char* windowStart_ = nullptr;    // the byte at file offset windowOffset_
  std::uint64_t windowOffset_ = 0;
  std::uint64_t fileAt_ = 0;  // where the next read starts
};

// divided by.
inline constexpr int kExactDigits = 15;
inline constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Whether the six bytes at p are decimal digits (8 bytes must be readable).
inline bool sixDigits(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  const std::uint64_t six = w & 0x0000FFFFFFFFFFFFull;
  return (six & 0xF0F0F0F0F0F0ull) == 0x303030303030ull &&
         ((six + 0x060606060606ull) & 0xF0F0F0F0F0F0ull) == 0x303030303030ull;
}

// Their value: the bytes, read as one little-endian word behind two '0's,
// are combined in pairs, fours and eights.
inline std::uint64_t sixDigitValue(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  std::uint64_t v = ((w & 0x0000FFFFFFFFFFFFull) << 16) | 0x3030u;
  v = (v & 0x0F0F0F0F0F0F0F0Full) * 2561 >> 8;
  v = (v & 0x00FF00FF00FF00FFull) * 6553601 >> 16;
  return (v & 0x0000FFFF0000FFFFull) * 42949672960001ull >> 32;
}

// Warnings listed in full; the rest are only counted.
inline constexpr std::size_t kListedWarnings = 100;


class EntryReader {
 public:
  EntryReader(Input& in, const std::string& name) : in_(in), name_(name) {}

  template <class Record, class Entries>
  void readEntries(Record& record, const Entries& entries) {
    std::apply([&](const auto&... e) { (readInto(e.key, record.*e.member), ...); }, entries);
  }

  void readInto(std::string_view key, double& v) { v = readReal(key); }
  void readInto(std::string_view key, int& v) { v = readInt(key); }
  void readInto(std::string_view key, bool& v) { v = readInt(key) != 0; }

  // Room for a list whose count has passed readCount. A count is only a
  // claim: what is set aside for it stays within a quarter of the rest of
  // the file at each level of nesting, so that memory follows the file's
  // size whatever the counts say; a longer list grows as records are read.
  // A file of unknown size (a pipe) sets nothing aside.
  template <class List>
  void reserveFor(List& list, std::size_t count) {
    using T = typename List::value_type;
    std::uint64_t remaining = in_.remaining();
    if (remaining == kUnknownSize) return;
    list.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, remaining / (4 * sizeof(T)))));
  }

  // The blocks the reader stands in, outermost first (house, container,
  // cohort), for messages: enter one, set its index as it goes, leave it.
  struct Place {
    const char* kind = nullptr;
    long index = 0;
  };
  Place& enter(const char* kind) {
    Place& p = places_[depth_++];
    p.kind = kind;
    p.index = 0;
    return p;
  }
  void leave() { --depth_; }

  // The header's keys must be exactly the layout's; elsewhere another key
  // is a warning.
  void exactKeys(bool on) { exactKeys_ = on; }
  std::size_t warningCount() const { return warningCount_; }
  // The warnings with their lines, into the town read.
  void takeWarnings(HouseSetup& out) const {
    std::vector<long> lines = in_.linesAt(warningAt_);
    for (std::size_t i = 0; i < warnings_.size(); ++i)
      out.warnings.push_back(lines[i] > 0 ? "line " + std::to_string(lines[i]) + ": " + warnings_[i] : warnings_[i]);
    out.warningCount = warningCount_;
  }

  Input& in() { return in_; }
  const std::string& name() const { return name_; }

  // Where in the town the reader stands, for messages.
  std::string where() const {
    if (depth_ == 0) return "";
    std::string s = " (";
    for (int d = 0; d < depth_; ++d)
      s += (d ? ", " : "") + std::string(places_[d].kind) + " " + std::to_string(places_[d].index);
    return s + ")";
  }

  [[noreturn]] void fail(std::uint64_t offset, const std::string& what) const {
    throw HouseSetupError(name_, in_.lineAt(offset), what + where());
  }

  void warn(std::uint64_t offset, const std::string& what) {
    if (warningCount_++ < kListedWarnings) {
      warningAt_.push_back(offset);
      warnings_.push_back(what + where());
    }
  }

  // Moves past the "=" of the next entry, whose key should be key.
  void toValue(std::string_view key) {
    if (!in_.skipBlanksAndComments())
      fail(in_.offset(), "the file ends where " + std::string(key) + " was expected");
    const std::uint64_t keyAt = in_.offset();
    if (!in_.takeKey(key)) {
      std::string found;
      if (!in_.takeAnyKey(found))
        fail(keyAt, "expected the entry " + std::string(key) + ", found \"" + found + "\"");
      if (found != key) {
        std::string what = (found.empty() ? std::string("found no key") : "found the key \"" + found + "\"") +
                           " where " + std::string(key) + " was expected";
        if (exactKeys_) fail(keyAt, what);
        warn(keyAt, what);
      }
    }
    valueAt_ = in_.offset();
  }

  // The value's text after blanks, or fails naming what was expected.
  std::string_view valueRun(std::string_view key, const char* kind) {
    if (!in_.skipBlanks())
      fail(valueAt_, std::string("expected ") + kind + " after " + std::string(key) + ", found the end of the file");
    return in_.numberRun();
  }

  [[noreturn]] void failValue(std::string_view key, const char* kind) {
    std::string found = in_.excerpt();
    fail(valueAt_, std::string("expected ") + kind + " after " + std::string(key) +
                         (found.empty() ? std::string() : ", found \"" + found + "\""));
  }

  // The number of length n found here ends the line: nothing but blanks may
  // follow it. Moves past it.
  void endValue(std::string_view key, const char* kind, std::size_t n) {
    int next = in_.at(n);
    if (next == ',' && in_.ensure(n + 2) && isDigit(static_cast<char>(in_.at(n + 1))))
      fail(valueAt_, std::string(key) + " holds \"" + in_.excerpt() +
                         "\": the decimal separator in these files is \".\"");
    if (next >= 0 && !isBlank(static_cast<char>(next))) failValue(key, kind);
    in_.advance(n);
    if (!in_.restOfLineBlank())
      fail(in_.offset(), "expected the line to end after the value of " + std::string(key) + ", found \"" +
                             in_.excerpt() + "\"");
  }

  // The usual line, "KEY = 12.500000" or "KEY = -3" as the writer makes it,
  // read in one go: the value's digits and then LF or CR LF. The value is
  // the one the general road gives; any other line, or one the window does
  // not hold whole, is left to the general road, which reads it or says
  // what is wrong. Stops at the line feed, as the general road does.
  struct Plain {
    std::uint64_t mantissa;
    int decimals;
    bool negative;
  };
  static constexpr std::size_t kPlainValue = 40;  // sign, digits, point, line end

  std::optional<Plain> plainLine(std::string_view key, bool fraction) {
    if (!in_.skipBlanksAndComments()) return std::nullopt;
    const char* p = in_.lookahead(key.size() + kPlainValue);
    if (!p) return std::nullopt;
    for (char k : key)  // keys are short: no call for the comparison
      if (*p++ != k) return std::nullopt;
    if (p[0] != ' ' || p[1] != '=' || p[2] != ' ') return std::nullopt;
    p += 3;
    Plain v{0, 0, *p == '-'};
    p += v.negative;
    int digits = 0;
    for (; isDigit(*p) && digits <= kExactDigits; ++p, ++digits) v.mantissa = v.mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    if (fraction && *p == '.') {
      ++p;
      // The writer's six decimals, in one go.
      if (std::endian::native == std::endian::little && digits <= kExactDigits - 6 && sixDigits(p)) {
        v.mantissa = v.mantissa * 1000000 + sixDigitValue(p);
        p += 6;
        digits += 6;
        v.decimals = 6;
      }
      for (; isDigit(*p) && digits <= kExactDigits; ++p, ++digits, ++v.decimals)
        v.mantissa = v.mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    if (digits == 0 || digits > (fraction ? kExactDigits : 9)) return std::nullopt;
    if (*p == '\r') ++p;
    if (*p != '\n') return std::nullopt;
    valueAt_ = in_.offset() + key.size() + 2;
    in_.moveTo(p);
    return v;
  }

  int readInt(std::string_view key) {
    if (std::optional<Plain> v = plainLine(key, false))
      return v->negative ? -static_cast<int>(v->mantissa) : static_cast<int>(v->mantissa);
    toValue(key);
    std::string_view run = valueRun(key, "a whole number");
    std::size_t i = 0;
    bool negative = false;
    if (i < run.size() && (run[i] == '+' || run[i] == '-')) negative = run[i++] == '-';
    std::size_t digits = i;
    long long v = 0;
    while (i < run.size() && isDigit(run[i])) {
      v = v * 10 + (run[i] - '0');
      if (v > 2147483648LL) break;
      ++i;
    }
    if (i == digits) failValue(key, "a whole number");
    if (i < run.size() && isDigit(run[i]))
      fail(valueAt_, std::string(key) + " is too large for a whole number");
    if (negative) v = -v;
    if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min())
      fail(valueAt_, std::string(key) + " is too large for a whole number");
    // An all-zero fraction may follow ("2.000000"); any other is no whole number.
    if (i < run.size() && run[i] == '.')
      for (++i; i < run.size() && run[i] == '0';) ++i;
    if (i < run.size()) failValue(key, "a whole number");
    endValue(key, "a whole number", run.size());
    return static_cast<int>(v);
  }

  // The count entry of a list, refused when negative or when the rest of
  // the file cannot hold that many blocks of at least the given size.
  int readCount(const setup_layout::BlockList& list, std::uint64_t leastBytesOfABlock) {
    int n = readNonNegative(list.countKey, "a count");
    if (n > 0 && static_cast<std::uint64_t>(n) > in_.remaining() / leastBytesOfABlock)
      fail(valueAt_, std::string(list.countKey) + " = " + std::to_string(n) +
                           " is more than the rest of the file can hold");
    return n;
  }

  int readNonNegative(std::string_view key, const char* what) {
    int n = readInt(key);
    if (n < 0)
      fail(valueAt_, std::string(key) + " = " + std::to_string(n) + ": " + what + " cannot be negative");
    return n;
  }

  double readReal(std::string_view key) {
    if (std::optional<Plain> v = plainLine(key, true)) {
      const double d = static_cast<double>(v->mantissa) / kPowers[v->decimals];
      return v->negative ? -d : d;
    }
    toValue(key);
    std::string_view run = valueRun(key, "a number");
    std::size_t i = 0;
    bool negative = false;
    if (i < run.size() && (run[i] == '+' || run[i] == '-')) negative = run[i++] == '-';
    if (i >= run.size() || !(isDigit(run[i]) || run[i] == '.')) failValue(key, "a number");
    double v = 0.0;
    if (std::optional<std::size_t> end = plainDecimal(run, i, negative)) {
      if (*end != run.size()) failValue(key, "a number");
      v = lastReal_;
    } else {
      auto [ptr, ec] = std::from_chars(run.data() + i, run.data() + run.size(), v,
                                       std::chars_format::general);
      if (ec == std::errc::invalid_argument || ptr != run.data() + run.size()) failValue(key, "a number");
      if (ec == std::errc::result_out_of_range) {
        if (!underflows(run.substr(i)))
          fail(valueAt_, std::string(key) + " is too large for a number");
        v = 0.0;
      }
      if (negative) v = -v;
    }
    endValue(key, "a number", run.size());
    return v;
  }

  // Digits with an optional fraction and no exponent, as the file is
  // written, short enough to convert exactly by one division (both
  // operands exact doubles): the value goes to lastReal_ and the end of the
  // number is returned. Anything else takes the general road.
  std::optional<std::size_t> plainDecimal(std::string_view run, std::size_t i, bool negative) {
    std::uint64_t mantissa = 0;
    int digits = 0, decimals = 0;
    while (i < run.size() && isDigit(run[i])) {
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(run[i++] - '0');
      if (++digits > kExactDigits) return std::nullopt;
    }
    if (i < run.size() && run[i] == '.') {
      ++i;
      while (i < run.size() && isDigit(run[i])) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(run[i++] - '0');
        ++decimals;
        if (++digits > kExactDigits) return std::nullopt;
      }
    }
    if (digits == 0 || (i < run.size() && (run[i] == 'e' || run[i] == 'E'))) return std::nullopt;
    double v = static_cast<double>(mantissa) / kPowers[decimals];
    lastReal_ = negative ? -v : v;
    return i;
  }

  // Whether a number that did not fit a double is too small rather than too
  // large: its decimal order of magnitude decides.
  static bool underflows(std::string_view t) {
    std::size_t i = 0;
    long order = 0;
    bool seen = false;
    long intDigits = 0;
    while (i < t.size() && isDigit(t[i])) {
      if (t[i] != '0' || seen) {
        seen = true;
        ++intDigits;
      }
      ++i;
    }
    if (seen) {
      order = intDigits - 1;
    } else if (i < t.size() && t[i] == '.') {
      ++i;
      long zeros = 0;
      while (i < t.size() && t[i] == '0') ++zeros, ++i;
      order = -zeros - 1;
    }
    while (i < t.size() && (isDigit(t[i]) || t[i] == '.')) ++i;
    long exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
      ++i;
      bool neg = false;
      if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
      while (i < t.size() && isDigit(t[i])) {
        if (exponent < 100000) exponent = exponent * 10 + (t[i] - '0');
        ++i;
      }
      if (neg) exponent = -exponent;
    }
    return order + exponent < 0;
  }


 private:
  Input& in_;
  const std::string& name_;
  std::uint64_t valueAt_ = 0;  // just past the "=" of the value being read
  Place places_[3];
  int depth_ = 0;
  double lastReal_ = 0.0;
  bool exactKeys_ = false;
  // Warnings listed so far, with the offsets of their lines, and their count.
  std::vector<std::string> warnings_;
  std::vector<std::uint64_t> warningAt_;
  std::size_t warningCount_ = 0;
};

}  // namespace pellumar::detail::setup_reading
