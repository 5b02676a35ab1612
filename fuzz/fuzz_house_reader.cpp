// Feeds arbitrary bytes to the house setup reader, from memory, through a
// file read with a small window (half the inputs), and through the same file
// read by two readers (the second from the first house line after the
// middle; one input in eight), and checks that:
// - all three ways give the same town, warnings and error;
// - the memory used while reading follows the size of the input, whatever
//   its counts say;
// - a town that reads accounts for every entry line of the input (nothing
//   after the last house is dropped), has the exact header keys, no
//   negative count or grid size, and a warning for each key that differs
//   from the layout's;
// - an error names a line of the input;
// - a town that reads writes a text that reads back to the same text.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "allocation_peak.h"
#include "house/detail/house_setup_detail.h"
#include "house/house_setup_file.h"
#include "house/house_setup_layout.h"

namespace {

using namespace pellumar;

// The most memory one entry line can stand for: the largest record divided
// by the entry lines it takes (a house: its number and three counts).
constexpr std::size_t kRecordBytesPerEntry = std::max({
    sizeof(Building) / 4,
    sizeof(Receptacle) / (2 + std::tuple_size_v<decltype(setup_layout::kContainerEntries)> + 3),
    sizeof(Eggs_Cohort) / std::tuple_size_v<decltype(setup_layout::kEggEntries)>,
    sizeof(Larvae_Cohort) / std::tuple_size_v<decltype(setup_layout::kLarvalEntries)>,
    sizeof(Pupae_Cohort) / std::tuple_size_v<decltype(setup_layout::kPupalEntries)>,
    sizeof(Female_Adult_Cohort) / std::tuple_size_v<decltype(setup_layout::kFemaleAdultEntries)>,
    sizeof(Male_Adult_Cohort) / std::tuple_size_v<decltype(setup_layout::kMaleAdultEntries)>,
});

// ---- The input's lines, seen as the layout's rules see them. ----

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n'; }

// The keys of the entry lines: lines holding "=" whose first character
// after blanks is not "#"; the key is what stands before the "=", trimmed.
std::vector<std::string_view> entryKeys(std::string_view text) {
  std::vector<std::string_view> keys;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    std::size_t first = 0;
    while (first < line.size() && blank(line[first])) ++first;
    std::size_t eq = line.find('=');
    if (first < line.size() && line[first] != '#' && eq != std::string_view::npos) {
      std::size_t last = eq;
      while (last > first && blank(line[last - 1])) --last;
      keys.emplace_back(line.substr(first, eq < first ? 0 : last - first));
    }
    start = end + 1;
  }
  return keys;
}

struct Outcome {
  bool ok = false;
  std::string text;  // the written town, or the error
  long line = 0;
  HouseSetup setup;
};

template <class Read>
Outcome attempt(Read read, std::size_t inputSize, std::size_t entries) {
  Outcome o;
  const long long peak = fuzz_memory::peakOf([&] {
    try {
      o.setup = read();
      o.ok = true;
    } catch (const HouseSetupError& e) {
      o.text = e.what();
      o.line = e.line;
    }
  });
  // The input and a window over it, the records its entry lines can stand
  // for while their lists grow, the listed warnings and a little more.
  const long long limit = 4 * static_cast<long long>(inputSize) +
                          3 * static_cast<long long>(kRecordBytesPerEntry * entries) +
                          256 * static_cast<long long>(std::min<std::size_t>(entries, 100)) + (4 << 10);
  if (peak > limit) {
    std::fprintf(stderr, "reading %zu bytes (%zu entry lines) took %lld bytes of memory, more than %lld\n",
                 inputSize, entries, peak, limit);
    std::abort();
  }
  if (o.ok) o.text = formatHouseSetup(o.setup.grid, o.setup.houses);
  return o;
}

