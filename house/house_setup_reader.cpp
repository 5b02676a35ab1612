#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <string_view>
#include <tuple>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "house/house_setup_file.h"
#include "house/house_setup_layout.h"
#include "io/atomic_file.h"
#include "params/parameter_store.h"

namespace pellumar {

namespace {

std::string describeError(const std::string& file, long line, const std::string& message) {
  if (line <= 0) return file + ": " + message;
  return file + ", line " + std::to_string(line) + ": " + message;
}

bool isBlank(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNumberChar(char c) {
  return isDigit(c) || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E';
}

constexpr std::uint64_t kUnknownSize = std::numeric_limits<std::uint64_t>::max();
// How much of a file is read at a time.
constexpr std::size_t kWindow = std::size_t{1} << 18;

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

namespace L = setup_layout;

// The fewest bytes a block can take: every value needs its "=" and at least
// one character. A count asking for more blocks than the rest of the file
// can hold is refused before anything is allocated for them.
template <class Entries>
constexpr std::uint64_t leastBytes(const L::BlockList& list) {
  return 2 * static_cast<std::uint64_t>((list.numberKey.empty() ? 0 : 1) + std::tuple_size_v<Entries> +
                                        list.listsInside);
}

// Decimal digits that a double holds exactly, and the powers of ten they are
// divided by.
constexpr int kExactDigits = 15;
constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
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
constexpr std::size_t kListedWarnings = 100;

// The first line "HOUSE_NUMBER = " (as written) at or after from, by its
// offset; 0 when none stands within the next few megabytes.
std::uint64_t houseLineAfter(int fd, std::uint64_t from, std::uint64_t size) {
  static constexpr std::string_view kLine = "\nHOUSE_NUMBER = ";
  if (from >= size) return 0;
  const std::size_t kChunk = static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{1} << 16, size - from + 1));
  std::string chunk(kChunk, '\0');
  for (std::uint64_t at = from; at < size && at < from + (std::uint64_t{4} << 20); at += kChunk - kLine.size()) {
    const ssize_t n = ::pread(fd, chunk.data(), kChunk, static_cast<off_t>(at));
    if (n <= 0) return 0;
    const std::size_t found = std::string_view(chunk.data(), static_cast<std::size_t>(n)).find(kLine);
    if (found != std::string_view::npos) return at + found + 1;
    if (static_cast<std::size_t>(n) < kChunk) return 0;
  }
  return 0;
}

using GridHook = std::function<void(const GridSize&)>;
using HouseHook = std::function<void(const Building&)>;

// The houses from the first house line after the middle of the file to its
// end, read by a thread of their own. They are taken only when the first
// reader arrives exactly at that line as a house begins, and the second
// read cleanly to the end of the file with as many houses as the header
// leaves for it; otherwise the first reader reads on alone, so that the
// town and every message are those of reading the file in one go.
struct SecondHalf {
  std::uint64_t at = 0;
  std::atomic<bool> stop{false};
  bool clean = false;
  std::vector<Building> houses;  // kept when there is nothing to hand them to
  std::unique_ptr<LaterHouses> later;
  std::size_t count = 0;  // houses read
  std::thread thread;
  ~SecondHalf() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

class Reader {
 public:
  // Files from twoReadersFrom bytes on are read by two threads when the
  // machine has two cores (always, from 0).
  Reader(Input& in, const std::string& name, std::uint64_t twoReadersFrom = kUnknownSize)
      : in_(in), name_(name), twoReadersFrom_(twoReadersFrom) {}

  // Hands the grid and each house, in order, as soon as they are read; the
  // houses are not kept.
  void inTurn(const GridHook* onGrid, const HouseHook* onHouse, const LaterHousesMaker* later) {
    onGrid_ = onGrid;
    onHouse_ = onHouse;
    later_ = later && *later ? later : nullptr;
  }

