#pragma once
// What `config check` says about a loaded configuration, one warning at a
// time, in its words: the same texts serve the check and the experiment
// planner, which reports its base configuration the same way. Text from the
// file is escaped (io/printable.h).
#include <string>
#include <vector>

#include "config/config_loader.h"

namespace pellumar {

// A taken key's value that did not convert cleanly; "" when it did.
std::string uncleanValueWarning(const LoadReport::Taken& taken);
// A taken key's value outside its advised range; "" when inside or unusable.
std::string outOfRangeWarning(const ParameterStore& store, const LoadReport::Taken& taken);
std::string reshapedWarning(const ConfigFile::Reshaped& reshaped);
std::string oldSpellingWarning(const std::string& oldSpelling);
// With a likely typo named when suggest is true (a few microseconds each).
std::string unknownKeyWarning(const std::string& key, bool suggest);

// Every warning of a load, in the order config check prints them.
std::vector<std::string> loadWarnings(const ParameterStore& store, const LoadReport& report);

}  // namespace pellumar
