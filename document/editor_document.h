#pragma once
// What the editor works on: the parameters, the town and the names of the
// files they came from. The window owns one; the command-line tool, the
// tests and the experiment runner make their own, so nothing is shared
// between them behind their backs.
#include <cstddef>
#include <string>

#include "house/house_model.h"
#include "params/parameter_store.h"

namespace pellumar {

struct EditorDocument {
  ParameterStore parameters;
  // The grid and its houses, as a house setup file holds them. House numbers
  // are indices, numbered row by row: house = row * columns + column.
  HouseSetup town;
  // The house the "House Setup" page shows; it may lie past the last house
  // of an empty or shrunk town.
  std::size_t currentHouse = 0;
  std::string configurationFile;  // the configuration loaded last
  std::string townFile;           // the house setup read or written last
};

}  // namespace pellumar