  HouseSetup read() {
    HouseSetup out;
    // The header's keys must be exactly the layout's: a file whose keys are
    // all different is not a house setup file at all.
    exactKeys_ = true;
    out.grid.houses = readCount(L::kHouses, L::kHouseEntries);
    std::apply([&](const auto&... e) { ((out.grid.*e.member = readNonNegative(e.key, "a grid size")), ...); },
               L::kGridEntries);
    exactKeys_ = false;
    if (onGrid_) (*onGrid_)(out.grid);
    startSecondHalf(out.grid.houses);
    // Houses beyond the count would be lost on saving: nothing but comments
    // may follow (the second reader has made sure of that when its houses
    // were taken).
    if (!readHouses(out) && in_.skipBlanksAndComments())
      fail(in_.offset(), std::string("data after the last house (") + std::string(L::kHouses.countKey) + " = " +
                             std::to_string(out.grid.houses) + "): \"" + in_.excerpt() + "\"");
    std::vector<long> lines = in_.linesAt(warningAt_);
    for (std::size_t i = 0; i < warnings_.size(); ++i)
      out.warnings.push_back(lines[i] > 0 ? "line " + std::to_string(lines[i]) + ": " + warnings_[i] : warnings_[i]);
    out.warningCount = warningCount_;
    return out;
  }

  // The second reader's work: houses up to the end of the input, at most
  // most of them. True when they were read without a fault or a warning
  // and nothing but comments follows them.
  bool readRest(SecondHalf& s, std::size_t most) {
    try {
      places_[depth_++].kind = L::kHouses.kind;
      while (in_.skipBlanksAndComments()) {
        if (s.stop.load(std::memory_order_relaxed) || s.count >= most) return false;
        readHouseBlock(s.houses.emplace_back());
        ++s.count;
        if (s.later) {
          s.later->read(s.houses.back());
          s.houses.pop_back();
        }
      }
      return warningCount_ == 0;
    } catch (...) {
      return false;
    }
  }

 private:
  // The houses the header counts; true when the second reader's houses
  // completed them.
  bool readHouses(HouseSetup& out) {
    const int count = out.grid.houses;
    if (count <= 0) return false;
    if (!onHouse_) reserveFor(out.houses, static_cast<std::size_t>(count));
    Place& place = places_[depth_++];
    place.kind = L::kHouses.kind;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
      if (second_ && in_.skipBlanksAndComments() && in_.offset() >= second_->at) {
        if (takeSecondHalf(out.houses, i, static_cast<std::size_t>(count))) {
          --depth_;
          return true;
        }
        second_.reset();  // stops the second reader and waits for it
      }
      place.index = static_cast<long>(i);
      readHouseBlock(out.houses.emplace_back());
      if (onHouse_) {
        (*onHouse_)(out.houses.back());
        out.houses.pop_back();
      }
    }
    --depth_;
    second_.reset();
    return false;
  }

  void readHouseBlock(Building& b) {
    readInt(L::kHouses.numberKey);
    readEntries(b, L::kHouseEntries);
    readHouse(b);
  }

  void startSecondHalf(int count) {
    const std::uint64_t size = in_.size();
    if (count < 2 || size == kUnknownSize || size < twoReadersFrom_ ||
        (twoReadersFrom_ > 0 && std::thread::hardware_concurrency() < 2))
      return;
    std::unique_ptr<LaterHouses> later;
    if (later_ && !(later = (*later_)())) return;
    const std::uint64_t at = houseLineAfter(in_.fd(), in_.offset() + (size - in_.offset()) / 2, size);
    if (at == 0) return;
    const int fd = ::dup(in_.fd());
    if (fd < 0) return;
    try {
      auto second = std::make_unique<SecondHalf>();
      second->at = at;
      second->later = std::move(later);
      SecondHalf* s = second.get();
      const std::size_t most = static_cast<std::size_t>(count);
      second->thread = std::thread([s, fd, size, most, name = name_, window = in_.window()] {
        bool closes = false;  // the input closes fd once made
        try {
          Input in(name, fd, size, window, s->at);
          closes = true;
          Reader reader(in, name);
          s->clean = reader.readRest(*s, most);
        } catch (...) {
          // No room even to start: the first reader reads on alone.
          if (!closes) ::close(fd);
        }
      });
      second_ = std::move(second);
    } catch (...) {
      ::close(fd);  // no thread: read alone
    }
  }

