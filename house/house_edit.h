#pragma once
// Operations of the house setup page on a town: resizing the grid, adding,
// changing and removing containers and cohorts of every kind, and placing
// ovitraps by pattern. They work on any house list (the window passes its
// town and grid), keep every count field equal to the length of its list,
// and report a selection that does not exist instead of touching it.
//
// The bulk operations (grid resize, ovitrap placement, releases in
// house/release.h) can fill a BulkUndo record that undo() takes back.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "house/house_model.h"
#include "house/house_setup_layout.h"
#include "random/uniform.h"

namespace pellumar {

// What a grid resize does with the houses already there.
enum class ResizeMode {
  EraseAll,     // every house starts again empty
  KeepByIndex,  // houses keep their contents by number; extra ones are dropped,
                // missing ones appended empty (so after a change of columns
                // the kept houses stand at other rows and columns)
};

// What an edit of the town changed, enough to take it back and to do it
// again without a copy of the town: for appends, which lists grew by how
// much (and, once undone, the elements taken off); for a grid resize, the
// old grid and only the houses it dropped or emptied that held something;
// for an edit of a few houses, those houses as they were. It fits the town
// only in its place in the town's history, so a caller keeps records in the
// order of the edits and drops them on any edit not recorded.
struct BulkUndo {
  enum class Kind { Nothing, Appended, Resized, Houses };
  // The list an Appended record grew.
  enum class List { Containers, LarvalCohorts, PupalCohorts, FemaleAdultCohorts, MaleAdultCohorts };
  struct Growth {
    std::uint32_t house;
    std::int32_t container;  // -1 for a list of the house itself
    std::uint32_t added;     // elements appended at the end
    std::int32_t countBefore;
  };

