#pragma once
// Comparing two parameter stores as the file carries them, and the patch
// that carries one store's differences over another.
#include <string>
#include <string_view>
#include <vector>

#include "params/catalogue.h"

namespace pellumar {

struct KeyChange {
  const CatalogueKey* key;
  std::string before;  // as the file writes it: 15 significant digits
  std::string after;
};

// The keys whose written values differ, in catalogue order. Keys written
// as a copy of another key are left out: their source is compared.
std::vector<KeyChange> compareStores(const ParameterStore& before, const ParameterStore& after);

// A configuration patch: "KEY = value" for every key that differs from
// base, and for the switches that their loading depends on, so that loading
// base and then the patch gives changed. A changed key that the loader
// cannot read under changed's switches stays as a comment saying why.
// baseName goes into the heading comment.
std::string configPatch(const ParameterStore& base, const ParameterStore& changed, std::string_view baseName);

}  // namespace pellumar
