/*
 * Carries out the edits of the house setup page on a town, which is a list of Building plus its
 * GridSize. Per-record edits reach the right list through the layout's Records traits: the list
 * and count member pointers and derive. Bulk edits (grid resize, appending a container to every
 * house, ovitrap placement) can fill a BulkUndo. undo() and redo() dispatch on the record's kind
 * to a helper that checks the record still fits before changing anything. A record only matches
 * the town at its own point in the edit history, so the caller must apply undo and redo in order.
 */
#include "house/house_edit.h"

#include <type_traits>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "house/house_setup_layout.h"
#include "io/number_text.h"

namespace pellumar {

namespace {


namespace L = setup_layout;

// Calls f with the owner and the layout's description of the list that a
// growth names, or returns false when the house or container is gone.
template <class F>
bool onGrownList(std::vector<Building>& houses, BulkUndo::List which, const BulkUndo::Growth& g, F f) {
  // A growth pointing past the last house means the town has shrunk since the record was made, so
  // the record no longer fits.
  if (g.house >= houses.size()) return false;
  Building& b = houses[g.house];
  using List = BulkUndo::List;
  // Lists held by the house itself must carry container -1, and the container-held cohorts need a
  // valid container index; any other combination is rejected rather than guessed.
  if (which == List::Containers || which == List::FemaleAdultCohorts || which == List::MaleAdultCohorts) {
    if (g.container != -1) return false;
    if (which == List::FemaleAdultCohorts) return f(b, L::Records<Female_Adult_Cohort>{});
    if (which == List::MaleAdultCohorts) return f(b, L::Records<Male_Adult_Cohort>{});
    return f(b, L::Records<Receptacle>{});
  }
  if (g.container < 0 || static_cast<std::size_t>(g.container) >= b.Containers.size()) return false;
  Receptacle& r = b.Containers[static_cast<std::size_t>(g.container)];
  // Every container-level kind other than LarvalCohorts is treated as pupae here.
  return which == List::LarvalCohorts ? f(r, L::Records<Larvae_Cohort>{}) : f(r, L::Records<Pupae_Cohort>{});
}

// Each vector type appears once in the tuple, so std::get by type finds the one store for this
// record kind.
template <class Record>
std::vector<Record>& takenOf(BulkUndo& record, L::Records<Record>) {
  return std::get<std::vector<Record>>(record.taken);
}

// Runs in two passes. The first checks that each grown list still holds at least the number of
// elements added; the second removes them. Example: a growth added 3 to a list that now holds 2,
// so undo returns false and the town is untouched.
bool undoAppended(std::vector<Building>& houses, BulkUndo& record) {
  // Check every list first, so a record that no longer fits changes nothing.
  for (const BulkUndo::Growth& g : record.grown)
    if (!onGrownList(houses, record.list, g, [&](auto& owner, auto list) {
          return (owner.*decltype(list)::list).size() >= g.added;
        }))
      return false;
  // What is taken off is kept for redo, in one block reserved at once,
  // unless the append can be run again.
  const bool keep = !record.again;
  // All growths in one record share one list kind, so the front growth's type is enough to reserve
  // the whole total in one go.
  std::size_t total = 0;
  for (const BulkUndo::Growth& g : record.grown) total += g.added;
  if (keep && !record.grown.empty())
    onGrownList(houses, record.list, record.grown.front(), [&](auto&, auto list) {
      takenOf(record, list).reserve(total);
      return true;
    });
  for (const BulkUndo::Growth& g : record.grown)
    onGrownList(houses, record.list, g, [&](auto& owner, auto list) {
      using Records = decltype(list);
      auto& items = owner.*Records::list;
      auto& taken = takenOf(record, list);
      // The appended elements are the last g.added of the list. They are moved into taken in the
      // order of grown, which is the order redoAppended reads them back.
      const auto from = items.end() - static_cast<std::ptrdiff_t>(g.added);
      if (keep) taken.insert(taken.end(), std::make_move_iterator(from), std::make_move_iterator(items.end()));
      items.erase(from, items.end());
      // The count goes back to its recorded value rather than to the list length.
      owner.*Records::count = g.countBefore;
      return true;
    });
  return true;
}

// The callable is moved out before the call. That way, if it reassigns the record (including
// record.again), the running callable is not destroyed mid-call; it is then put back for the next
// redo.
bool redoAppended(std::vector<Building>& houses, GridSize& grid, BulkUndo& record) {
  if (record.again) {
    // Run again on the town it first ran on; it records itself anew.
    auto again = std::move(record.again);
    again(houses, grid, record);
    record.again = std::move(again);
    return true;
  }
  // This only checks that each owner still exists; the elements come back from taken, not from the
  // town.
  for (const BulkUndo::Growth& g : record.grown)
    if (!onGrownList(houses, record.list, g, [](auto&, auto) { return true; })) return false;
  // next walks through taken in the same order undo filled it. Example: growths of 2 and then 3
  // take taken[0..2) and then taken[2..5).
  std::size_t next = 0;
  for (const BulkUndo::Growth& g : record.grown)
    onGrownList(houses, record.list, g, [&](auto& owner, auto list) {
      using Records = decltype(list);
      auto& items = owner.*Records::list;
      auto& taken = takenOf(record, list);
      const auto from = taken.begin() + static_cast<std::ptrdiff_t>(next);
      items.insert(items.end(), std::make_move_iterator(from), std::make_move_iterator(from + g.added));
      next += g.added;
      owner.*Records::count = static_cast<int>(items.size());
      return true;
    });
  // Once the elements are back in the town, taken is emptied and its memory released, so
  // recordBytes shrinks too.
  std::apply([](auto&... lists) { (lists.clear(), ...); }, record.taken);
  std::apply([](auto&... lists) { (lists.shrink_to_fit(), ...); }, record.taken);
  return true;
}

// This only fits while the town has exactly the size the resize left it. Shrinking or growing back
// gives default houses, and then the kept non-empty ones are put back at their indices. Example:
// 6→4 with only house 5 non-empty restores houses 4 and 5 as default, then moves the old house 5
// back in.
bool undoResized(std::vector<Building>& houses, GridSize& grid, BulkUndo& record) {
  if (houses.size() != record.housesAfter) return false;
  houses.resize(record.housesBefore);
  for (auto& [index, house] : record.lost) houses[index] = std::move(house);
  record.lost.clear();
  // The grid stays in the record because redo's Resized case compares it with the town before
  // resizing again.
  grid = record.grid;  // kept: redo checks the town is back at it
  return true;
}

// A swap exchanges the town's house with the kept one, so the same call serves both undo and redo.
// Every index is checked before any swap.
bool swapKept(std::vector<Building>& houses, BulkUndo& record) {
  for (const auto& [index, house] : record.kept)
    if (index >= houses.size()) return false;
  for (auto& [index, house] : record.kept) std::swap(houses[index], house);
  return true;
}

}  // namespace

bool undo(std::vector<Building>& houses, GridSize& grid, BulkUndo& record) {
  // A failed undo leaves undone false, so the same record can be tried again later.
  if (record.undone) return false;
  bool done = false;
  switch (record.kind) {
    case BulkUndo::Kind::Nothing:
      return false;
    case BulkUndo::Kind::Appended:
      done = undoAppended(houses, record);
      break;
    case BulkUndo::Kind::Resized:
      done = undoResized(houses, grid, record);
      break;
    case BulkUndo::Kind::Houses:
      done = swapKept(houses, record);
      break;
  }
  record.undone = done;
  return done;
}

bool redo(std::vector<Building>& houses, GridSize& grid, BulkUndo& record) {
  if (!record.undone) return false;
  bool done = false;
  switch (record.kind) {
    case BulkUndo::Kind::Nothing:
      return false;
    case BulkUndo::Kind::Appended:
      done = redoAppended(houses, grid, record);
      break;
    case BulkUndo::Kind::Resized:
      // The town is as it was before the resize: doing it again is the
      // resize itself, which records anew what it drops.
      if (houses.size() != record.housesBefore || !(grid == record.grid)) return false;
      // Passing the record makes resizeGrid overwrite it with a fresh one whose undone is false,
      // so no flag is set here.
      resizeGrid(houses, grid, record.rows, record.columns, record.mode, &record);
      return true;
    case BulkUndo::Kind::Houses:
      done = swapKept(houses, record);
      break;
  }
  if (done) record.undone = false;
  return done;
}

// Indices past the end are skipped without notice.
BulkUndo keepHouses(const std::vector<Building>& houses, const std::vector<std::size_t>& which) {
  BulkUndo r;
  r.kind = BulkUndo::Kind::Houses;
  for (std::size_t i : which)
    if (i < houses.size()) r.kept.emplace_back(i, houses[i]);
  return r;
}

// Counts the lists' capacity rather than their size, since reserved room is held too.
std::size_t bytesOf(const Building& b) {
  std::size_t n = sizeof(Building) + b.Female_Adult_Cohorts.capacity() * sizeof(Female_Adult_Cohort) +
                  b.Male_Adult_Cohorts.capacity() * sizeof(Male_Adult_Cohort);
  for (const Receptacle& r : b.Containers)
    n += sizeof(Receptacle) + r.Initial_Egg_Cohorts.capacity() * sizeof(Eggs_Cohort) +
         r.Initial_Larval_Cohorts.capacity() * sizeof(Larvae_Cohort) +
         r.Initial_Pupal_Cohorts.capacity() * sizeof(Pupae_Cohort);
  return n;
}

std::size_t recordBytes(const BulkUndo& r) {
  // The stored callable counts as a fixed 256 bytes, whatever it captures.
  std::size_t n = sizeof(BulkUndo) + r.grown.capacity() * sizeof(BulkUndo::Growth) + (r.again ? 256 : 0);
  std::apply([&](const auto&... lists) { ((n += lists.capacity() * sizeof(lists[0])), ...); }, r.taken);
  for (const auto& [index, house] : r.lost) n += bytesOf(house);
  for (const auto& [index, house] : r.kept) n += bytesOf(house);
  return n;
}

void resizeGrid(std::vector<Building>& houses, GridSize& grid, int rows, int columns,
                ResizeMode mode, BulkUndo* record) {
  // Both checks come before any change, so a throw leaves the town and the record as they were.
  if (rows < 0 || columns < 0)
    throw std::invalid_argument("the grid cannot have a negative number of rows or columns");
  // The product is taken in long long so it cannot overflow int. Example: 50000 x 50000 = 2.5e9,
  // which is above the int maximum, so it throws.
  long long count = static_cast<long long>(rows) * columns;
  if (count > std::numeric_limits<int>::max())
    throw std::invalid_argument("a grid of " + std::to_string(rows) + " x " +
                                std::to_string(columns) + " houses is too large");
  const std::size_t after = static_cast<std::size_t>(count);
  if (record) {
    // Keep only the houses that are dropped or emptied and held something:
    // an empty house comes back as a default one.
    BulkUndo r;
    r.kind = BulkUndo::Kind::Resized;
    r.grid = grid;
    r.housesBefore = houses.size();
    r.housesAfter = after;
    r.rows = rows;
    r.columns = columns;
    r.mode = mode;
    const Building empty;
    // With EraseAll every house is lost, so the scan starts at 0; otherwise only houses from the
    // new size on are lost. Moving them out is harmless because assign or resize below overwrites
    // or drops each moved-from house.
    for (std::size_t i = mode == ResizeMode::EraseAll ? 0 : after; i < houses.size(); ++i)
      if (!(houses[i] == empty)) r.lost.emplace_back(i, std::move(houses[i]));
    *record = std::move(r);
  }
  if (mode == ResizeMode::EraseAll)
    houses.assign(static_cast<std::size_t>(count), Building());
  else
    houses.resize(static_cast<std::size_t>(count));
  // grid.houses is set to the product, which always equals the new list length.
  grid = GridSize{static_cast<int>(count), rows, columns};
}

template <class Record>
L::HolderOf<Record>* holderAt(std::vector<Building>& houses, ListPlace place) {
  if (place.house >= houses.size()) return nullptr;
  Building& house = houses[place.house];
  // Records the house holds directly return the house; container-held cohorts also need container
  // to be in range.
  if constexpr (std::is_same_v<L::HolderOf<Record>, Building>) {
    return &house;
  } else {
    return place.container < house.Containers.size() ? &house.Containers[place.container] : nullptr;
  }
}

template <class Record>
std::vector<Record>* recordsAt(std::vector<Building>& houses, ListPlace place) {
  auto* holder = holderAt<Record>(houses, place);
  return holder ? &(holder->*L::Records<Record>::list) : nullptr;
}

template <class Record>
bool addRecord(std::vector<Building>& houses, ListPlace place, Record record) {
  using Records = L::Records<Record>;
  auto* holder = holderAt<Record>(houses, place);
  if (!holder) return false;
  // derive runs before the push, so derived fields such as the larval or pupal sex flag follow the
  // values given.
  Records::derive(record);
  auto& list = holder->*Records::list;
  list.push_back(std::move(record));
  holder->*Records::count = static_cast<int>(list.size());
  return true;
}

template <class Record>
bool updateRecord(std::vector<Building>& houses, ListPlace place, std::size_t index, const Record& values) {
  std::vector<Record>* list = recordsAt<Record>(houses, place);
  if (!list || index >= list->size()) return false;
  Record& r = (*list)[index];
  // Only entries with a non-empty box, which are the ones the page edits, are copied; then derived
  // fields are worked out again from the new values.
  L::forEachEntry<Record>([&](const auto& e) {
    if (!e.box.empty()) r.*e.member = values.*e.member;
  });
  L::Records<Record>::derive(r);
  return true;
}

template <class Record>
bool removeRecord(std::vector<Building>& houses, ListPlace place, std::size_t index) {
  using Records = L::Records<Record>;
  auto* holder = holderAt<Record>(houses, place);
  if (!holder || index >= (holder->*Records::list).size()) return false;
  auto& list = holder->*Records::list;
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  // The count is reset from the list length after the erase, keeping the two equal.
  holder->*Records::count = static_cast<int>(list.size());
  return true;
}

// Every kind of record the page edits.
#define PELLUMAR_RECORD_EDITS(Record)                                                                     \
  template std::vector<Record>* recordsAt<Record>(std::vector<Building>&, ListPlace);                    \
  template L::HolderOf<Record>* holderAt<Record>(std::vector<Building>&, ListPlace);                    \
  template bool addRecord<Record>(std::vector<Building>&, ListPlace, Record);                            \
  template bool updateRecord<Record>(std::vector<Building>&, ListPlace, std::size_t, const Record&);     \
  template bool removeRecord<Record>(std::vector<Building>&, ListPlace, std::size_t);
// Explicit instantiation for every edited record kind, so the templates declared in the header can
// be linked from other files.
PELLUMAR_RECORD_EDITS(Receptacle)
PELLUMAR_RECORD_EDITS(Eggs_Cohort)
PELLUMAR_RECORD_EDITS(Larvae_Cohort)
PELLUMAR_RECORD_EDITS(Pupae_Cohort)
PELLUMAR_RECORD_EDITS(Female_Adult_Cohort)
PELLUMAR_RECORD_EDITS(Male_Adult_Cohort)
#undef PELLUMAR_RECORD_EDITS

std::optional<std::size_t> houseNamed(const std::vector<Building>& houses, long long number) {
  // Example: -5 becomes house 0 when the town has any houses; with no houses, every number gives
  // nullopt.
  if (number < 0) number = 0;
  if (static_cast<unsigned long long>(number) >= houses.size()) return std::nullopt;
  return static_cast<std::size_t>(number);
}

// The record is replaced wholesale, and each house's count is read before its push, so countBefore
// is the old value.
void addContainerToAll(std::vector<Building>& houses, const Receptacle& container, BulkUndo* record) {
  if (record) {
    *record = BulkUndo{};
    record->kind = BulkUndo::Kind::Appended;
    record->list = BulkUndo::List::Containers;
    record->grown.reserve(houses.size());
  }
  for (std::size_t i = 0; i < houses.size(); ++i) {
    Building& b = houses[i];
    if (record) record->grown.push_back({static_cast<std::uint32_t>(i), -1, 1, b.Number_of_Containers});
    b.Containers.push_back(container);
    b.Number_of_Containers = static_cast<int>(b.Containers.size());
  }
}

std::string ovitrapProblem(int releaseDate, double height, double surface) {
  auto notBelowZero = [](double v, const char* what) -> std::string {
    if (std::isfinite(v) && v >= 0) return {};
    // The release date is passed as a double, and a NaN height or surface fails isfinite; the
    // first problem found, in order height, surface, release date, is returned.
    return std::string(what) + " must be 0 or more (it is " + formatReal(v) + ")";
  };
  for (const std::string& problem :
       {notBelowZero(height, "the height"), notBelowZero(surface, "the surface"), notBelowZero(releaseDate, "the release date")})
    if (!problem.empty()) return problem;
  return {};
}

Receptacle ovitrapContainer(int releaseDate, double height, double surface) {
  Receptacle r;
  r.Container_Type = kOvitrapType;
  r.Release_Date = releaseDate;
  r.Height = height;
  r.Surface = surface;
  r.Covered = false;
  r.Monthly_Turnover = 0.1;
  r.Sun_Exposure = 0.0;
  r.Daily_Food_Loss = 0.1;
  r.Daily_Food_Gain = 1.723;
  r.Initial_Larval_Food = 17.23;
  r.Cover_Reduction = 0.0;
  r.Filling_Method = 2;
  r.Draw_Down = 0.0;
  r.Watershed_Ratio = 1.0;
  return r;
}

std::vector<std::size_t> selectHouses(std::size_t houseCount, const GridSize& grid,
                                      const HousePattern& pattern, UniformGenerator& rng,
                                      std::size_t* outside) {
  // Only houses present both in the list and in the grid are visited; a grid of 0 or fewer houses
  // visits none.
  const std::size_t visit =
      grid.houses > 0 ? std::min(houseCount, static_cast<std::size_t>(grid.houses)) : 0;
  std::vector<std::size_t> chosen;
  if (outside) *outside = 0;
  // Listed draws nothing from rng. Example: {7, 2, 7, 12} with 10 visited houses becomes {2, 7},
  // with *outside = 1.
  if (pattern.kind == HousePattern::Kind::Listed) {
    chosen = pattern.houses;
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    auto past = std::lower_bound(chosen.begin(), chosen.end(), visit);
    if (outside) *outside = static_cast<std::size_t>(chosen.end() - past);
    chosen.erase(past, chosen.end());
    return chosen;
  }
  if (pattern.kind == HousePattern::Kind::Everywhere) chosen.reserve(visit);
  for (std::size_t i = 0; i < visit; ++i) {
    bool selected = false;
    switch (pattern.kind) {
      case HousePattern::Kind::Everywhere:
        selected = true;
        break;
      case HousePattern::Kind::Random:
        // Exactly one draw per visited house, whether it is taken or not, so the rng advances by
        // the number of visited houses.
        selected = rng.next() < pattern.probability;
        break;
      case HousePattern::Kind::Region:
        if (grid.columns > 0) {
          // Index i is read as row-major: with 5 columns, house 12 is at row 2, column 2.
          long long row = static_cast<long long>(i) / grid.columns;
          long long col = static_cast<long long>(i) % grid.columns;
          selected = row >= pattern.rowLo && row <= pattern.rowHi && col >= pattern.colLo &&
                     col <= pattern.colHi;
        }
        break;
      case HousePattern::Kind::Listed:
        break;
    }
    if (selected) chosen.push_back(i);
  }
  return chosen;
}

OvitrapPlacement placeOvitraps(std::vector<Building>& houses, const GridSize& grid,
                               const OvitrapPattern& pattern, int perHouse,
                               const Receptacle& trap, UniformGenerator& rng, BulkUndo* record) {
  OvitrapPlacement result;
  // Each chosen index is below houses.size(), so houses[i] below needs no further check.
  const std::vector<std::size_t> chosen = selectHouses(houses.size(), grid, pattern, rng);
  result.housesSelected = chosen.size();
  BulkUndo r;
  r.kind = BulkUndo::Kind::Appended;
  r.list = BulkUndo::List::Containers;
  if (perHouse > 0) {
    if (record) r.grown.reserve(chosen.size());
    for (std::size_t i : chosen) {
      Building& b = houses[i];
      if (record)
        r.grown.push_back({static_cast<std::uint32_t>(i), -1, static_cast<std::uint32_t>(perHouse),
                           b.Number_of_Containers});
      b.Containers.insert(b.Containers.end(), static_cast<std::size_t>(perHouse), trap);
      b.Number_of_Containers = static_cast<int>(b.Containers.size());
      result.ovitrapsAdded += static_cast<std::size_t>(perHouse);
    }
  }
  // The record is built locally and then assigned. Even when perHouse is 0 or less, the caller
  // gets an Appended record with no growths in place of the old one.
  if (record) *record = std::move(r);
  return result;
}

}  // namespace pellumar
