#include "params/parameter_store.h"

namespace pellumar {

ParameterStore& parameters() {
  static ParameterStore store;
  return store;
}

std::string ConfigFileName;
std::string HouseSetupFileName;

}  // namespace pellumar
