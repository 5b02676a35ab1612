// The house setup writer: the town record by record, as the layout lists
// them. How lines are made and handed to the disk (a fixed buffer, a thread
// for the writing, another for making the houses of a town read in turn)
// are its detail/ parts.
#include <string>
#include <tuple>
#include <vector>

#include "house/detail/text_writer.h"
#include "house/house_setup_file.h"
#include "house/house_setup_layout.h"
#include "io/atomic_file.h"

namespace pellumar {

namespace detail::setup_writing {
namespace {

namespace L = setup_layout;

template <class Record, class Entries>
void writeEntries(Text& t, const Record& record, const Entries& entries) {
  std::apply([&](const auto&... e) { (t.entry(e.key, record.*e.member, e.emptyAfter), ...); }, entries);
}

template <class Record>
void writeRecord(Text& t, const Record& r);

// Block i of a list of records.
template <class Record>
void writeBlock(Text& t, const Record& r, std::size_t i) {
  const L::BlockList& blocks = L::Records<Record>::blocks;
  t.comment("# ", blocks.name, i, L::kCommentEmptyAfter);
  if (!blocks.numberKey.empty()) t.entry(blocks.numberKey, static_cast<long long>(i), blocks.numberEmptyAfter);
  writeRecord(t, r);
  t.comment("# end of ", blocks.name, i, L::kCommentEmptyAfter);
}

// The count entry from the holder's count field, then one block per record
// present, whatever the count says.
template <class Record, class Holder>
void writeList(Text& t, const Holder& holder) {
  using Records = L::Records<Record>;
  t.entry(Records::blocks.countKey, holder.*Records::count, Records::blocks.countEmptyAfter);
  const auto& items = holder.*Records::list;
  for (std::size_t i = 0; i < items.size(); ++i) writeBlock(t, items[i], i);
}

// A record: its entries, then the lists it holds.
template <class Record>
void writeRecord(Text& t, const Record& r) {
  writeEntries(t, r, L::Records<Record>::entries);
  L::forEachInside<Record>([&]<class Inner>(Inner*) { writeList<Inner>(t, r); });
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

}  // namespace

void writeHeader(Text& t, const GridSize& grid) {
  for (const L::CommentLine& c : L::kHeader) t.line(c.text, c.emptyAfter);
  t.entry(L::kHouses.countKey, grid.houses, L::kHouses.countEmptyAfter);
  writeEntries(t, grid, L::kGridEntries);
}

void writeHouseBlock(Text& t, const Building& b, std::size_t i) { writeBlock(t, b, i); }

namespace {

void writeLayout(const GridSize& grid, const std::vector<Building>& houses, const ChunkSink& sink,
                 bool inBackground = false) {
  Text t(sink, inBackground);
  writeHeader(t, grid);
  for (std::size_t i = 0; i < houses.size(); ++i) writeHouseBlock(t, houses[i], i);
  t.finish();
}

}  // namespace
}  // namespace detail::setup_writing

using detail::setup_writing::estimateSize;
using detail::setup_writing::writeLayout;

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
