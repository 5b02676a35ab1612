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

HouseFigures figuresOf(const Building& house);

enum class TownMeasure {
  Containers, Ovitraps,
  EggCohorts, Eggs, LarvalCohorts, Larvae, PupalCohorts, Pupae,
  FemaleCohorts, Females, MaleCohorts, Males,
  ReleaseDate,
};

struct MeasureRow {
  TownMeasure measure;
  std::string_view key;      // on the command line
  std::string_view caption;  // in the legend and the window's choice
  double HouseFigures::*figure;
  bool isDate;               // shown as "day N"
};

inline constexpr MeasureRow kMeasures[] = {
    {TownMeasure::Containers, "containers", "Containers", &HouseFigures::containers, false},
    {TownMeasure::Ovitraps, "ovitraps", "Ovitraps (type 101)", &HouseFigures::ovitraps, false},
    {TownMeasure::EggCohorts, "egg-cohorts", "Egg cohorts", &HouseFigures::eggCohorts, false},
    {TownMeasure::Eggs, "eggs", "Eggs", &HouseFigures::eggs, false},
    {TownMeasure::LarvalCohorts, "larval-cohorts", "Larval cohorts", &HouseFigures::larvalCohorts, false},
    {TownMeasure::Larvae, "larvae", "Larvae", &HouseFigures::larvae, false},
    {TownMeasure::PupalCohorts, "pupal-cohorts", "Pupal cohorts", &HouseFigures::pupalCohorts, false},
    {TownMeasure::Pupae, "pupae", "Pupae", &HouseFigures::pupae, false},
    {TownMeasure::FemaleCohorts, "female-cohorts", "Female adult cohorts", &HouseFigures::femaleCohorts, false},
    {TownMeasure::Females, "females", "Female adults", &HouseFigures::females, false},
    {TownMeasure::MaleCohorts, "male-cohorts", "Male adult cohorts", &HouseFigures::maleCohorts, false},
    {TownMeasure::Males, "males", "Male adults", &HouseFigures::males, false},
    {TownMeasure::ReleaseDate, "release-date", "First release date", &HouseFigures::firstRelease, true},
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

}  // namespace pellumar
