#include "house/house_edit.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace pellumar {

namespace {

constexpr int kOvitrapType = 101;

template <class T>
int countOf(const std::vector<T>& list) {
  return static_cast<int>(list.size());
}

Receptacle* findContainer(std::vector<Building>& houses, std::size_t house, std::size_t container) {
  if (house >= houses.size()) return nullptr;
  auto& containers = houses[house].Containers;
  return container < containers.size() ? &containers[container] : nullptr;
}

}  // namespace

void resizeGrid(std::vector<Building>& houses, GridSize& grid, int rows, int columns,
                ResizeMode mode) {
  if (rows < 0 || columns < 0)
    throw std::invalid_argument("the grid cannot have a negative number of rows or columns");
  long long count = static_cast<long long>(rows) * columns;
  if (count > std::numeric_limits<int>::max())
    throw std::invalid_argument("a grid of " + std::to_string(rows) + " x " +
                                std::to_string(columns) + " houses is too large");
  if (mode == ResizeMode::EraseAll)
    houses.assign(static_cast<std::size_t>(count), Building());
  else
    houses.resize(static_cast<std::size_t>(count));
  grid = GridSize{static_cast<int>(count), rows, columns};
}

std::ptrdiff_t addContainer(std::vector<Building>& houses, long long house,
                            const Receptacle& container) {
  if (house < 0) house = 0;
  if (static_cast<unsigned long long>(house) >= houses.size()) return -1;
  Building& b = houses[static_cast<std::size_t>(house)];
  b.Containers.push_back(container);
  b.Number_of_Containers = countOf(b.Containers);
  return static_cast<std::ptrdiff_t>(house);
}

void addContainerToAll(std::vector<Building>& houses, const Receptacle& container) {
  for (Building& b : houses) {
    b.Containers.push_back(container);
    b.Number_of_Containers = countOf(b.Containers);
  }
}

bool updateContainer(std::vector<Building>& houses, std::size_t house, std::size_t container,
                     const Receptacle& fields) {
  Receptacle* r = findContainer(houses, house, container);
  if (!r) return false;
  // Everything the page edits comes from fields; what it does not edit stays.
  Receptacle updated = fields;
  updated.Container_Type = r->Container_Type;
  updated.Release_Date = r->Release_Date;
  updated.Number_of_Initial_Egg_Cohorts = r->Number_of_Initial_Egg_Cohorts;
  updated.Number_of_Initial_Larval_Cohorts = r->Number_of_Initial_Larval_Cohorts;
  updated.Number_of_Initial_Pupal_Cohorts = r->Number_of_Initial_Pupal_Cohorts;
  updated.Initial_Egg_Cohorts = std::move(r->Initial_Egg_Cohorts);
  updated.Initial_Larval_Cohorts = std::move(r->Initial_Larval_Cohorts);
  updated.Initial_Pupal_Cohorts = std::move(r->Initial_Pupal_Cohorts);
  *r = std::move(updated);
  return true;
}

bool removeContainer(std::vector<Building>& houses, std::size_t house, std::size_t container) {
  if (!findContainer(houses, house, container)) return false;
  Building& b = houses[house];
  b.Containers.erase(b.Containers.begin() + static_cast<std::ptrdiff_t>(container));
  b.Number_of_Containers = countOf(b.Containers);
  return true;
}

bool addEggCohort(std::vector<Building>& houses, std::size_t house, std::size_t container,
                  const Eggs_Cohort& cohort) {
  Receptacle* r = findContainer(houses, house, container);
  if (!r) return false;
  r->Initial_Egg_Cohorts.push_back(cohort);
  r->Number_of_Initial_Egg_Cohorts = countOf(r->Initial_Egg_Cohorts);
  return true;
}

bool updateEggCohort(std::vector<Building>& houses, std::size_t house, std::size_t container,
                     std::size_t cohort, const Eggs_Cohort& values) {
  Receptacle* r = findContainer(houses, house, container);
  if (!r || cohort >= r->Initial_Egg_Cohorts.size()) return false;
  r->Initial_Egg_Cohorts[cohort] = values;
  return true;
}

bool removeEggCohort(std::vector<Building>& houses, std::size_t house, std::size_t container,
                     std::size_t cohort) {
  Receptacle* r = findContainer(houses, house, container);
  if (!r || cohort >= r->Initial_Egg_Cohorts.size()) return false;
  r->Initial_Egg_Cohorts.erase(r->Initial_Egg_Cohorts.begin() + static_cast<std::ptrdiff_t>(cohort));
  r->Number_of_Initial_Egg_Cohorts = countOf(r->Initial_Egg_Cohorts);
  return true;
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

OvitrapPlacement placeOvitraps(std::vector<Building>& houses, const GridSize& grid,
                               const OvitrapPattern& pattern, int perHouse,
                               const Receptacle& trap, UniformGenerator& rng) {
  OvitrapPlacement result;
  std::size_t visit = grid.houses > 0 ? std::min(houses.size(), static_cast<std::size_t>(grid.houses)) : 0;
  for (std::size_t i = 0; i < visit; ++i) {
    bool selected = false;
    switch (pattern.kind) {
      case OvitrapPattern::Kind::Everywhere:
        selected = true;
        break;
      case OvitrapPattern::Kind::Random:
        selected = rng.next() < pattern.probability;
        break;
      case OvitrapPattern::Kind::Region:
        if (grid.columns > 0) {
          long long row = static_cast<long long>(i) / grid.columns;
          long long col = static_cast<long long>(i) % grid.columns;
          selected = row >= pattern.rowLo && row <= pattern.rowHi && col >= pattern.colLo &&
                     col <= pattern.colHi;
        }
        break;
    }
    if (!selected) continue;
    ++result.housesSelected;
    if (perHouse <= 0) continue;
    Building& b = houses[i];
    b.Containers.insert(b.Containers.end(), static_cast<std::size_t>(perHouse), trap);
    b.Number_of_Containers = countOf(b.Containers);
    result.ovitrapsAdded += static_cast<std::size_t>(perHouse);
  }
  return result;
}

}  // namespace pellumar
