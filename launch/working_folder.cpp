/*
 * Picks the editor's working folder: the requested one, else the current one, else home/Pellumar.
 * Only the last gets missing default files copied in by copyMissingDefaults. Every fallback
 * returns a notice for the window instead of failing.
 */
#include "launch/working_folder.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "io/atomic_file.h"

namespace pellumar {
namespace {

namespace fs = std::filesystem;

std::string absoluteNormal(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  // When the path cannot be made absolute, it is only normalised.
  return (ec ? fs::path(path) : p).lexically_normal().string();
}

// Copies the default files the folder lacks; returns the names copied and
// says what went wrong first in *problem.
std::string copyMissingDefaults(const fs::path& folder, const std::string& dataFolder, std::string* problem) {
  std::string copied;
  for (const char* name : kDefaultFiles) {
    std::error_code ec;
    if (fs::exists(folder / name, ec)) continue;
    const fs::path from = fs::path(dataFolder) / name;
    std::ifstream in(from, std::ios::binary);
    if (dataFolder.empty() || !in) {
      // Only the first failure is kept in *problem, and later files are still tried.
      if (problem->empty()) *problem = "the shipped " + std::string(name) + " was not found" +
                                      (dataFolder.empty() ? "" : " in " + dataFolder);
      continue;
    }
    const std::string content{std::istreambuf_iterator<char>(in), {}};
    try {
      // Whole or not at all: a half-copied default would fail every start.
      writeFileAtomically((folder / name).string(), content);
      // With both defaults copied this reads "Default_Pellumar.conf and Default_Pellumar.setup".
      copied += (copied.empty() ? "" : " and ") + std::string(name);
    } catch (const SaveError& e) {
      if (problem->empty()) *problem = e.what();
    }
  }
  return copied;
}

}  // namespace

WorkingFolder chooseWorkingFolder(const std::string& requested, const std::string& current,
                                  const std::string& home, const std::string& dataFolder) {
  std::error_code ec;
  if (!requested.empty()) {
    if (!fs::is_directory(requested, ec))
      throw WorkingFolderError("the working folder \"" + requested + "\" is not a folder");
    return {absoluteNormal(requested), {}};
  }
  // Only the first default file, the configuration, marks the current folder as a working folder.
  if (fs::exists(fs::path(current) / kDefaultFiles[0], ec)) return {absoluteNormal(current), {}};
  if (home.empty())
    return {absoluteNormal(current), "No home folder is set; working in " + absoluteNormal(current) + "."};

  const fs::path folder = fs::path(absoluteNormal(home)) / kUserFolderName;
  // create_directories returns false when the folder already existed, and that choice picks the
  // wording of the notice below.
  const bool created = fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder))
    return {absoluteNormal(current), "Could not create " + folder.string() + (ec ? ": " + ec.message() : "") +
                                   "; working in " + absoluteNormal(current) + "."};
  std::string problem;
  const std::string copied = copyMissingDefaults(folder, dataFolder, &problem);
  std::string notice = created ? "Created the working folder " + folder.string()
                               : "Working folder: " + folder.string();
  if (!copied.empty()) notice += (created ? " with copies of " : "; copied in the missing ") + copied;
  if (!problem.empty()) notice += "; " + problem;
  // On this path the notice is never empty: an existing folder with nothing to copy still gives
  // "Working folder: <path>.".
  return {folder.string(), notice + "."};
}

}  // namespace pellumar
