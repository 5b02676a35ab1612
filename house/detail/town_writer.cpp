// The pipelined writer of a town read house by house: the houses are made
// into text on a thread of their own while the caller reads the next ones.
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "house/detail/house_setup_detail.h"
#include "house/detail/text_writer.h"

namespace pellumar::detail {

using namespace setup_writing;

// The houses handed over are made into text on a thread of its own, a batch
// at a time, while the caller reads the next ones. The batches are used
// again and again, and copying into a used house reuses its lists' room,
// so memory is allocated only while the first batches fill.
struct TownWriter::Maker {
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

  Text text;  // the thread's alone while it runs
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

TownWriter::TownWriter(const ChunkSink& sink) : maker_(std::make_unique<Maker>(sink)) {}
TownWriter::~TownWriter() = default;
// Before the first house, so still on the caller's thread.
void TownWriter::grid(const GridSize& grid) { writeHeader(maker_->text, grid); }
void TownWriter::house(const Building& b) { maker_->add(b); }
void TownWriter::finish() { maker_->finish(); }

}  // namespace pellumar::detail
