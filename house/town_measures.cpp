/*
 * Computes per-house figures through the kMeasures table, where each row pairs a function that
 * reads one value from a house with the HouseFigures member that receives it. figuresOf fills
 * every member in one pass over the table. measureTown applies one row's function to every house
 * and gathers the range of the values that are not NaN.
 */
#include "house/town_measures.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pellumar {

namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

template <class Cohort>
void earliest(const std::vector<Cohort>& list, double& first) {
  for (const Cohort& c : list)
    if (c.Release_Date > 0 && !(c.Release_Date >= first)) first = c.Release_Date;
}

}  // namespace

double measure::containers(const Building& b) { return static_cast<double>(b.Containers.size()); }

double measure::ovitraps(const Building& b) {
  double n = 0;
  // The comparison adds 1 for each ovitrap container.
  for (const Receptacle& r : b.Containers) n += r.Container_Type == kOvitrapType;
  return n;
}

double measure::firstRelease(const Building& b) {
  double first = kNone;
  for (const Receptacle& r : b.Containers) {
    earliest(r.Initial_Egg_Cohorts, first);
    earliest(r.Initial_Larval_Cohorts, first);
    earliest(r.Initial_Pupal_Cohorts, first);
  }
  earliest(b.Female_Adult_Cohorts, first);
  earliest(b.Male_Adult_Cohorts, first);
  return first;
}

HouseFigures figuresOf(const Building& b) {
  HouseFigures f;
  for (const MeasureRow& row : kMeasures) f.*row.figure = row.value(b);
  return f;
}

const MeasureRow& measureRow(TownMeasure measure) {
  for (const MeasureRow& row : kMeasures)
    if (row.measure == measure) return row;
  return kMeasures[0];
}

const MeasureRow* measureByKey(std::string_view key) {
  for (const MeasureRow& row : kMeasures)
    if (row.key == key) return &row;
  return nullptr;
}

std::string townGridProblem(const GridSize& grid, std::size_t houseCount) {
  const long long cells = static_cast<long long>(grid.rows) * grid.columns;
  // Example: 12 houses on a 3 x 4 grid whose own count is 12 can be drawn; the same houses on a 3
  // x 5 grid get the message.
  if (grid.rows >= 0 && grid.columns >= 0 && static_cast<long long>(houseCount) == cells &&
      grid.houses == cells)
    return {};
  return "The town has " + std::to_string(houseCount) + " houses but its grid is " +
         std::to_string(grid.rows) + " x " + std::to_string(grid.columns) + " = " + std::to_string(cells) +
         ": the map cannot place them. Set the grid to the town's size first.";
}

TownValues measureTown(const std::vector<Building>& houses, TownMeasure measure) {
  double (*const valueOf)(const Building&) = measureRow(measure).value;
  TownValues t;
  t.values.resize(houses.size());
  // low starts at +infinity and high at -infinity, so low <= high only once some value was not
  // NaN; anyValue tests exactly that.
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (std::size_t i = 0; i < houses.size(); ++i) {
    const double v = valueOf(houses[i]);
    t.values[i] = static_cast<float>(v);
    if (std::isnan(v)) {
      t.anyMissing = true;
      continue;
    }
    low = std::min(low, v);
    high = std::max(high, v);
  }
  t.anyValue = low <= high;
  if (t.anyValue) {
    t.low = low;
    t.high = high;
  }
  return t;
}

}  // namespace pellumar
