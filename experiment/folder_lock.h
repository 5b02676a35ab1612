#pragma once
// Advisory locks on a runs folder and on each run: held through an open
// file, so they die with their holder, whatever way it ends. The lock file
// also says who holds it, but only the lock itself is proof: a file anyone
// can write names a holder that checkHolder() confirms against the system.
#include <optional>
#include <stdexcept>
#include <string>

#include "experiment/process.h"

namespace pellumar {

struct FolderLockError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class FolderLock {
 public:
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  ~FolderLock();

  // Takes the lock at path, writing who holds it ("pid 12 on host since
  // TIME: what", and on a second line the process's start) into the file
  // unless what is empty. When another process holds it, returns nullopt
  // and puts that first line into *holder. Never follows a link at path.
  // Throws FolderLockError when the file cannot be opened.
  static std::optional<FolderLock> tryTake(const std::string& path, const std::string& what,
                                           std::string* holder = nullptr);
  // The same for name in an open folder; shown names it in messages.
  static std::optional<FolderLock> tryTakeAt(int dirFd, const char* name, const std::string& shown,
                                             const std::string& what, std::string* holder = nullptr);

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// True when some process holds the lock at path; takes nothing.
bool lockIsHeld(const std::string& path);

struct LockHolder {
  std::string text;  // the first line, as written
  std::string host;
  ProcessIdentity who;
};
// What the lock file at path says about its holder; nullopt when it says
// nothing readable.
std::optional<LockHolder> lockHolderOf(const std::string& path);

// Whether the process the lock file names is the one holding the lock: it
// runs on this machine, started when the file says, and an open file of it
// carries the lock. Empty when confirmed, else why not, in words.
std::string checkHolder(const std::string& path, const LockHolder& holder);

}  // namespace pellumar
