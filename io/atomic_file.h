#pragma once
// Saves a file so that a failure never leaves it half written, and so that
// the save replaces only the file's content:
// - a plain file gets its new content in a temporary file in the same
//   folder, unnamed where the system allows, which takes the file's place
//   only when complete; owner, group, mode and extended attributes (ACLs
//   included) are carried over, and the folder is synced after the swap;
// - a symbolic link is opened through, and the file it points to is
//   replaced; the link stays;
// - a FIFO or character device is written to directly;
// - a socket, block device or folder is refused, and so is a file with
//   other names (hard links: replacing one name would split them) or one
//   whose mode gives the saving user no write permission (root included).
// On any failure the old file stays whole and no temporary file is left.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pellumar {

struct SaveError : std::runtime_error {
  SaveError(std::string file, std::string reason);
  std::string file;
  std::string reason;
};

// Writes content to path; throws SaveError naming path and reason.
void writeFileAtomically(const std::string& path, std::string_view content);

// The same for content made in pieces: produce hands each piece to the sink
// it is given, so a large file never has to be held whole in memory. An
// exception from produce abandons the save like a write error.
using ChunkSink = std::function<void(std::string_view)>;
void writeFileAtomically(const std::string& path,
                         const std::function<void(const ChunkSink&)>& produce);

// A save in two steps, for files that must change together: the
// constructor makes the content whole beside the file (every check and
// every write error comes then, as SaveError), and commit() puts it in
// place. Left uncommitted, the file stays as it was and the temporary goes.
// A FIFO or character device has no "aside": it is written at once.
class StagedSave {
 public:
  StagedSave(const std::string& path, std::string_view content);
  StagedSave(const std::string& path, const std::function<void(const ChunkSink&)>& produce);
  StagedSave(StagedSave&&) noexcept;
  StagedSave& operator=(StagedSave&&) noexcept;
  ~StagedSave();

  // Throws SaveError; the file then stays as it was.
  void commit();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Makes SIGINT and SIGTERM remove the named temporary file of a save in
// progress before the process ends (unnamed ones vanish by themselves).
// For programs that keep the default action of those signals.
void removeSaveTemporaryOnSignals();

namespace detail {
// Saves through named temporary files even where unnamed ones are possible,
// so that tests reach the path taken on systems without them.
void useNamedTemporaries(bool on);
}  // namespace detail

}  // namespace pellumar
