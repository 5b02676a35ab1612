// The house setup reader: the town record by record, as the layout lists
// them. How an entry is read (the windowed input, numbers, messages with
// file, line and place) and the second reader of a large file's second
// half are its detail/ parts.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "house/detail/entry_reader.h"
#include "house/detail/house_setup_detail.h"
#include "house/detail/second_reader.h"
#include "house/house_setup_file.h"
#include "house/house_setup_layout.h"
#include "io/atomic_file.h"

namespace pellumar {

namespace {

namespace L = setup_layout;
using namespace detail::setup_reading;

std::string describeError(const std::string& file, long line, const std::string& message) {
  if (line <= 0) return file + ": " + message;
  return file + ", line " + std::to_string(line) + ": " + message;
}

// The fewest bytes a block of a record can take: every value needs its "="
// and at least one character. A count asking for more blocks than the rest
// of the file can hold is refused before anything is allocated for them.
template <class Record>
constexpr std::uint64_t leastBytes() {
  using Records = L::Records<Record>;
  return 2 * static_cast<std::uint64_t>((Records::blocks.numberKey.empty() ? 0 : 1) +
                                        std::tuple_size_v<std::remove_cvref_t<decltype(Records::entries)>> +
                                        std::tuple_size_v<typename Records::Inside>);
}

// Room for one more container on reading: adding a container to every house
// of a large town then needs no reallocation of each house's list.
template <class Record>
constexpr std::size_t kSpare = std::is_same_v<Record, Receptacle> ? 1 : 0;

using GridHook = std::function<void(const GridSize&)>;

class TownReader {
 public:
  // Files from twoReadersFrom bytes on are read by two threads when the
  // machine has two cores (always, from 0).
  TownReader(Input& in, const std::string& name, std::uint64_t twoReadersFrom = kUnknownSize)
      : in_(in), entries_(in, name), twoReadersFrom_(twoReadersFrom) {}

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
    entries_.exactKeys(true);
    out.grid.houses = entries_.readCount(L::kHouses, leastBytes<Building>());
    std::apply([&](const auto&... e) { ((out.grid.*e.member = entries_.readNonNegative(e.key, "a grid size")), ...); },
               L::kGridEntries);
    entries_.exactKeys(false);
    if (onGrid_) (*onGrid_)(out.grid);
    second_ = startSecondHalf(in_, entries_.name(), out.grid.houses, twoReadersFrom_, later_, &readRest);
    // Houses beyond the count would be lost on saving: nothing but comments
    // may follow (the second reader has made sure of that when its houses
    // were taken).
    if (!readHouses(out) && in_.skipBlanksAndComments())
      entries_.fail(in_.offset(), std::string("data after the last house (") + std::string(L::kHouses.countKey) +
                                      " = " + std::to_string(out.grid.houses) + "): \"" + in_.excerpt() + "\"");
    entries_.takeWarnings(out);
    return out;
  }

 private:
  // The second reader's work: houses up to the end of its input, at most
  // most of them. True when they were read without a fault or a warning
  // and nothing but comments follows them.
  static bool readRest(Input& in, const std::string& name, SecondHalf& s, std::size_t most) {
    TownReader reader(in, name);
    try {
      reader.entries_.enter(L::kHouses.kind);
      while (in.skipBlanksAndComments()) {
        if (s.stop.load(std::memory_order_relaxed) || s.count >= most) return false;
        reader.readBlock(s.houses.emplace_back());
        ++s.count;
        if (s.later) {
          s.later->read(s.houses.back());
          s.houses.pop_back();
        }
      }
      return reader.entries_.warningCount() == 0;
    } catch (...) {
      return false;
    }
  }

  // The houses the header counts; true when the second reader's houses
  // completed them.
  bool readHouses(HouseSetup& out) {
    const int count = out.grid.houses;
    if (count <= 0) return false;
    if (!onHouse_) entries_.reserveFor(out.houses, static_cast<std::size_t>(count));
    auto& place = entries_.enter(L::kHouses.kind);
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
      if (second_ && in_.skipBlanksAndComments() && in_.offset() >= second_->at) {
        const bool taken =
            takeSecondHalf(*second_, in_.offset(), out.houses, i, static_cast<std::size_t>(count), onHouse_);
        second_.reset();  // stops the second reader and waits for it
        if (taken) {
          entries_.leave();
          return true;
        }
      }
      place.index = static_cast<long>(i);
      readBlock(out.houses.emplace_back());
      if (onHouse_) {
        (*onHouse_)(out.houses.back());
        out.houses.pop_back();
      }
    }
    entries_.leave();
    second_.reset();
    return false;
  }

  // A block: its number is read and passed over, then its record.
  template <class Record>
  void readBlock(Record& r) {
    const L::BlockList& blocks = L::Records<Record>::blocks;
    if (!blocks.numberKey.empty()) entries_.readInt(blocks.numberKey);
    readRecord(r);
  }

  // A record: its entries, the lists it holds, then what it derives.
  template <class Record>
  void readRecord(Record& r) {
    entries_.readEntries(r, L::Records<Record>::entries);
    L::forEachInside<Record>([&]<class Inner>(Inner*) { readList<Inner>(r); });
    L::Records<Record>::derive(r);
  }

  // A count entry and the blocks it counts.
  template <class Record, class Holder>
  void readList(Holder& holder) {
    using Records = L::Records<Record>;
    int& count = holder.*Records::count;
    auto& items = holder.*Records::list;
    count = entries_.readCount(Records::blocks, leastBytes<Record>());
    if (count <= 0) return;
    entries_.reserveFor(items, static_cast<std::size_t>(count) + kSpare<Record>);
    auto& place = entries_.enter(Records::blocks.kind);
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
      place.index = static_cast<long>(i);
      readBlock(items.emplace_back());
    }
    entries_.leave();
  }

  Input& in_;
  EntryReader entries_;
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
    TownReader reader(in, name, twoReadersFrom);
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
