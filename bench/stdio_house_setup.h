/*
 * Reads and writes a HouseSetup as text using plain stdio, with the layout tables in setup_layout
 * deciding the order. Reading never compares keys or comment text. Each value is found by skipping
 * to the next '=' and parsing the number after it, so the file must give values in exactly the
 * order the tables list them. A record is handled as its scalar entries, then each inner list (a
 * count, then that many blocks), then its derive step. Writing walks the same tables in the same
 * order and adds the header, the numbered block comments and the blank lines the layout asks for.
 */
#pragma once
// A straightforward stdio implementation of the house setup layout: one
// fscanf or fprintf per value, walking the same layout tables as ours. The
// benchmarks measure ours against it, in one process (bench_house_setup)
// and as a whole program (stdio_setup).
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>

#include "house/house_model.h"
#include "house/house_setup_layout.h"

namespace stdio_setup {

using namespace pellumar;
namespace L = pellumar::setup_layout;

// Consumes characters up to and including the next '='. At end of file it stops without error, so
// the following fscanf fails and the caller throws.
inline void skipPastEquals(FILE* f) {
  int c;
  while ((c = getc(f)) != EOF && c != '=') {
  }
}
inline int scanInt(FILE* f) {
  int v = 0;
  skipPastEquals(f);
  if (std::fscanf(f, "%d", &v) != 1) throw std::runtime_error("stdio reader: bad integer");
  return v;
}
inline double scanReal(FILE* f) {
  double v = 0;
  skipPastEquals(f);
  if (std::fscanf(f, "%lf", &v) != 1) throw std::runtime_error("stdio reader: bad real");
  return v;
}

inline void scanInto(FILE* f, double& v) { v = scanReal(f); }
inline void scanInto(FILE* f, int& v) { v = scanInt(f); }
// Any nonzero integer reads as true, so "2" and "-1" both give true; writing only ever emits 1 or
// 0.
inline void scanInto(FILE* f, bool& v) { v = scanInt(f) != 0; }

template <class Record>
void readRecord(FILE* f, Record& r);

// A block's number is passed over; its comments hold no "=".
template <class Record>
void readBlock(FILE* f, Record& r) {
  // Only the '=' is consumed here. The number's digits are swallowed by the next value's skip to
  // its own '='.
  if (!L::Records<Record>::blocks.numberKey.empty()) skipPastEquals(f);
  readRecord(f, r);
}

template <class Record, class Holder>
void readList(FILE* f, Holder& holder) {
  using Records = L::Records<Record>;
  // The count and the list are reached through pointers to members taken from the layout, so one
  // template serves every nested list type. The count from the file is stored as read.
  int& count = holder.*Records::count;
  count = scanInt(f);
  auto& items = holder.*Records::list;
  // A negative count gives an empty list while the stored count keeps its value: a count of -3
  // leaves zero items and count == -3.
  items.resize(static_cast<std::size_t>(std::max(count, 0)));
  for (Record& r : items) readBlock(f, r);
}

template <class Record>
void readRecord(FILE* f, Record& r) {
  // The fold scans the entries in tuple order, and the member's type picks the scanInto overload.
  std::apply([&](const auto&... e) { (scanInto(f, r.*e.member), ...); }, L::Records<Record>::entries);
  // Inner lists come after all scalar entries and in forEachInside order, which is the order
  // writeRecord emits them.
  L::forEachInside<Record>([&]<class Inner>(Inner*) { readList<Inner>(f, r); });
  // Runs only once the record and all its inner lists are filled.
  L::Records<Record>::derive(r);
}

inline HouseSetup stdioRead(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) throw std::runtime_error("cannot open " + path);
  HouseSetup s;
  // The house count is the file's first value, ahead of the grid entries; stdioWrite emits them in
  // the same order.
  s.grid.houses = scanInt(f);
  std::apply([&](const auto&... e) { (scanInto(f, s.grid.*e.member), ...); }, L::kGridEntries);
  s.houses.resize(static_cast<std::size_t>(std::max(s.grid.houses, 0)));
  for (Building& b : s.houses) readBlock(f, b);
  std::fclose(f);
  return s;
}