  Kind kind = Kind::Nothing;
  bool undone = false;  // undo() ran: redo() may run
  // Appended
  List list = List::Containers;
  std::vector<Growth> grown;
  // An append that can be run again from inputs it keeps (a release, an
  // ovitrap placement with its seed): redo() runs it, and undo() keeps
  // nothing of what it takes off. Without it, undo() keeps what it takes
  // off the grown lists, in the order of grown, in taken.
  std::function<void(std::vector<Building>&, GridSize&, BulkUndo&)> again;
  std::tuple<std::vector<Receptacle>, std::vector<Larvae_Cohort>, std::vector<Pupae_Cohort>,
             std::vector<Female_Adult_Cohort>, std::vector<Male_Adult_Cohort>>
      taken;
  // Resized
  GridSize grid;
  std::size_t housesBefore = 0;
  std::size_t housesAfter = 0;
  std::vector<std::pair<std::size_t, Building>> lost;
  int rows = 0, columns = 0;  // asked for
  ResizeMode mode = ResizeMode::KeepByIndex;
  // Houses: the other version of each house (before undo, the house as it
  // was; after, as the edit left it).
  std::vector<std::pair<std::size_t, Building>> kept;
};

// Takes the recorded edit back; the record then holds what redo() needs.
// False, with nothing changed, when the record is empty, undone already or
// no longer fits the town.
bool undo(std::vector<Building>& houses, GridSize& grid, BulkUndo& record);
inline bool undo(HouseSetup& town, BulkUndo& record) { return undo(town.houses, town.grid, record); }
// Does an undone edit again; false, with nothing changed, when it was not
// undone or no longer fits.
bool redo(std::vector<Building>& houses, GridSize& grid, BulkUndo& record);
inline bool redo(HouseSetup& town, BulkUndo& record) { return redo(town.houses, town.grid, record); }
// A record of an edit about to change the given houses (each once): the
// houses as they are now.
BulkUndo keepHouses(const std::vector<Building>& houses, const std::vector<std::size_t>& which);
// About how much memory a record holds.
std::size_t recordBytes(const BulkUndo& record);
std::size_t bytesOf(const Building& house);

// Sets the grid to rows x columns and the house list to that many houses.
// Throws std::invalid_argument for negative sizes or a product beyond int,
// before anything changes.
void resizeGrid(std::vector<Building>& houses, GridSize& grid, int rows, int columns,
                ResizeMode mode, BulkUndo* record = nullptr);

// Where a list of records of one kind lies: a house, and for the cohorts a
// container holds, that container.
struct ListPlace {
  std::size_t house = 0;
  std::size_t container = 0;  // immature cohorts only
};

// The edits of the House Setup page, one for each kind of record
// (Receptacle and the five kinds of cohort), run from the house layout.
// Each reports a place or record that does not exist by returning false
// (nullptr) and leaves the town as it was.
//
// The list of records of a kind at place, and the house or container that
// holds it (with the list's count).
template <class Record>
std::vector<Record>* recordsAt(std::vector<Building>& houses, ListPlace place);
template <class Record>
setup_layout::HolderOf<Record>* holderAt(std::vector<Building>& houses, ListPlace place);
// Appends a record; what the record derives (the sex flag of larvae and
// pupae, from the genotype, as on reading) follows its values.
template <class Record>
bool addRecord(std::vector<Building>& houses, ListPlace place, Record record);
// Overwrites the entries the page edits of record index; what it does not
// edit stays (a container's type, release date and cohorts, a pupa's lipid
// reserve, a female's fecundity).
template <class Record>
bool updateRecord(std::vector<Building>& houses, ListPlace place, std::size_t index, const Record& values);
// Erases record index; the later ones move down one number.
template <class Record>
bool removeRecord(std::vector<Building>& houses, ListPlace place, std::size_t index);

// The house a "to House:" box names, as the page has always read it: a
// number below 0 is house 0; none past the last house.
std::optional<std::size_t> houseNamed(const std::vector<Building>& houses, long long number);

// Appends a copy of container to every house.
void addContainerToAll(std::vector<Building>& houses, const Receptacle& container, BulkUndo* record = nullptr);

// Which houses a bulk operation (ovitrap placement, a release) reaches.
struct HousePattern {
  enum class Kind { Everywhere, Random, Region, Listed };
  Kind kind = Kind::Everywhere;
  double probability = 0.5;  // Random: a house is taken when its draw is below this
  int rowLo = 0, rowHi = 0;  // Region: rows and columns, bounds included
  int colLo = 0, colHi = 0;
  std::vector<std::size_t> houses{};  // Listed: house numbers, in any order
};
using OvitrapPattern = HousePattern;

// The houses a pattern selects, in house order. Houses 0 to grid.houses - 1
// that exist in the list are visited in order; under Random every visited
// house takes one draw from rng, drawn before it is compared. House i
// stands at row i / grid.columns and column i % grid.columns; a region on a
// grid of no columns selects nothing. Listed numbers outside the visited
// houses are left out and counted in *outside; repeats count once.
std::vector<std::size_t> selectHouses(std::size_t houseCount, const GridSize& grid,
                                      const HousePattern& pattern, UniformGenerator& rng,
                                      std::size_t* outside = nullptr);

// The ovitrap container: type 101, filling method 2, monthly turnover 0.1,
// no sun exposure, daily food loss 0.1 and gain 1.723, initial larval food
// 17.23, no cover reduction or draw-down, watershed ratio 1, not covered,
// no cohorts, with the given release date, height and surface.
Receptacle ovitrapContainer(int releaseDate, double height, double surface);
// What is wrong with an ovitrap's values, in words; empty when nothing: a
// height or surface that is negative or not a finite number, or a release
// date before day 0, would make a town nothing can read again.
std::string ovitrapProblem(int releaseDate, double height, double surface);

struct OvitrapPlacement {
  std::size_t housesSelected = 0;
  std::size_t ovitrapsAdded = 0;
};

// Appends perHouse copies of trap to each house the pattern selects (see
// selectHouses; none when perHouse is 0 or less).
OvitrapPlacement placeOvitraps(std::vector<Building>& houses, const GridSize& grid,
                               const OvitrapPattern& pattern, int perHouse,
                               const Receptacle& trap, UniformGenerator& rng,
                               BulkUndo* record = nullptr);

}  // namespace pellumar
