#include "io/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellumar {

SaveError::SaveError(std::string file_, std::string reason_)
    : std::runtime_error("cannot save \"" + file_ + "\": " + reason_),
      file(std::move(file_)),
      reason(std::move(reason_)) {}

void writeFileAtomically(const std::string& path, std::string_view content) {
  writeFileAtomically(path, [&](const ChunkSink& sink) { sink(content); });
}

void writeFileAtomically(const std::string& path,
                         const std::function<void(const ChunkSink&)>& produce) {
  if (path.empty()) throw SaveError(path, "no file name given");
  struct stat target {};
  bool exists = ::stat(path.c_str(), &target) == 0;
  if (exists && S_ISDIR(target.st_mode)) throw SaveError(path, "it is a folder");
  // A file the user made read-only is not replaced behind their back.
  if (exists && ::access(path.c_str(), W_OK) != 0) throw SaveError(path, std::strerror(errno));

  std::string dir = ".";
  std::string base = path;
  if (auto slash = path.find_last_of('/'); slash != std::string::npos) {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    base = path.substr(slash + 1);
  }
  std::string tmpl = (dir == "/" ? "" : dir) + "/." + base + ".tmp-XXXXXX";
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) throw SaveError(path, std::strerror(errno));

  bool cleanedUp = false;
  auto fail = [&](int err) {
    cleanedUp = true;
    ::close(fd);
    ::unlink(tmpl.c_str());
    throw SaveError(path, std::strerror(err));
  };

  // Writeback of what is written so far starts every few megabytes, so the
  // disk works while the rest is still being made and the closing fsync
  // waits for less.
  constexpr off_t kWritebackStep = off_t{8} << 20;
  off_t written = 0, flushedUpTo = 0;
  auto sink = [&](std::string_view piece) {
    const char* p = piece.data();
    std::size_t left = piece.size();
    written += static_cast<off_t>(left);
    while (left > 0) {
      ssize_t n = ::write(fd, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(errno);
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
#ifdef SYNC_FILE_RANGE_WRITE
    if (written - flushedUpTo >= kWritebackStep) {
      ::sync_file_range(fd, flushedUpTo, written - flushedUpTo, SYNC_FILE_RANGE_WRITE);
      flushedUpTo = written;
    }
#endif
  };
  try {
    produce(sink);
  } catch (...) {
    if (!cleanedUp) {  // a write error has cleaned up already
      ::close(fd);
      ::unlink(tmpl.c_str());
    }
    throw;
  }
  // Keep the permissions of the file being replaced; new files get the
  // usual mode for the user's umask.
  mode_t mode;
  if (exists) {
    mode = target.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0) fail(errno);
  if (::fsync(fd) != 0) fail(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    throw SaveError(path, std::strerror(err));
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    throw SaveError(path, std::strerror(err));
  }
}

}  // namespace pellumar
