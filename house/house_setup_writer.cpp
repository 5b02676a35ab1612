#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "io/atomic_file.h"
#include "house/fixed_text.h"
#include "house/house_setup_file.h"
#include "house/house_setup_layout.h"
#include "params/parameter_store.h"

namespace pellumar {

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 18;

// Hands full buffers to the sink on a thread of its own, so that making the
// text and writing it (the system's copying, the disk's writeback) go on
// side by side. A few buffers are in flight at most; an error of the sink
// comes back to the maker at its next buffer or at the end, and what is
// still queued then is dropped.
class BackgroundSink {
 public:
  explicit BackgroundSink(const ChunkSink& sink) : sink_(sink), thread_([this] { run(); }) {}
  ~BackgroundSink() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  BackgroundSink(const BackgroundSink&) = delete;
  BackgroundSink& operator=(const BackgroundSink&) = delete;

  // Queues size bytes of full and gives back an empty buffer.
  std::unique_ptr<char[]> pass(std::unique_ptr<char[]> full, std::size_t size) {
    std::unique_lock<std::mutex> hold(lock_);
    queue_.push_back({std::move(full), size});
    changed_.notify_all();
    changed_.wait(hold, [&] { return error_ || !empty_.empty() || made_ < kInFlight; });
    if (error_) std::rethrow_exception(error_);
    if (empty_.empty()) {
      ++made_;
      return std::unique_ptr<char[]>(new char[kBufferSize]);
    }
    std::unique_ptr<char[]> buffer = std::move(empty_.back());
    empty_.pop_back();
    return buffer;
  }

  // Waits until everything queued is written.
  void drain() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return error_ || (queue_.empty() && !busy_); });
    if (error_) std::rethrow_exception(error_);
  }

 private:
  static constexpr int kInFlight = 4;
  struct Piece {
    std::unique_ptr<char[]> buffer;
    std::size_t size;
  };

  void run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      changed_.wait(hold, [&] { return closing_ || !queue_.empty(); });
      if (closing_ || error_) return;
      Piece piece = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      hold.unlock();
      std::exception_ptr failed;
      try {
        sink_(std::string_view(piece.buffer.get(), piece.size));
      } catch (...) {
        failed = std::current_exception();
      }
      hold.lock();
      busy_ = false;
      if (failed) error_ = failed;
      empty_.push_back(std::move(piece.buffer));
      changed_.notify_all();
    }
  }

  const ChunkSink& sink_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Piece> queue_;
  std::vector<std::unique_ptr<char[]>> empty_;
  int made_ = 1;  // the maker's own buffer
  bool busy_ = false;
  bool closing_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};

// Writes the layout's lines through a buffer of fixed size that is handed
// to the sink whenever it fills: a large town is written without its whole
// text in memory. With inBackground, the sink is called on a thread of its
// own from the second buffer on. Every line is followed by its own line
// feed and then by the number of empty lines the layout asks for.
class Text {
 public:
  explicit Text(const ChunkSink& sink, bool inBackground = false)
      : sink_(sink), inBackground_(inBackground), buffer_(new char[kBufferSize]), p_(buffer_.get()),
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
    flush();
    if (background_) background_->drain();
  }

 private:
  void flush() {
    const std::size_t size = static_cast<std::size_t>(p_ - buffer_.get());
    if (size > 0) {
      if (background_) {
        buffer_ = background_->pass(std::move(buffer_), size);
      } else {
        sink_(std::string_view(buffer_.get(), size));
        if (inBackground_) background_ = std::make_unique<BackgroundSink>(sink_);
      }
    }
    p_ = buffer_.get();
    limit_ = buffer_.get() + kBufferSize - kLongestLine;
  }
  // A key, the widest number and the line ends always fit after a flush.
  static constexpr std::size_t kLongestLine = 128 + kFixed6MaxChars;

  // Starts a line: the text (a key or comment from the layout, whose parts
  // together stay well under 128 bytes).
  void put(std::string_view text) {
    if (p_ > limit_) flush();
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
  bool inBackground_;
  std::unique_ptr<char[]> buffer_;
  char* p_;
  char* limit_;
  std::unique_ptr<BackgroundSink> background_;  // last: stops before the buffers go
};

namespace L = setup_layout;

template <class Record, class Entries>
void writeEntries(Text& t, const Record& record, const Entries& entries) {
  std::apply([&](const auto&... e) { (t.entry(e.key, record.*e.member, e.emptyAfter), ...); }, entries);
}

// Block i of a list; inside writes the lists the block holds.
template <class Item, class Entries, class Inside>
void writeBlock(Text& t, const L::BlockList& list, const Entries& entries, const Item& item, std::size_t i,
                Inside inside) {
  t.comment("# ", list.name, i, L::kCommentEmptyAfter);
  if (!list.numberKey.empty()) t.entry(list.numberKey, static_cast<long long>(i), list.numberEmptyAfter);
  writeEntries(t, item, entries);
  inside(item);
  t.comment("# end of ", list.name, i, L::kCommentEmptyAfter);
}

