#pragma once
// How the house setup writer writes lines: through a buffer of fixed size
// handed to the sink whenever it fills, from the second buffer on by a
// thread of its own (Text, BackgroundSink). Inline for speed: a town of
// 100 MB is a few million lines. The record code (house_setup_writer.cpp)
// says here which lines the layout asks for.
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "house/fixed_text.h"
#include "house/house_model.h"
#include "io/atomic_file.h"

namespace pellumar::detail::setup_writing {

inline constexpr std::size_t kBufferSize = std::size_t{1} << 18;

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

// The record code's own: the header, and house block i.
void writeHeader(Text& t, const GridSize& grid);
void writeHouseBlock(Text& t, const Building& b, std::size_t i);

}  // namespace pellumar::detail::setup_writing