// A line's own line feed and the empty lines after it, from here.
inline constexpr char kNewlines[] = "\n\n\n\n\n\n\n\n";

inline int width(std::string_view s) { return static_cast<int>(s.size()); }

inline void printEntry(FILE* f, std::string_view key, double v, int emptyAfter) {
  // %.*s prints the key without needing a terminator. The newline precision is emptyAfter + 1, so
  // emptyAfter 0 gives one line feed. The array's terminator caps the output at eight line feeds.
  // %lf keeps six decimals, so 0.1234567 is written as 0.123457.
  std::fprintf(f, "%.*s = %lf%.*s", width(key), key.data(), v, emptyAfter + 1, kNewlines);
}
inline void printEntry(FILE* f, std::string_view key, int v, int emptyAfter) {
  std::fprintf(f, "%.*s = %d%.*s", width(key), key.data(), v, emptyAfter + 1, kNewlines);
}
inline void printEntry(FILE* f, std::string_view key, bool v, int emptyAfter) {
  printEntry(f, key, v ? 1 : 0, emptyAfter);
}
inline void printComment(FILE* f, const char* opening, std::string_view name, std::size_t i) {
  // Produces lines such as "# NAME 3" and "# end of NAME 3", each followed by the layout's fixed
  // number of blank lines.
  std::fprintf(f, "%s%.*s %zu%.*s", opening, width(name), name.data(), i, L::kCommentEmptyAfter + 1, kNewlines);
}

template <class Record>
void writeRecord(FILE* f, const Record& r);

template <class Record>
void writeBlock(FILE* f, const Record& r, std::size_t i) {
  const L::BlockList& blocks = L::Records<Record>::blocks;
  printComment(f, "# ", blocks.name, i);
  // Block numbers are the vector index, so the first block is numbered 0.
  if (!blocks.numberKey.empty()) printEntry(f, blocks.numberKey, static_cast<int>(i), blocks.numberEmptyAfter);
  writeRecord(f, r);
  printComment(f, "# end of ", blocks.name, i);
}

template <class Record, class Holder>
void writeList(FILE* f, const Holder& holder) {
  using Records = L::Records<Record>;
  // The count written is the holder's stored count field, not items.size(), so the two can differ
  // in the output.
  printEntry(f, Records::blocks.countKey, holder.*Records::count, Records::blocks.countEmptyAfter);
  const auto& items = holder.*Records::list;
  for (std::size_t i = 0; i < items.size(); ++i) writeBlock(f, items[i], i);
}

template <class Record>
void writeRecord(FILE* f, const Record& r) {
  // Entries go out in the same tuple order readRecord scans them, which keeps the written file
  // readable by stdioRead.
  std::apply([&](const auto&... e) { (printEntry(f, e.key, r.*e.member, e.emptyAfter), ...); },
             L::Records<Record>::entries);
  L::forEachInside<Record>([&]<class Inner>(Inner*) { writeList<Inner>(f, r); });
}

inline void stdioWrite(const std::string& path, const HouseSetup& s) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) throw std::runtime_error("cannot create " + path);
  // stdioRead skips text only up to the first '=', so these lines are passed over on reading as
  // long as they hold no '='.
  for (const L::CommentLine& c : L::kHeader)
    std::fprintf(f, "%.*s%.*s", width(c.text), c.text.data(), c.emptyAfter + 1, kNewlines);
  printEntry(f, L::kHouses.countKey, s.grid.houses, L::kHouses.countEmptyAfter);
  std::apply([&](const auto&... e) { (printEntry(f, e.key, s.grid.*e.member, e.emptyAfter), ...); },
             L::kGridEntries);
  for (std::size_t i = 0; i < s.houses.size(); ++i) writeBlock(f, s.houses[i], i);
  // Buffered output may only be flushed here, so a write error can surface at close; that is why
  // the result is checked.
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
}

}  // namespace stdio_setup
