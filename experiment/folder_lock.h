#pragma once
// Advisory locks on a runs folder and on each run: held through an open
// file, so they die with their holder, whatever way it ends.
#include <optional>
#include <string>

namespace pellumar {

class FolderLock {
 public:
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  ~FolderLock();

  // Takes the lock at path, writing who holds it ("pid 12 on host since
  // TIME: what") into the file unless what is empty. When another process
  // holds it, returns nullopt and puts that text into *holder.
  static std::optional<FolderLock> tryTake(const std::string& path, const std::string& what,
                                           std::string* holder = nullptr);

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// True when some process holds the lock at path; takes nothing.
bool lockIsHeld(const std::string& path);

}  // namespace pellumar
