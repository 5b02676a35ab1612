#pragma once
// The house setup reader's second reader: on a machine with two cores, the
// houses of a large file's second half are read by a thread of their own
// while the first reader reads the first half. The record code starts it
// and, at each house, offers to take what it read.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include <unistd.h>

#include "house/detail/entry_reader.h"
#include "house/house_setup_file.h"

namespace pellumar::detail::setup_reading {

// The first line "HOUSE_NUMBER = " (as written) at or after from, by its
// offset; 0 when none stands within the next few megabytes.
inline std::uint64_t houseLineAfter(int fd, std::uint64_t from, std::uint64_t size) {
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

// Reads the houses of a second half from in (on its thread): at most most
// of them, true when they were read without a fault or a warning and
// nothing but comments follows them.
using RestReader = bool (*)(Input& in, const std::string& name, SecondHalf& s, std::size_t most);

// Starts the second reader of a file whose header counts count houses, when
// the file is at least twoReadersFrom bytes and the machine has two cores
// (always, from 0); nullptr when the first reads alone.
inline std::unique_ptr<SecondHalf> startSecondHalf(Input& first, const std::string& name, int count,
                                                   std::uint64_t twoReadersFrom, const LaterHousesMaker* later,
                                                   RestReader readRest) {
  const std::uint64_t size = first.size();
  if (count < 2 || size == kUnknownSize || size < twoReadersFrom ||
      (twoReadersFrom > 0 && std::thread::hardware_concurrency() < 2))
    return nullptr;
  std::unique_ptr<LaterHouses> laterHouses;
  if (later && !(laterHouses = (*later)())) return nullptr;
  const std::uint64_t at = houseLineAfter(first.fd(), first.offset() + (size - first.offset()) / 2, size);
  if (at == 0) return nullptr;
  const int fd = ::dup(first.fd());
  if (fd < 0) return nullptr;
  try {
    auto second = std::make_unique<SecondHalf>();
    second->at = at;
    second->later = std::move(laterHouses);
    SecondHalf* s = second.get();
    const std::size_t most = static_cast<std::size_t>(count);
    second->thread = std::thread([s, fd, size, most, readRest, name, window = first.window()] {
      bool closes = false;  // the input closes fd once made
      try {
        Input in(name, fd, size, window, s->at);
        closes = true;
        s->clean = readRest(in, name, *s, most);
      } catch (...) {
        // No room even to start: the first reader reads on alone.
        if (!closes) ::close(fd);
      }
    });
    return second;
  } catch (...) {
    ::close(fd);  // no thread: read alone
    return nullptr;
  }
}

// At house i of count the first reader stands (at offset) at or past the
// second's start: true when the second's houses complete the town, and then
// they went to their LaterHouses, to onHouse, or onto houses.
inline bool takeSecondHalf(SecondHalf& second, std::uint64_t offset, std::vector<Building>& houses, std::size_t i,
                           std::size_t count, const HouseHook* onHouse) {
  if (offset != second.at) return false;
  second.thread.join();
  if (!second.clean || i + second.count != count) return false;
  if (second.later) {
    second.later->handOver(i);
  } else if (onHouse) {
    for (const Building& b : second.houses) (*onHouse)(b);
  } else {
    houses.insert(houses.end(), std::make_move_iterator(second.houses.begin()),
                  std::make_move_iterator(second.houses.end()));
  }
  return true;
}

}  // namespace pellumar::detail::setup_reading
