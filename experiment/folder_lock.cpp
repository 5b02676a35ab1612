/*
 * Takes and inspects advisory locks on lock files with open file description locks. tryTakeAt
 * opens or creates the file without following links, takes a non-blocking whole-file write lock
 * and, given a purpose, writes a note naming the holder's pid, host, time, purpose, process start
 * and boot; the lock lasts as long as the FolderLock keeps its descriptor open. lockIsHeld and
 * lockHolderOf ask about a lock without taking it, and checkHolder confirms a note against the
 * named process's open files under /proc.
 */
#include "experiment/folder_lock.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "experiment/run_folder.h"

namespace pellumar {
namespace {

// Open file description locks: per open file, not per process, so a
// runner's own run locks never merge with its folder lock.
struct flock wholeFile(short type) {
  // l_start and l_len stay 0, and a length of 0 covers the whole file however far it grows.
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  return l;
}

// Stops once about 4 KiB has been read; a short or failed pread ends the loop.
std::string readAll(int fd) {
  std::string text;
  char buf[512];
  off_t at = 0;
  // A holder's note is a line or two; a file made larger is not read on.
  for (ssize_t n; at < 4096 && (n = ::pread(fd, buf, sizeof buf, at)) > 0; at += n)
    text.append(buf, static_cast<std::size_t>(n));
  return text;
}

std::string firstLine(const std::string& text) {
  // With no newline, find gives npos and the whole text is the line.
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  // Swapping hands the old descriptor to other, whose destructor closes it.
  std::swap(fd_, other.fd_);
  return *this;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<FolderLock> FolderLock::tryTake(const std::string& path, const std::string& what, std::string* holder) {
  return tryTakeAt(AT_FDCWD, path.c_str(), path, what, holder);
}

std::optional<FolderLock> FolderLock::tryTakeAt(int dirFd, const char* name, const std::string& shown,
                                                const std::string& what, std::string* holder) {
  // O_NONBLOCK keeps a FIFO in the lock file's place from hanging the open; O_CREAT makes the file
  // on first use.
  int fd = ::openat(dirFd, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    // O_NOFOLLOW makes open fail with ELOOP when the last component is a symbolic link.
    if (errno == ELOOP) throw FolderLockError(shown + " is a symbolic link the runner did not make; not followed");
    throw FolderLockError("cannot open the lock file " + shown + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw FolderLockError("the lock file " + shown + " is not a plain file");
  }
  struct flock l = wholeFile(F_WRLCK);
  // F_OFD_SETLK never waits; any failure, not only a lock held elsewhere, returns nullopt.
  if (::fcntl(fd, F_OFD_SETLK, &l) != 0) {
    if (holder) {
      *holder = firstLine(readAll(fd));
      if (holder->empty()) *holder = "another process";
    }
    ::close(fd);
    return std::nullopt;
  }
  // With no purpose, whatever note the file holds is left as it is.
  if (what.empty()) return FolderLock(fd);
  ProcessIdentity me = selfIdentity();
  std::string text = "pid " + std::to_string(me.pid) + " on " + hostName() + " since " + utcNow() + ": " + what +
                     "\nstart " + std::to_string(me.start) + " boot " + me.boot + "\n";
  // Truncating first keeps a longer earlier note from leaving its tail; a failed write still keeps
  // the lock.
  if (::ftruncate(fd, 0) == 0) {
    ssize_t ignored = ::pwrite(fd, text.data(), text.size(), 0);
    (void)ignored;
  }
  return FolderLock(fd);
}

bool lockIsHeld(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock l = wholeFile(F_WRLCK);
  // F_OFD_GETLK sets l_type to F_UNLCK when a write lock could be placed; a file that cannot be
  // opened counts as not held.
  bool held = ::fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

std::optional<LockHolder> lockHolderOf(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text = readAll(fd);
  ::close(fd);
  LockHolder h;
  h.text = firstLine(text);
  std::istringstream in(text);
  std::string word, on, startWord, bootWord;
  in >> word >> h.who.pid >> on >> h.host;
  if (!in || word != "pid" || on != "on") return std::nullopt;
  std::string rest;
  std::getline(in, rest);
  in >> startWord >> h.who.start >> bootWord >> h.who.boot;
  if (!in || startWord != "start" || bootWord != "boot") return std::nullopt;
  return h;
}

std::string checkHolder(const std::string& path, const LockHolder& h) {
  std::string pid = "pid " + std::to_string(h.who.pid);
  // A holder on another host cannot be checked from here.
  if (h.host != hostName()) return "it names " + pid + " on " + h.host + ", not this machine";
  if (!isAlive(h.who)) return "it names " + pid + ", which is no longer the process that wrote it";
  struct stat lock {};
  if (::lstat(path.c_str(), &lock) != 0) return "cannot look at " + path + ": " + std::strerror(errno);
  std::string fds = "/proc/" + std::to_string(h.who.pid) + "/fd";
  DIR* d = ::opendir(fds.c_str());
  if (!d) return "cannot look at the open files of " + pid + ": " + std::strerror(errno);
  bool holds = false;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    struct stat st {};
    // stat follows each /proc fd link to the file it opens, matched to the lock file by device and
    // inode.
    if (::stat((fds + "/" + e->d_name).c_str(), &st) != 0 || st.st_dev != lock.st_dev || st.st_ino != lock.st_ino) continue;
    int info = ::open(("/proc/" + std::to_string(h.who.pid) + "/fdinfo/" + e->d_name).c_str(), O_RDONLY | O_CLOEXEC);
    if (info < 0) continue;
    std::istringstream lines(readAll(info));
    ::close(info);
    // "lock:\t1: OFDLCK ADVISORY  WRITE -1 MAJ:MIN:INODE 0 EOF"
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("lock:", 0) == 0 && line.find(" WRITE ") != std::string::npos &&
          line.find(":" + std::to_string(lock.st_ino) + " ") != std::string::npos)
        holds = true;
    if (holds) break;
  }
  ::closedir(d);
  // The process lives but none of its descriptors of this file carries a write lock.
  if (!holds) return "it names " + pid + ", which does not hold the lock";
  return {};
}

}  // namespace pellumar
