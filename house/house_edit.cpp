#include "house/house_edit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "io/number_text.h"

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

// A list of cohorts and the count beside it, in a container or a house.
template <class Owner, class Cohort>
struct CohortList {
  std::vector<Cohort> Owner::*list;
  int Owner::*count;
};

constexpr CohortList<Receptacle, Eggs_Cohort> kEggs{&Receptacle::Initial_Egg_Cohorts,
                                                    &Receptacle::Number_of_Initial_Egg_Cohorts};
constexpr CohortList<Receptacle, Larvae_Cohort> kLarvae{&Receptacle::Initial_Larval_Cohorts,
                                                        &Receptacle::Number_of_Initial_Larval_Cohorts};
constexpr CohortList<Receptacle, Pupae_Cohort> kPupae{&Receptacle::Initial_Pupal_Cohorts,
                                                      &Receptacle::Number_of_Initial_Pupal_Cohorts};
constexpr CohortList<Building, Female_Adult_Cohort> kFemales{&Building::Female_Adult_Cohorts,
                                                             &Building::Number_of_Female_Adult_Cohorts};
constexpr CohortList<Building, Male_Adult_Cohort> kMales{&Building::Male_Adult_Cohorts,
                                                         &Building::Number_of_Male_Adult_Cohorts};

// Immature cohorts carry a sex flag that the file does not: it follows the
// genotype, as on reading.
template <class Cohort>
Cohort withDerivedSex(Cohort c) {
  if constexpr (requires { c.Sex; }) c.Sex = sexOfGenotype(c.Genotype);
  return c;
}

template <class Owner, class Cohort>
bool appendCohort(Owner* owner, CohortList<Owner, Cohort> l, const Cohort& cohort) {
  if (!owner) return false;
  auto& list = owner->*l.list;
  list.push_back(withDerivedSex(cohort));
  owner->*l.count = countOf(list);
  return true;
}

template <class Owner, class Cohort>
bool overwriteCohort(Owner* owner, CohortList<Owner, Cohort> l, std::size_t cohort, const Cohort& values) {
  if (!owner || cohort >= (owner->*l.list).size()) return false;
  (owner->*l.list)[cohort] = withDerivedSex(values);
  return true;
}

template <class Owner, class Cohort>
bool eraseCohort(Owner* owner, CohortList<Owner, Cohort> l, std::size_t cohort) {
  if (!owner || cohort >= (owner->*l.list).size()) return false;
  auto& list = owner->*l.list;
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(cohort));
  owner->*l.count = countOf(list);
  return true;
}

Building* findHouse(std::vector<Building>& houses, std::size_t house) {
  return house < houses.size() ? &houses[house] : nullptr;
}

// The house a "to House:" number names: below 0 is house 0, past the last none.
Building* targetHouse(std::vector<Building>& houses, long long& house) {
  if (house < 0) house = 0;
  if (static_cast<unsigned long long>(house) >= houses.size()) return nullptr;
  return &houses[static_cast<std::size_t>(house)];
}

// Calls f with the owner and list that a growth names, or returns false when
// the house or container is gone.
template <class F>
bool onGrownList(std::vector<Building>& houses, BulkUndo::List which, const BulkUndo::Growth& g, F f) {
  if (g.house >= houses.size()) return false;
  Building& b = houses[g.house];
  using L = BulkUndo::List;
  if (which == L::Containers || which == L::FemaleAdultCohorts || which == L::MaleAdultCohorts) {
    if (g.container != -1) return false;
    if (which == L::FemaleAdultCohorts) return f(b, kFemales);
    if (which == L::MaleAdultCohorts) return f(b, kMales);
    return f(b, CohortList<Building, Receptacle>{&Building::Containers, &Building::Number_of_Containers});
  }
  if (g.container < 0 || static_cast<std::size_t>(g.container) >= b.Containers.size()) return false;
  Receptacle& r = b.Containers[static_cast<std::size_t>(g.container)];
  return which == L::LarvalCohorts ? f(r, kLarvae) : f(r, kPupae);
}

bool undoAppended(std::vector<Building>& houses, BulkUndo& record) {
  // Check every list first, so a record that no longer fits changes nothing.
  for (const BulkUndo::Growth& g : record.grown)
    if (!onGrownList(houses, record.list, g, [&](auto& owner, auto l) {
          return (owner.*l.list).size() >= g.added;
        }))
      return false;
  for (const BulkUndo::Growth& g : record.grown)
    onGrownList(houses, record.list, g, [&](auto& owner, auto l) {
      auto& list = owner.*l.list;
      list.erase(list.end() - static_cast<std::ptrdiff_t>(g.added), list.end());
      owner.*l.count = g.countBefore;
      return true;
    });
  return true;
}

bool undoResized(std::vector<Building>& houses, GridSize& grid, BulkUndo& record) {
  if (houses.size() != record.housesAfter) return false;
  houses.resize(record.housesBefore);
  for (auto& [index, house] : record.lost) houses[index] = std::move(house);
  grid = record.grid;
  return true;
}

}  // namespace