  // At house i the first reader stands at or past the second's start.
  bool takeSecondHalf(std::vector<Building>& houses, std::size_t i, std::size_t count) {
    if (in_.offset() != second_->at) return false;
    second_->thread.join();
    if (!second_->clean || i + second_->count != count) return false;
    if (second_->later) {
      second_->later->handOver(i);
    } else if (onHouse_) {
      for (const Building& b : second_->houses) (*onHouse_)(b);
    } else {
      houses.insert(houses.end(), std::make_move_iterator(second_->houses.begin()),
                    std::make_move_iterator(second_->houses.end()));
    }
    second_.reset();
    return true;
  }

  void readHouse(Building& b) {
    // Room for one more container: adding a container to every house of a
    // large town then needs no reallocation of each house's list.
    readList(L::kContainers, L::kContainerEntries, b.Number_of_Containers, b.Containers, 1,
             [this](Receptacle& r) { readContainer(r); });
    readList(L::kFemaleAdultCohorts, L::kFemaleAdultEntries, b.Number_of_Female_Adult_Cohorts,
             b.Female_Adult_Cohorts, 0, [](Female_Adult_Cohort&) {});
    readList(L::kMaleAdultCohorts, L::kMaleAdultEntries, b.Number_of_Male_Adult_Cohorts,
             b.Male_Adult_Cohorts, 0, [](Male_Adult_Cohort&) {});
  }

  void readContainer(Receptacle& r) {
    readList(L::kEggCohorts, L::kEggEntries, r.Number_of_Initial_Egg_Cohorts, r.Initial_Egg_Cohorts, 0,
             [](Eggs_Cohort&) {});
    readList(L::kLarvalCohorts, L::kLarvalEntries, r.Number_of_Initial_Larval_Cohorts,
             r.Initial_Larval_Cohorts, 0, [](Larvae_Cohort& l) { l.Sex = l.Genotype % 2 != 0; });
    readList(L::kPupalCohorts, L::kPupalEntries, r.Number_of_Initial_Pupal_Cohorts,
             r.Initial_Pupal_Cohorts, 0, [](Pupae_Cohort& p) { p.Sex = p.Genotype % 2 != 0; });
  }

  // A count entry and the blocks it counts.
  template <class List, class Entries, class Inside>
  void readList(const L::BlockList& list, const Entries& entries, int& count, List& items,
                std::size_t spare, Inside inside) {
    count = readCount(list, entries);
    readBlocks(list, entries, count, items, spare, inside);
  }

  // count blocks; in each, the number is read and passed over, the entries
  // are read, then inside reads the lists the block holds and derives what
  // it lacks.
  template <class List, class Entries, class Inside>
  void readBlocks(const L::BlockList& list, const Entries& entries, int count, List& items,
                  std::size_t spare, Inside inside) {
    if (count <= 0) return;
    reserveFor(items, static_cast<std::size_t>(count) + spare);
    Place& place = places_[depth_++];
    place.kind = list.kind;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
      place.index = static_cast<long>(i);
      auto& item = items.emplace_back();
      if (!list.numberKey.empty()) readInt(list.numberKey);
      readEntries(item, entries);
      inside(item);
    }
    --depth_;
  }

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
  // the file cannot hold that many blocks.
  template <class Entries>
  int readCount(const L::BlockList& list, const Entries&) {
    int n = readNonNegative(list.countKey, "a count");
    if (n > 0 && static_cast<std::uint64_t>(n) > in_.remaining() / leastBytes<Entries>(list))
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

  Input& in_;
  const std::string& name_;
  std::uint64_t valueAt_ = 0;  // just past the "=" of the value being read
  // The blocks the reader stands in, outermost first: house, container,
  // cohort.
  struct Place {
    const char* kind = nullptr;
    long index = 0;
  };
  Place places_[3];
  int depth_ = 0;
  double lastReal_ = 0.0;
  bool exactKeys_ = false;
  // Warnings listed so far, with the offsets of their lines, and their count.
  std::vector<std::string> warnings_;
  std::vector<std::uint64_t> warningAt_;
  std::size_t warningCount_ = 0;
  std::uint64_t twoReadersFrom_;
  std::unique_ptr<SecondHalf> second_;
  const GridHook* onGrid_ = nullptr;
  const HouseHook* onHouse_ = nullptr;
  const LaterHousesMaker* later_ = nullptr;
};

}  // namespace

