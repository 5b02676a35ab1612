/*
 * Finds the engine by trying, in order, the environment setting, the working folder, the program's
 * folder and each PATH entry. Each place tried gets a readable name in looked. A candidate counts
 * only when stat shows a regular file and access grants execute permission. describeSearch joins
 * the looked list into one phrase for a message.
 */
#include "launch/engine_lookup.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace pellumar {
namespace {

namespace fs = std::filesystem;

bool runnable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string absolute(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  // A path that cannot be made absolute is returned unchanged.
  return ec ? path : p.lexically_normal().string();
}

std::string in(const std::string& folder, const char* name) {
  return (fs::path(folder.empty() ? "." : folder) / name).string();
}

}  // namespace

EngineSearch findEngine(const std::string& workingFolder, const std::string& programFolder,
                        const char* environmentValue) {
  EngineSearch s;
  // An empty value counts as unset.
  if (environmentValue && *environmentValue) {
    std::string path = absolute(environmentValue);
    s.looked.push_back(std::string(kEngineVariable) + " (" + path + ")");
    if (runnable(path)) s.found = path;
    return s;
  }
  const std::pair<const char*, std::string> folders[] = {
      {"the working folder", workingFolder}, {"the program's folder", programFolder}};
  for (const auto& [what, folder] : folders) {
    std::string path = absolute(in(folder, kEngineFileName));
    s.looked.push_back(std::string(what) + " (" + absolute(folder.empty() ? "." : folder) + ")");
    if (runnable(path)) {
      s.found = path;
      return s;
    }
  }
  s.looked.push_back("the PATH");
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  std::size_t start = 0;
  // The <= keeps the entry after a final colon. "/usr/bin::/bin" gives "/usr/bin", "" and "/bin",
  // and an unset PATH gives one empty entry.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty()) {  // an empty entry would mean the current folder: already looked there
      std::string candidate = in(dir, kEngineFileName);
      if (runnable(candidate)) {
        // Only a hit is made absolute, so a relative PATH entry resolves against the process's
        // current folder.
        s.found = absolute(candidate);
        return s;
      }
    }
    start = end + 1;
  }
  return s;
}

EngineSearch findEngine(const std::string& workingFolder, const std::string& programFolder) {
  return findEngine(workingFolder, programFolder, std::getenv(kEngineVariable));
}

std::string describeSearch(const EngineSearch& search) {
  std::string out;
  for (std::size_t i = 0; i < search.looked.size(); ++i) {
    // Two places read "a and b", three read "a, b and c".
    if (i) out += i + 1 == search.looked.size() ? " and " : ", ";
    out += search.looked[i];
  }
  return out;
}

}  // namespace pellumar