bool undo(std::vector<Building>& houses, GridSize& grid, BulkUndo& record) {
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
  }
  if (done) record = BulkUndo();
  return done;
}

void resizeGrid(std::vector<Building>& houses, GridSize& grid, int rows, int columns,
                ResizeMode mode, BulkUndo* record) {
  if (rows < 0 || columns < 0)
    throw std::invalid_argument("the grid cannot have a negative number of rows or columns");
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
    const Building empty;
    for (std::size_t i = mode == ResizeMode::EraseAll ? 0 : after; i < houses.size(); ++i)
      if (!(houses[i] == empty)) r.lost.emplace_back(i, std::move(houses[i]));
    *record = std::move(r);
  }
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
  return appendCohort(findContainer(houses, house, container), kEggs, cohort);
}

bool updateEggCohort(std::vector<Building>& houses, std::size_t house, std::size_t container,
                     std::size_t cohort, const Eggs_Cohort& values) {
  return overwriteCohort(findContainer(houses, house, container), kEggs, cohort, values);
}

bool removeEggCohort(std::vector<Building>& houses, std::size_t house, std::size_t container,
                     std::size_t cohort) {
  return eraseCohort(findContainer(houses, house, container), kEggs, cohort);
}

bool sexOfGenotype(int genotype) { return genotype % 2 != 0; }

bool addLarvalCohort(std::vector<Building>& houses, std::size_t house, std::size_t container,
                     const Larvae_Cohort& cohort) {
  return appendCohort(findContainer(houses, house, container), kLarvae, cohort);
}
bool updateLarvalCohort(std::vector<Building>& houses, std::size_t house, std::size_t container,
                        std::size_t cohort, const Larvae_Cohort& values) {
  return overwriteCohort(findContainer(houses, house, container), kLarvae, cohort, values);
}
bool removeLarvalCohort(std::vector<Building>& houses, std::size_t house, std::size_t container,
                        std::size_t cohort) {
  return eraseCohort(findContainer(houses, house, container), kLarvae, cohort);
}

bool addPupalCohort(std::vector<Building>& houses, std::size_t house, std::size_t container,
                    const Pupae_Cohort& cohort) {
  return appendCohort(findContainer(houses, house, container), kPupae, cohort);
}
bool updatePupalCohort(std::vector<Building>& houses, std::size_t house, std::size_t container,
                       std::size_t cohort, const Pupae_Cohort& values) {
  return overwriteCohort(findContainer(houses, house, container), kPupae, cohort, values);
}
bool removePupalCohort(std::vector<Building>& houses, std::size_t house, std::size_t container,
                       std::size_t cohort) {
  return eraseCohort(findContainer(houses, house, container), kPupae, cohort);
}

std::ptrdiff_t addFemaleAdultCohort(std::vector<Building>& houses, long long house,
                                    const Female_Adult_Cohort& cohort) {
  return appendCohort(targetHouse(houses, house), kFemales, cohort) ? static_cast<std::ptrdiff_t>(house) : -1;
}
bool updateFemaleAdultCohort(std::vector<Building>& houses, std::size_t house, std::size_t cohort,
                             const Female_Adult_Cohort& values) {
  return overwriteCohort(findHouse(houses, house), kFemales, cohort, values);
}
bool removeFemaleAdultCohort(std::vector<Building>& houses, std::size_t house, std::size_t cohort) {
  return eraseCohort(findHouse(houses, house), kFemales, cohort);
}

std::ptrdiff_t addMaleAdultCohort(std::vector<Building>& houses, long long house,
                                  const Male_Adult_Cohort& cohort) {
  return appendCohort(targetHouse(houses, house), kMales, cohort) ? static_cast<std::ptrdiff_t>(house) : -1;
}
bool updateMaleAdultCohort(std::vector<Building>& houses, std::size_t house, std::size_t cohort,
                           const Male_Adult_Cohort& values) {
  return overwriteCohort(findHouse(houses, house), kMales, cohort, values);
}
bool removeMaleAdultCohort(std::vector<Building>& houses, std::size_t house, std::size_t cohort) {
  return eraseCohort(findHouse(houses, house), kMales, cohort);
}

std::string ovitrapProblem(int releaseDate, double height, double surface) {
  auto notBelowZero = [](double v, const char* what) -> std::string {
    if (std::isfinite(v) && v >= 0) return {};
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
  const std::size_t visit =
      grid.houses > 0 ? std::min(houseCount, static_cast<std::size_t>(grid.houses)) : 0;
  std::vector<std::size_t> chosen;
  if (outside) *outside = 0;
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
        selected = rng.next() < pattern.probability;
        break;
      case HousePattern::Kind::Region:
        if (grid.columns > 0) {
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
      b.Number_of_Containers = countOf(b.Containers);
      result.ovitrapsAdded += static_cast<std::size_t>(perHouse);
    }
  }
  if (record) *record = std::move(r);
  return result;
}

}  // namespace pellumar