HouseSetupError::HouseSetupError(std::string file_, long line_, std::string message_)
    : std::runtime_error(describeError(file_, line_, message_)),
      file(std::move(file_)),
      line(line_),
      message(std::move(message_)) {}

namespace {

// Reads the town; memory running out is an error naming the file like any other.
HouseSetup readTown(Input& in, const std::string& name, std::uint64_t twoReadersFrom = kUnknownSize,
                    const GridHook* onGrid = nullptr, const HouseHook* onHouse = nullptr,
                    const LaterHousesMaker* later = nullptr) {
  try {
    Reader reader(in, name, twoReadersFrom);
    reader.inTurn(onGrid, onHouse, later);
    return reader.read();
  } catch (const std::bad_alloc&) {
    throw HouseSetupError(name, 0, "not enough memory to read the town");
  }
}

}  // namespace

HouseSetup parseHouseSetup(std::string_view text, const std::string& name) {
  Input in(text);
  return readTown(in, name);
}

HouseSetup readHouseSetupFile(const std::string& path) {
  return detail::readHouseSetupFile(path, kWindow, detail::kTwoReadersFrom);
}

namespace {

HouseSetup readFile(const std::string& path, std::size_t windowBytes, std::uint64_t twoReadersFrom,
                    const GridHook* onGrid = nullptr, const HouseHook* onHouse = nullptr,
                    const LaterHousesMaker* later = nullptr) {
  if (path.empty()) throw HouseSetupError(path, 0, "no file name given");
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw HouseSetupError(path, 0, std::string("cannot open: ") + std::strerror(errno));
  struct stat st {};
  std::uint64_t size = kUnknownSize;
  if (::fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      throw HouseSetupError(path, 0, "cannot open: it is a folder");
    }
    if (S_ISREG(st.st_mode)) size = static_cast<std::uint64_t>(st.st_size);
  }
  Input in(path, fd, size, windowBytes);
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return readTown(in, path, twoReadersFrom, onGrid, onHouse, later);
}

}  // namespace

HouseSetup detail::readHouseSetupFile(const std::string& path, std::size_t windowBytes,
                                      std::uint64_t twoReadersFrom) {
  return readFile(path, windowBytes, twoReadersFrom);
}

HouseSetup readHouseSetupFileInTurn(const std::string& path, const GridHook& onGrid, const HouseHook& onHouse,
                                    const LaterHousesMaker& later) {
  return readFile(path, kWindow, detail::kTwoReadersFrom, &onGrid, &onHouse, &later);
}

void resaveHouseSetupFile(const std::string& in, const std::string& out) {
  bool read = false;
  try {
    writeFileAtomically(out, [&](const ChunkSink& sink) {
      detail::TownWriter writer(sink);
      // One reader: making the text keeps the other core busy, and a second
      // reader would have to hold its share of the text until its turn.
      readHouseSetupFileInTurn(
          in, [&](const GridSize& grid) { writer.grid(grid); }, [&](const Building& b) { writer.house(b); },
          [] { return std::unique_ptr<LaterHouses>(); });
      read = true;
      writer.finish();
    });
  } catch (const SaveError&) {
    // Reading in full comes first when the file is read before it is saved.
    if (!read) readHouseSetupFile(in);
    throw;
  }
}

}  // namespace pellumar