[[noreturn]] void failure(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

template <class List, class Inside>
void checkList(int count, const List& items, Inside inside) {
  if (count < 0 || static_cast<std::size_t>(count) != items.size()) failure("a count differs from its list");
  for (const auto& i : items) inside(i);
}

void checkTown(const HouseSetup& s) {
  if (s.grid.houses < 0 || s.grid.rows < 0 || s.grid.columns < 0) failure("negative grid");
  const auto none = [](const auto&) {};
  checkList(s.grid.houses, s.houses, [&](const Building& b) {
    checkList(b.Number_of_Containers, b.Containers, [&](const Receptacle& r) {
      checkList(r.Number_of_Initial_Egg_Cohorts, r.Initial_Egg_Cohorts, none);
      checkList(r.Number_of_Initial_Larval_Cohorts, r.Initial_Larval_Cohorts, none);
      checkList(r.Number_of_Initial_Pupal_Cohorts, r.Initial_Pupal_Cohorts, none);
    });
    checkList(b.Number_of_Female_Adult_Cohorts, b.Female_Adult_Cohorts, none);
    checkList(b.Number_of_Male_Adult_Cohorts, b.Male_Adult_Cohorts, none);
  });
}

int memoryFile() {
  static int fd = ::memfd_create("house", 0);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_memory::install();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the window; the rest is the file.
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  // Every read of the window is a system call: a large input gets a larger
  // window (boundaries still fall anywhere in the small ones).
  const std::size_t window = std::max<std::size_t>(1 + data[0] % 48, text.size() / 32);
  // Reading the file costs a system call per window, and the two readers a
  // thread each time: the file is read for half the inputs and the two
  // readers for one in eight, picked by the input's bytes so that a finding
  // reproduces on its own. The memory read takes every input.
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  const unsigned pick = hash % 8;

  int fd = memoryFile();
  if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
    std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const std::vector<std::string_view> keys = entryKeys(text);

  Outcome fromMemory = attempt([&] { return parseHouseSetup(text, path); }, text.size(), keys.size());
  std::vector<const Outcome*> others;
  Outcome fromFile, fromTwo;
  if (pick % 2 == 0) {
    fromFile = attempt([&] { return detail::readHouseSetupFile(path, window); }, text.size(), keys.size());
    others.push_back(&fromFile);
  }
  if (pick == 0) {
    fromTwo = attempt([&] { return detail::readHouseSetupFile(path, window, 0); }, text.size(), keys.size());
    others.push_back(&fromTwo);
  }
  for (const Outcome* other : others) {
    if (fromMemory.ok != other->ok || fromMemory.text != other->text ||
        fromMemory.setup.warnings != other->setup.warnings ||
        fromMemory.setup.warningCount != other->setup.warningCount) {
      std::fprintf(stderr, "%s read differs from the memory read:\n%s\n---\n%s\n",
                   other == &fromFile ? "the file" : "the two readers'", fromMemory.text.c_str(),
                   other->text.c_str());
      std::abort();
    }
  }

  if (!fromMemory.ok) {
    long lines = 1 + static_cast<long>(std::count(text.begin(), text.end(), '\n'));
    if (fromMemory.line < 0 || fromMemory.line > lines) failure("an error names a line past the end");
    return 0;
  }

  const HouseSetup& town = fromMemory.setup;
  checkTown(town);
  const std::vector<std::string_view> written = entryKeys(fromMemory.text);
  if (written.size() != keys.size()) failure("entry lines of the input were not read");
  std::size_t differing = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == written[i]) continue;
    if (i < 3) failure("a header key differs from the layout's, yet the file read");
    ++differing;
  }
  if (differing != town.warningCount || town.warnings.size() != std::min<std::size_t>(differing, 100))
    failure("the warnings do not match the keys that differ");

  Outcome again = attempt([&] { return parseHouseSetup(fromMemory.text, path); }, fromMemory.text.size(),
                          written.size());
  if (!again.ok || again.text != fromMemory.text || again.setup.warningCount != 0) {
    std::fprintf(stderr, "written town does not read back:\n%s\n", again.text.c_str());
    std::abort();
  }
  return 0;
}
