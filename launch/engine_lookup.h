#pragma once
// Finding the simulation engine. The window's Start and the experiment
// runner look in the same places, in the same order, so a run started either
// way uses the same program.
#include <string>
#include <vector>

namespace pellumar {

inline constexpr const char* kEngineFileName = "Vantrel.exe";
inline constexpr const char* kEngineVariable = "PELLUMAR_ENGINE";

struct EngineSearch {
  std::string found;                // absolute path, empty when not found
  std::vector<std::string> looked;  // where it looked, in order, for messages
};

// PELLUMAR_ENGINE when set (and then only there: a wrong setting is reported,
// not passed over), else kEngineFileName in workingFolder, in programFolder,
// then in each folder of PATH. environmentValue stands for the variable's
// value; nullptr means unset.
EngineSearch findEngine(const std::string& workingFolder, const std::string& programFolder,
                        const char* environmentValue);

// The same with the process's own PELLUMAR_ENGINE and PATH.
EngineSearch findEngine(const std::string& workingFolder, const std::string& programFolder);

// "PELLUMAR_ENGINE (/x/y)", "the working folder (/a)", ... joined for a message.
std::string describeSearch(const EngineSearch& search);

}  // namespace pellumar
