#pragma once
// Writing a parameter store as a configuration file in the one fixed layout
// (CR LF line ends, UTF-8, reals with 15 significant digits).
#include <string>

#include "params/parameter_store.h"

namespace pellumar {

// The whole file as text.
std::string configText(const ParameterStore& store);

// Writes the file atomically; throws SaveError naming the file and reason.
void saveConfigFile(const ParameterStore& store, const std::string& path);

}  // namespace pellumar
