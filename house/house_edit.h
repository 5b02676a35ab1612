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
#include <string>
#include <utility>
#include <vector>

#include "house/house_model.h"
#include "random/uniform.h"

namespace pellumar {

// What a grid resize does with the houses already there.
enum class ResizeMode {
  EraseAll,     // every house starts again empty
  KeepByIndex,  // houses keep their contents by number; extra ones are dropped,
                // missing ones appended empty (so after a change of columns
                // the kept houses stand at other rows and columns)
};

// What the last bulk operation changed, enough to take it back without a
// copy of the town: for appends, which lists grew by how much; for a grid
// resize, the old grid and only the houses it dropped or emptied that held
// something. It fits the town only as long as nothing else changed it, so
// a caller drops the record on any other edit.
struct BulkUndo {
  enum class Kind { Nothing, Appended, Resized };
  // The list an Appended record grew.
  enum class List { Containers, LarvalCohorts, PupalCohorts, FemaleAdultCohorts, MaleAdultCohorts };
  struct Growth {
    std::uint32_t house;
    std::int32_t container;  // -1 for a list of the house itself
    std::uint32_t added;     // elements appended at the end
    std::int32_t countBefore;
  };

  Kind kind = Kind::Nothing;
  // Appended
  List list = List::Containers;
  std::vector<Growth> grown;
  // Resized
  GridSize grid;
  std::size_t housesBefore = 0;
  std::size_t housesAfter = 0;
  std::vector<std::pair<std::size_t, Building>> lost;
};

// Takes the recorded operation back and empties the record. False, with
// nothing changed, when the record is empty or no longer fits the town.
bool undo(std::vector<Building>& houses, GridSize& grid, BulkUndo& record);
inline bool undo(HouseSetup& town, BulkUndo& record) { return undo(town.houses, town.grid, record); }

// Sets the grid to rows x columns and the house list to that many houses.
// Throws std::invalid_argument for negative sizes or a product beyond int,
// before anything changes.
void resizeGrid(std::vector<Building>& houses, GridSize& grid, int rows, int columns,
                ResizeMode mode, BulkUndo* record = nullptr);

// Appends container to house `house`; a number below 0 means house 0, as
// the page has always read it. Returns the house added to, or -1 when the
// number lies past the last house (nothing is added).
std::ptrdiff_t addContainer(std::vector<Building>& houses, long long house,
                            const Receptacle& container);
// Appends a copy of container to every house.
void addContainerToAll(std::vector<Building>& houses, const Receptacle& container);
// Overwrites the fields the page edits (height, surface, covered, turnover,
// sun exposure, food loss and gain, cover reduction, filling method,
// draw-down, watershed ratio, initial water level and larval food); type,
// release date and cohorts stay. False when the container does not exist.
bool updateContainer(std::vector<Building>& houses, std::size_t house, std::size_t container,
                     const Receptacle& fields);
// Erases a container; the later ones move down one number. False when it
// does not exist.
bool removeContainer(std::vector<Building>& houses, std::size_t house, std::size_t container);

// The sex flag of a larval or pupal cohort, as the house setup reader
// derives it: true for an odd genotype. The add and update operations below
// set it from the genotype, whatever the values carry.
bool sexOfGenotype(int genotype);

// Appends an egg cohort to a container. False when the container does not exist.
bool addEggCohort(std::vector<Building>& houses, std::size_t house, std::size_t container,
                  const Eggs_Cohort& cohort);
// Overwrites an egg cohort. False when it does not exist.
bool updateEggCohort(std::vector<Building>& houses, std::size_t house, std::size_t container,
                     std::size_t cohort, const Eggs_Cohort& values);
// Erases an egg cohort; the later ones move up. False when it does not exist.
bool removeEggCohort(std::vector<Building>& houses, std::size_t house, std::size_t container,
                     std::size_t cohort);

// Larval and pupal cohorts of a container, the same way.
bool addLarvalCohort(std::vector<Building>& houses, std::size_t house, std::size_t container,
                     const Larvae_Cohort& cohort);
bool updateLarvalCohort(std::vector<Building>& houses, std::size_t house, std::size_t container,
                        std::size_t cohort, const Larvae_Cohort& values);
bool removeLarvalCohort(std::vector<Building>& houses, std::size_t house, std::size_t container,
                        std::size_t cohort);
bool addPupalCohort(std::vector<Building>& houses, std::size_t house, std::size_t container,
                    const Pupae_Cohort& cohort);
bool updatePupalCohort(std::vector<Building>& houses, std::size_t house, std::size_t container,
                       std::size_t cohort, const Pupae_Cohort& values);
bool removePupalCohort(std::vector<Building>& houses, std::size_t house, std::size_t container,
                       std::size_t cohort);

// Adult cohorts belong to the house. Adding reads the house number as
// addContainer does (below 0 means house 0) and returns the house added to,
// or -1 when the number lies past the last house.
std::ptrdiff_t addFemaleAdultCohort(std::vector<Building>& houses, long long house,
                                    const Female_Adult_Cohort& cohort);
bool updateFemaleAdultCohort(std::vector<Building>& houses, std::size_t house, std::size_t cohort,
                             const Female_Adult_Cohort& values);
bool removeFemaleAdultCohort(std::vector<Building>& houses, std::size_t house, std::size_t cohort);
std::ptrdiff_t addMaleAdultCohort(std::vector<Building>& houses, long long house,
                                  const Male_Adult_Cohort& cohort);
bool updateMaleAdultCohort(std::vector<Building>& houses, std::size_t house, std::size_t cohort,
                           const Male_Adult_Cohort& values);
bool removeMaleAdultCohort(std::vector<Building>& houses, std::size_t house, std::size_t cohort);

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
