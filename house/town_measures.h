#pragma once
// Figures of each house for the map: counts of containers and cohorts,
// numbers of individuals, and when the first release reaches the house. One
// table of measures; the map colours every house by one of them.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "house/house_model.h"

namespace pellumar {

struct HouseFigures {
  double containers = 0, ovitraps = 0;
  double eggCohorts = 0, eggs = 0;
  double larvalCohorts = 0, larvae = 0;
  double pupalCohorts = 0, pupae = 0;
  double femaleCohorts = 0, females = 0;
  double maleCohorts = 0, males = 0;
  // The earliest release date after day 0 of any cohort in the house (day 0
  // is the town as it starts); NaN when there is none.
  double firstRelease = 0;
};

// Every measure of one house (what hovering over it shows).
HouseFigures figuresOf(const Building& house);

enum class TownMeasure {
  Containers, Ovitraps,
  EggCohorts, Eggs, LarvalCohorts, Larvae, PupalCohorts, Pupae,
  FemaleCohorts, Females, MaleCohorts, Males,
  ReleaseDate,
};

namespace measure {
// The value of one measure for a house, reading only what it needs, so a
// map of a million houses is painted quickly.
double containers(const Building& b);
double ovitraps(const Building& b);
template <auto List> double cohortsInContainers(const Building& b);
template <auto List> double individualsInContainers(const Building& b);
template <auto List> double cohortsInHouse(const Building& b);
template <auto List> double individualsInHouse(const Building& b);
double firstRelease(const Building& b);
}  // namespace measure

struct MeasureRow {
  TownMeasure measure;
  std::string_view key;      // on the command line
  std::string_view caption;  // in the legend and the window's choice
  double HouseFigures::*figure;
  double (*value)(const Building&);
  bool isDate;               // shown as "day N"
};

inline constexpr MeasureRow kMeasures[] = {
    {TownMeasure::Containers, "containers", "Containers", &HouseFigures::containers, measure::containers, false},
    {TownMeasure::Ovitraps, "ovitraps", "Ovitraps (type 101)", &HouseFigures::ovitraps, measure::ovitraps, false},
    {TownMeasure::EggCohorts, "egg-cohorts", "Egg cohorts", &HouseFigures::eggCohorts,
     measure::cohortsInContainers<&Receptacle::Initial_Egg_Cohorts>, false},
    {TownMeasure::Eggs, "eggs", "Eggs", &HouseFigures::eggs,
     measure::individualsInContainers<&Receptacle::Initial_Egg_Cohorts>, false},
    {TownMeasure::LarvalCohorts, "larval-cohorts", "Larval cohorts", &HouseFigures::larvalCohorts,
     measure::cohortsInContainers<&Receptacle::Initial_Larval_Cohorts>, false},
    {TownMeasure::Larvae, "larvae", "Larvae", &HouseFigures::larvae,
     measure::individualsInContainers<&Receptacle::Initial_Larval_Cohorts>, false},
    {TownMeasure::PupalCohorts, "pupal-cohorts", "Pupal cohorts", &HouseFigures::pupalCohorts,
     measure::cohortsInContainers<&Receptacle::Initial_Pupal_Cohorts>, false},
    {TownMeasure::Pupae, "pupae", "Pupae", &HouseFigures::pupae,
     measure::individualsInContainers<&Receptacle::Initial_Pupal_Cohorts>, false},
    {TownMeasure::FemaleCohorts, "female-cohorts", "Female adult cohorts", &HouseFigures::femaleCohorts,
     measure::cohortsInHouse<&Building::Female_Adult_Cohorts>, false},
    {TownMeasure::Females, "females", "Female adults", &HouseFigures::females,
     measure::individualsInHouse<&Building::Female_Adult_Cohorts>, false},
    {TownMeasure::MaleCohorts, "male-cohorts", "Male adult cohorts", &HouseFigures::maleCohorts,
     measure::cohortsInHouse<&Building::Male_Adult_Cohorts>, false},
    {TownMeasure::Males, "males", "Male adults", &HouseFigures::males,
     measure::individualsInHouse<&Building::Male_Adult_Cohorts>, false},
    {TownMeasure::ReleaseDate, "release-date", "First release date", &HouseFigures::firstRelease,
     measure::firstRelease, true},
};

const MeasureRow& measureRow(TownMeasure measure);
// The row whose key is key, or nullptr.
const MeasureRow* measureByKey(std::string_view key);

// Why a town cannot be drawn on its grid (its house count differs from
// rows x columns), in words for the user; empty when it can.
std::string townGridProblem(const GridSize& grid, std::size_t houseCount);

// One value per house, in house order (NaN for a house without one), and
// the range of the values that are there.
struct TownValues {
  std::vector<float> values;
  double low = 0, high = 0;
  bool anyValue = false;
  bool anyMissing = false;
};
TownValues measureTown(const std::vector<Building>& houses, TownMeasure measure);

template <auto List>
double measure::cohortsInContainers(const Building& b) {
  double n = 0;
  for (const Receptacle& r : b.Containers) n += static_cast<double>((r.*List).size());
  return n;
}
template <auto List>
double measure::individualsInContainers(const Building& b) {
  double n = 0;
  for (const Receptacle& r : b.Containers)
    for (const auto& c : r.*List) n += c.Number;
  return n;
}
template <auto List>
double measure::cohortsInHouse(const Building& b) {
  return static_cast<double>((b.*List).size());
}
template <auto List>
double measure::individualsInHouse(const Building& b) {
  double n = 0;
  for (const auto& c : b.*List) n += c.Number;
  return n;
}

}  // namespace pellumar
