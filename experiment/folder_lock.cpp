#include "experiment/folder_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "experiment/run_folder.h"

namespace pellumar {
namespace {

// Open file description locks: per open file, not per process, so a
// runner's own run locks never merge with its folder lock.
struct flock wholeFile(short type) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  return l;
}

std::string readAll(int fd) {
  std::string text;
  char buf[512];
  off_t at = 0;
  for (ssize_t n; (n = ::pread(fd, buf, sizeof buf, at)) > 0; at += n) text.append(buf, static_cast<std::size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  std::swap(fd_, other.fd_);
  return *this;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<FolderLock> FolderLock::tryTake(const std::string& path, const std::string& what, std::string* holder) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (holder) *holder = "cannot open " + path;
    return std::nullopt;
  }
  struct flock l = wholeFile(F_WRLCK);
  if (::fcntl(fd, F_OFD_SETLK, &l) != 0) {
    if (holder) {
      *holder = readAll(fd);
      if (holder->empty()) *holder = "another process";
    }
    ::close(fd);
    return std::nullopt;
  }
  if (what.empty()) return FolderLock(fd);
  std::string text = "pid " + std::to_string(::getpid()) + " on " + hostName() + " since " + utcNow() + ": " + what + "\n";
  if (::ftruncate(fd, 0) == 0) {
    ssize_t ignored = ::pwrite(fd, text.data(), text.size(), 0);
    (void)ignored;
  }
  return FolderLock(fd);
}

bool lockIsHeld(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock l = wholeFile(F_WRLCK);
  bool held = ::fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

}  // namespace pellumar
