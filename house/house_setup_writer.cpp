#include <charconv>
#include <cstring>
#include <memory>
#include <tuple>

#include "io/atomic_file.h"
#include "house/fixed_text.h"
#include "house/house_setup_file.h"
#include "house/house_setup_layout.h"
#include "params/parameter_store.h"

namespace pellumar {

namespace {

// Writes the layout's lines through a buffer of fixed size that is handed
// to the sink whenever it fills: a large town is written without its whole
// text in memory. Every line is followed by its own line feed and then by
// the number of empty lines the layout asks for.
class Text {
 public:
  explicit Text(const ChunkSink& sink)
      : sink_(sink), buffer_(new char[kBufferSize]), p_(buffer_.get()),
        limit_(buffer_.get() + kBufferSize - kLongestLine) {}

  void line(std::string_view text, int emptyAfter) {
    put(text);
    ends(emptyAfter);
  }
  // "# NAME n" or "# end of NAME n".
  void comment(std::string_view opening, std::string_view name, std::size_t n, int emptyAfter) {
    put(opening);
    append(name);
    *p_++ = ' ';
    p_ = std::to_chars(p_, p_ + 24, n).ptr;
    ends(emptyAfter);
  }
  void entry(std::string_view key, long long v, int emptyAfter) {
    putKey(key);
    p_ = std::to_chars(p_, p_ + 24, v).ptr;
    ends(emptyAfter);
  }
  void entry(std::string_view key, int v, int emptyAfter) { entry(key, static_cast<long long>(v), emptyAfter); }
  void entry(std::string_view key, bool v, int emptyAfter) {
    putKey(key);
    *p_++ = v ? '1' : '0';
    ends(emptyAfter);
  }
  void entry(std::string_view key, double v, int emptyAfter) {
    putKey(key);
    p_ = putFixed6(p_, v);
    ends(emptyAfter);
  }
  void finish() {
    if (p_ != buffer_.get()) sink_(std::string_view(buffer_.get(), static_cast<std::size_t>(p_ - buffer_.get())));
    p_ = buffer_.get();
  }

 private:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 18;
  // A key, the widest number and the line ends always fit after a flush.
  static constexpr std::size_t kLongestLine = 128 + kFixed6MaxChars;

  // Starts a line: the text (a key or comment from the layout, whose parts
  // together stay well under 128 bytes).
  void put(std::string_view text) {
    if (p_ > limit_) finish();
    append(text);
  }
  void putKey(std::string_view key) {
    put(key);
    std::memcpy(p_, " = ", 3);
    p_ += 3;
  }
  void append(std::string_view text) {
    std::memcpy(p_, text.data(), text.size());
    p_ += text.size();
  }
  void ends(int emptyAfter) {
    std::size_t n = static_cast<std::size_t>(emptyAfter) + 1;
    std::memset(p_, '\n', n);
    p_ += n;
  }

  const ChunkSink& sink_;
  std::unique_ptr<char[]> buffer_;
  char* p_;
  char* limit_;
};

namespace L = setup_layout;

template <class Record, class Entries>
void writeEntries(Text& t, const Record& record, const Entries& entries) {
  std::apply([&](const auto&... e) { (t.entry(e.key, record.*e.member, e.emptyAfter), ...); }, entries);
}

// One block per element present, whatever the count says; inside writes the
// lists a block holds.
template <class List, class Entries, class Inside>
void writeBlocks(Text& t, const L::BlockList& list, const Entries& entries, const List& items,
                 Inside inside) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    t.comment("# ", list.name, i, L::kCommentEmptyAfter);
    if (!list.numberKey.empty()) t.entry(list.numberKey, static_cast<long long>(i), list.numberEmptyAfter);
    writeEntries(t, items[i], entries);
    inside(items[i]);
    t.comment("# end of ", list.name, i, L::kCommentEmptyAfter);
  }
}

// The count entry from the record's count field, then the blocks.
template <class List, class Entries, class Inside>
void writeList(Text& t, const L::BlockList& list, const Entries& entries, int count,
               const List& items, Inside inside) {
  t.entry(list.countKey, count, list.countEmptyAfter);
  writeBlocks(t, list, entries, items, inside);
}

constexpr auto nothingInside = [](const auto&) {};

void writeContainer(Text& t, const Receptacle& r) {
  writeList(t, L::kEggCohorts, L::kEggEntries, r.Number_of_Initial_Egg_Cohorts, r.Initial_Egg_Cohorts,
            nothingInside);
  writeList(t, L::kLarvalCohorts, L::kLarvalEntries, r.Number_of_Initial_Larval_Cohorts,
            r.Initial_Larval_Cohorts, nothingInside);
  writeList(t, L::kPupalCohorts, L::kPupalEntries, r.Number_of_Initial_Pupal_Cohorts, r.Initial_Pupal_Cohorts,
            nothingInside);
}

void writeHouse(Text& t, const Building& b) {
  writeList(t, L::kContainers, L::kContainerEntries, b.Number_of_Containers, b.Containers,
            [&t](const Receptacle& r) { writeContainer(t, r); });
  writeList(t, L::kFemaleAdultCohorts, L::kFemaleAdultEntries, b.Number_of_Female_Adult_Cohorts,
            b.Female_Adult_Cohorts, nothingInside);
  writeList(t, L::kMaleAdultCohorts, L::kMaleAdultEntries, b.Number_of_Male_Adult_Cohorts,
            b.Male_Adult_Cohorts, nothingInside);
}

// A little above the usual size of each block, so that one allocation holds
// the whole text of a typical town.
std::size_t estimateSize(const std::vector<Building>& houses) {
  std::size_t n = 256;
  for (const Building& b : houses) {
    n += 160 + 400 * b.Female_Adult_Cohorts.size() + 360 * b.Male_Adult_Cohorts.size();
    for (const Receptacle& r : b.Containers)
      n += 620 + 300 * r.Initial_Egg_Cohorts.size() + 330 * r.Initial_Larval_Cohorts.size() +
           370 * r.Initial_Pupal_Cohorts.size();
  }
  return n;
}

void writeLayout(const GridSize& grid, const std::vector<Building>& houses, const ChunkSink& sink) {
  Text t(sink);
  for (const L::CommentLine& c : L::kHeader) t.line(c.text, c.emptyAfter);
  t.entry(L::kHouses.countKey, grid.houses, L::kHouses.countEmptyAfter);
  writeEntries(t, grid, L::kGridEntries);
  writeBlocks(t, L::kHouses, L::kHouseEntries, houses, [&t](const Building& b) { writeHouse(t, b); });
  t.finish();
}

}  // namespace

std::string formatHouseSetup(const GridSize& grid, const std::vector<Building>& houses) {
  std::string out;
  out.reserve(estimateSize(houses));
  writeLayout(grid, houses, [&](std::string_view piece) { out.append(piece); });
  return out;
}

void saveHouseSetupFile(const std::string& path, const GridSize& grid,
                        const std::vector<Building>& houses) {
  writeFileAtomically(path, [&](const ChunkSink& sink) { writeLayout(grid, houses, sink); });
}

void SaveHouseSetup() {
  saveHouseSetupFile(HouseSetupFileName, GridSize{NUMBER_OF_HOUSES, NUMBER_OF_ROWS, NUMBER_OF_COLUMNS},
                     House);
}

}  // namespace pellumar
