#pragma once
// Writing a parameter store as a configuration file in the one fixed layout
// (CR LF line ends, UTF-8, reals with 15 significant digits).
#include <array>
#include <string>

#include "params/parameter_store.h"

namespace pellumar {

// Weather file names for years one to eight. The window writes the texts of
// its weather boxes rather than the store's copies.
using WeatherTexts = std::array<std::string, 8>;

// The whole file as text.
std::string configText(const ParameterStore& store, const WeatherTexts* weather = nullptr);

// Writes the file atomically; throws SaveError naming the file and reason.
void saveConfigFile(const ParameterStore& store, const std::string& path,
                    const WeatherTexts* weather = nullptr);

}  // namespace pellumar
