#pragma once
// Synthetic towns for trying the editor and the engine on a grid of any
// size, and for measuring the house setup reader and writer.
#include "house/house_model.h"
#include "random/uniform.h"

namespace pellumar {

struct TownShape {
  int rows = 1;
  int columns = 1;
  int containersPerHouse = 0;
  int eggCohortsPerContainer = 0;
};

// rows x columns houses, each with the given containers and egg cohorts, the
// values varied by draws from rng. Throws std::invalid_argument for negative
// sizes or a town whose house count does not fit an int.
HouseSetup generateTown(const TownShape& shape, UniformGenerator& rng);

}  // namespace pellumar
