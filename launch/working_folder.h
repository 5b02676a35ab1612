#pragma once
// The folder the editor works in: where it reads its default files, and
// where Load, Save and Start are resolved and the engine runs.
#include <stdexcept>
#include <string>

namespace pellumar {

inline constexpr const char* kDefaultFiles[] = {"Default_Pellumar.conf", "Default_Pellumar.setup"};
// Made in the home folder when the editor is not started in a working folder
// (from the desktop menu, for example).
inline constexpr const char* kUserFolderName = "Pellumar";

struct WorkingFolder {
  std::string path;    // absolute
  std::string notice;  // one line for the window to show, empty when there is nothing to say
};

struct WorkingFolderError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// requested (from --workdir) when not empty; it must be an existing folder,
// else WorkingFolderError. Otherwise current when it holds the default
// configuration, else home/Pellumar: created on first use, and any default
// file it lacks is copied in from dataFolder (never over the user's own).
// Without a home folder, or when it cannot be made, current with a notice.
WorkingFolder chooseWorkingFolder(const std::string& requested, const std::string& current,
                                  const std::string& home, const std::string& dataFolder);

}  // namespace pellumar
