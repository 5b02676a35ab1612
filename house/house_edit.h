#pragma once
// Operations of the house setup page on a town: resizing the grid, adding
// and removing containers and egg cohorts, and placing ovitraps by pattern.
// They work on any house list (the window passes House and the grid
// values), keep every count field equal to the length of its list, and
// report a selection that does not exist instead of touching it.
#include <cstddef>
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

// Sets the grid to rows x columns and the house list to that many houses.
// Throws std::invalid_argument for negative sizes or a product beyond int.
void resizeGrid(std::vector<Building>& houses, GridSize& grid, int rows, int columns,
                ResizeMode mode);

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

// Appends an egg cohort to a container. False when the container does not exist.
bool addEggCohort(std::vector<Building>& houses, std::size_t house, std::size_t container,
                  const Eggs_Cohort& cohort);
// Overwrites an egg cohort. False when it does not exist.
bool updateEggCohort(std::vector<Building>& houses, std::size_t house, std::size_t container,
                     std::size_t cohort, const Eggs_Cohort& values);
// Erases an egg cohort; the later ones move up. False when it does not exist.
bool removeEggCohort(std::vector<Building>& houses, std::size_t house, std::size_t container,
                     std::size_t cohort);

// Which houses get ovitraps.
struct OvitrapPattern {
  enum class Kind { Everywhere, Random, Region };
  Kind kind = Kind::Everywhere;
  double probability = 0.5;  // Random: a house is taken when its draw is below this
  int rowLo = 0, rowHi = 0;  // Region: rows and columns, bounds included
  int colLo = 0, colHi = 0;
};

// The ovitrap container: type 101, filling method 2, monthly turnover 0.1,
// no sun exposure, daily food loss 0.1 and gain 1.723, initial larval food
// 17.23, no cover reduction or draw-down, watershed ratio 1, not covered,
// no cohorts, with the given release date, height and surface.
Receptacle ovitrapContainer(int releaseDate, double height, double surface);

struct OvitrapPlacement {
  std::size_t housesSelected = 0;
  std::size_t ovitrapsAdded = 0;
};

// Visits houses 0 to grid.houses - 1 that exist in the list, in order, and
// appends perHouse copies of trap to each one the pattern selects (none
// when perHouse is 0 or less). Under Random every visited house takes one
// draw from rng, drawn before it is compared. House i stands at row
// i / grid.columns and column i % grid.columns; a region on a grid of no
// columns selects nothing.
OvitrapPlacement placeOvitraps(std::vector<Building>& houses, const GridSize& grid,
                               const OvitrapPattern& pattern, int perHouse,
                               const Receptacle& trap, UniformGenerator& rng);

}  // namespace pellumar
