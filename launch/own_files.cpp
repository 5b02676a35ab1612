/*
 * Finds the running program's folder through the /proc/self/exe link, then looks for a shipped
 * file beside it, first in the installed place, then in the build tree's place.
 */
#include "launch/own_files.h"

#include <filesystem>

namespace pellumar {
namespace fs = std::filesystem;

std::string programFolder() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.parent_path().string();
}

ShippedSearch findShipped(const std::string& programFolder, const ShippedPlace& place,
                          const std::string& name) {
  ShippedSearch s;
  // Without a program folder nothing is tried and looked stays empty.
  if (programFolder.empty()) return s;
  for (const char* relative : {place.installed, place.buildTree}) {
    // "bin/." normalises to "bin/": drop the slash so messages read cleanly.
    fs::path folder = (fs::path(programFolder) / relative).lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();
    s.looked.push_back(folder.string());
    std::error_code ec;
    if (fs::exists(folder / name, ec)) {
      s.found = (folder / name).string();
      return s;
    }
  }
  return s;
}

}  // namespace pellumar
