/*
 * Shared town state: the houses, a selected index into them, grid counts and a checked accessor.
 */
#include "house/house_model.h"

namespace pellumar {

std::vector<Building> House;
std::ptrdiff_t itHouse = 0;
int NUMBER_OF_HOUSES = 1;
int NUMBER_OF_ROWS = 1;
int NUMBER_OF_COLUMNS = 1;

Building* currentHouse() {
  // Null for a negative or past-the-end itHouse, so always null while House is empty.
  if (itHouse < 0 || itHouse >= static_cast<std::ptrdiff_t>(House.size())) return nullptr;
  return &House[static_cast<std::size_t>(itHouse)];
}

}  // namespace pellumar