// One block per element present, whatever the count says.
template <class List, class Entries, class Inside>
void writeBlocks(Text& t, const L::BlockList& list, const Entries& entries, const List& items,
                 Inside inside) {
  for (std::size_t i = 0; i < items.size(); ++i) writeBlock(t, list, entries, items[i], i, inside);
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

void writeHeader(Text& t, const GridSize& grid) {
  for (const L::CommentLine& c : L::kHeader) t.line(c.text, c.emptyAfter);
  t.entry(L::kHouses.countKey, grid.houses, L::kHouses.countEmptyAfter);
  writeEntries(t, grid, L::kGridEntries);
}

void writeHouseBlock(Text& t, const Building& b, std::size_t i) {
  writeBlock(t, L::kHouses, L::kHouseEntries, b, i, [&t](const Building& house) { writeHouse(t, house); });
}

void writeLayout(const GridSize& grid, const std::vector<Building>& houses, const ChunkSink& sink,
                 bool inBackground = false) {
  Text t(sink, inBackground);
  writeHeader(t, grid);
  for (std::size_t i = 0; i < houses.size(); ++i) writeHouseBlock(t, houses[i], i);
  t.finish();
}

}  // namespace

// The houses handed over are made into text on a thread of its own, a batch
// at a time, while the caller reads the next ones. The batches are used
// again and again, and copying into a used house reuses its lists' room,
// so memory is allocated only while the first batches fill.
struct detail::TownWriter::Maker {
  static constexpr std::size_t kBatchHouses = 32;
  static constexpr int kBatches = 4;
  struct Batch {
    std::vector<Building> houses;
    std::size_t used = 0;
  };

  explicit Maker(const ChunkSink& sink) : text(sink, true) {}
  ~Maker() { stop(true); }

  void add(const Building& b) {
    if (!thread.joinable()) {
      filling = std::make_unique<Batch>();
      made = 1;
      thread = std::thread([this] { run(); });
    }
    Batch& batch = *filling;
    if (batch.used < batch.houses.size())
      batch.houses[batch.used] = b;
    else
      batch.houses.push_back(b);
    if (++batch.used == kBatchHouses) pass();
  }

  void finish() {
    if (thread.joinable()) {
      if (filling->used > 0) {
        std::lock_guard<std::mutex> hold(lock);
        full.push_back(std::move(filling));
      }
      stop(false);
      if (error) std::rethrow_exception(error);
    }
    text.finish();
  }

  // Hands the filled batch over and takes an empty one.
  void pass() {
    std::unique_lock<std::mutex> hold(lock);
    full.push_back(std::move(filling));
    changed.notify_all();
    changed.wait(hold, [&] { return error || !empty.empty() || made < kBatches; });
    if (error) std::rethrow_exception(error);
    if (empty.empty()) {
      ++made;
      filling = std::make_unique<Batch>();
    } else {
      filling = std::move(empty.back());
      empty.pop_back();
      filling->used = 0;
    }
  }

  void run() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      changed.wait(hold, [&] { return closing || !full.empty(); });
      if (abandoned || full.empty()) return;
      std::unique_ptr<Batch> batch = std::move(full.front());
      full.pop_front();
      hold.unlock();
      try {
        for (std::size_t i = 0; i < batch->used; ++i) writeHouseBlock(text, batch->houses[i], next++);
      } catch (...) {
        hold.lock();
        error = std::current_exception();
        changed.notify_all();
        return;
      }
      hold.lock();
      empty.push_back(std::move(batch));
      changed.notify_all();
    }
  }

  // Lets the thread write what is queued (or, abandoning, drop it) and end.
  void stop(bool abandon) {
    if (!thread.joinable()) return;
    {
      std::lock_guard<std::mutex> hold(lock);
      closing = true;
      abandoned = abandon;
    }
    changed.notify_all();
    thread.join();
  }

  pellumar::Text text;  // the thread's alone while it runs
  std::size_t next = 0;
  std::unique_ptr<Batch> filling;  // the caller's
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::unique_ptr<Batch>> full;
  std::vector<std::unique_ptr<Batch>> empty;
  int made = 0;
  bool closing = false, abandoned = false;
  std::exception_ptr error;
  std::thread thread;
};

detail::TownWriter::TownWriter(const ChunkSink& sink) : maker_(std::make_unique<Maker>(sink)) {}
detail::TownWriter::~TownWriter() = default;
// Before the first house, so still on the caller's thread.
void detail::TownWriter::grid(const GridSize& grid) { writeHeader(maker_->text, grid); }
void detail::TownWriter::house(const Building& b) { maker_->add(b); }
void detail::TownWriter::finish() { maker_->finish(); }

std::string formatHouseSetup(const GridSize& grid, const std::vector<Building>& houses) {
  std::string out;
  out.reserve(estimateSize(houses));
  writeLayout(grid, houses, [&](std::string_view piece) { out.append(piece); });
  return out;
}

void saveHouseSetupFile(const std::string& path, const GridSize& grid,
                        const std::vector<Building>& houses) {
  writeFileAtomically(path, [&](const ChunkSink& sink) { writeLayout(grid, houses, sink, true); });
}

StagedSave stageHouseSetupFile(const std::string& path, const GridSize& grid,
                               const std::vector<Building>& houses) {
  return StagedSave(path, [&](const ChunkSink& sink) { writeLayout(grid, houses, sink, true); });
}

}  // namespace pellumar
