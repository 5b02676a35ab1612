#pragma once
// Files the programs ship with, found relative to the running program so the
// same binary works from the build folder and wherever it was installed.
#include <string>
#include <vector>

namespace pellumar {

// Each shipped thing: where it lies beside an installed program (bin/), then
// where the build folder keeps it, both relative to the program's folder.
struct ShippedPlace {
  const char* installed;
  const char* buildTree;
};

// The default files (CMake copies them into the build folder's share/).
inline constexpr ShippedPlace kDataPlace{"../share/pellumar", "share/pellumar"};

// The folder of the running program; empty when the system does not say.
std::string programFolder();

struct ShippedSearch {
  std::string found;                // absolute path of name, empty when not found
  std::vector<std::string> looked;  // the folders tried, in order
};

// name in the installed place, else in the build tree's place.
ShippedSearch findShipped(const std::string& programFolder, const ShippedPlace& place,
                          const std::string& name);

}  // namespace pellumar
