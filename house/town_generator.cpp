/*
 * Builds a town of rows x columns houses whose containers and egg cohorts take their values from
 * successive draws of rng. The values come from the generator in a fixed order, house by house and
 * container by container, so the same generator state gives the same town. Reordering the
 * assignments or adding a draw changes every value after it.
 */
#include "house/town_generator.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace pellumar {

namespace {

// A draw between lo and hi, kept to two decimals so the file shows tidy values.
double between(UniformGenerator& rng, double lo, double hi) {
  // Rounds the drawn value to two decimals, so 12.3456 becomes 12.35.
  return std::round((lo + (hi - lo) * rng.next()) * 100.0) / 100.0;
}
int wholeBetween(UniformGenerator& rng, int lo, int hi) {
  // Computes lo + int(u * (hi - lo + 1)) for a draw u; with 0 and 10, a draw of 0.5 gives 5.
  return lo + static_cast<int>(rng.next() * (hi - lo + 1));
}

}  // namespace

HouseSetup generateTown(const TownShape& shape, UniformGenerator& rng) {
  if (shape.rows < 0 || shape.columns < 0 || shape.containersPerHouse < 0 ||
      shape.eggCohortsPerContainer < 0)
    throw std::invalid_argument("town sizes cannot be negative");
  // The product is taken in long long so it cannot overflow before the check: 50000 x 50000 is
  // 2.5e9, past INT_MAX, and throws.
  long long houses = static_cast<long long>(shape.rows) * shape.columns;
  if (houses > std::numeric_limits<int>::max())
    throw std::invalid_argument("too many houses: " + std::to_string(houses));

  HouseSetup town;
  town.grid = GridSize{static_cast<int>(houses), shape.rows, shape.columns};
  town.houses.resize(static_cast<std::size_t>(houses));
  for (Building& b : town.houses) {
    b.Number_of_Containers = shape.containersPerHouse;
    b.Containers.resize(static_cast<std::size_t>(shape.containersPerHouse));
    for (Receptacle& r : b.Containers) {
      r.Container_Type = 1;
      r.Release_Date = 0;
      r.Height = between(rng, 5.0, 60.0);
      r.Surface = between(rng, 20.0, 500.0);
      r.Covered = rng.next() < 0.2;
      r.Monthly_Turnover = between(rng, 0.0, 1.0);
      r.Sun_Exposure = between(rng, 0.0, 1.0);
      r.Daily_Food_Loss = 0.1;
      r.Daily_Food_Gain = between(rng, 0.5, 3.0);
      r.Cover_Reduction = 0.0;
      r.Filling_Method = rng.next() < 0.7 ? 0 : 1;
      // Only a container with filling method 1 draws a draw-down, so the number of draws a
      // container uses depends on that choice.
      r.Draw_Down = r.Filling_Method == 0 ? 0.0 : between(rng, 0.0, 0.5);
      r.Watershed_Ratio = 1.0;
      // The water level is drawn within the container's own drawn height, as is each egg level
      // below.
      r.Initial_Water_Level = between(rng, 0.0, r.Height);
      r.Initial_Larval_Food = between(rng, 5.0, 25.0);
      r.Number_of_Initial_Egg_Cohorts = shape.eggCohortsPerContainer;
      r.Initial_Egg_Cohorts.resize(static_cast<std::size_t>(shape.eggCohortsPerContainer));
      for (Eggs_Cohort& e : r.Initial_Egg_Cohorts) {
        e.Number = std::round(between(rng, 10.0, 200.0));
        e.Level_Laid = between(rng, 0.0, r.Height);
        e.Physiological_Development = between(rng, 0.0, 1.0);
        e.Age = wholeBetween(rng, 0, 10);
        e.Mature = e.Physiological_Development > 0.95;
        e.Genotype = 0;
        e.Wolbachia = 0;
        e.Release_Date = 0;
      }
    }
  }
  return town;
}

}  // namespace pellumar
