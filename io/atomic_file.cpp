#include "io/atomic_file.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <memory>
#include <vector>

#include "io/unique_fd.h"

namespace pellumar {

SaveError::SaveError(std::string file_, std::string reason_)
    : std::runtime_error("cannot save \"" + file_ + "\": " + reason_),
      file(std::move(file_)),
      reason(std::move(reason_)) {}

namespace {

std::atomic<bool> namedOnly{false};

// The named temporary files of the saves in progress, for the signal
// handler. It may touch only lock-free atomics and what they guard: each
// slot's path is written before the slot is marked active, and a slot the
// handler has taken is never given out again.
enum SlotState : int { kFree, kFilling, kActive, kTakenByHandler };
struct TempSlot {
  std::atomic<int> state{kFree};
  char path[4096 + 32];
};
static_assert(std::atomic<int>::is_always_lock_free);
TempSlot tempSlots[16];

void removeTempAndDie(int sig) {
  for (TempSlot& slot : tempSlots) {
    int active = kActive;
    if (slot.state.compare_exchange_strong(active, kTakenByHandler)) ::unlink(slot.path);
  }
  // The handler was reset on entry: the signal now ends the process.
  ::raise(sig);
}

[[noreturn]] void fail(const std::string& path, int err) { throw SaveError(path, std::strerror(err)); }

std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A name for a temporary file: short whatever the target's name, so that
// any name the file system accepts can be saved.
void makeTempName(char (&name)[32]) {
  static std::atomic<unsigned> counter{0};
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  unsigned long long x = static_cast<unsigned long long>(ts.tv_nsec) * 2654435761u ^
                         (static_cast<unsigned long long>(::getpid()) << 20) ^ counter++;
  std::memcpy(name, ".pellumar-save-", 15);
  for (int i = 15; i < 23; ++i) {
    name[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[x % 36];
    x /= 36;
  }
  name[23] = '\0';
}

bool inGroup(gid_t gid) {
  if (gid == ::getegid()) return true;
  int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  n = ::getgroups(n, groups.data());
  for (int i = 0; i < n; ++i)
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  return false;
}

// The mode bits decide, for root too (as the owner): a file made read-only
// stays as it is whoever saves.
bool writableByMode(const struct stat& st) {
  uid_t me = ::geteuid();
  if (me == 0 || me == st.st_uid) return st.st_mode & S_IWUSR;
  if (inGroup(st.st_gid)) return st.st_mode & S_IWGRP;
  return st.st_mode & S_IWOTH;
}

// Writes every byte or throws SaveError. A large regular file is made
// durable while it grows: a thread of its own syncs what has been written
// every few megabytes, so the disk works while the rest is still being made
// and the closing fsync waits only for the last few. An error that thread
// meets fails the save: the closing fsync would not report it again.
class Writer {
 public:
  Writer(const std::string& path, int fd, bool regular) : path_(path), fd_(fd), regular_(regular) {}
  ~Writer() { stopSyncing(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void operator()(std::string_view piece) {
    const char* p = piece.data();
    std::size_t left = piece.size();
    written_ += static_cast<off_t>(left);
    while (left > 0) {
      ssize_t n = ::write(fd_, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(path_, errno);
      }
      if (n == 0) fail(path_, ENOSPC);
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    constexpr off_t kSyncStep = off_t{8} << 20;
    if (regular_ && written_ - syncAsked_ >= kSyncStep) askSync();
  }

  // Waits for the syncing thread; its error fails the save.
  void finish() {
    stopSyncing();
    if (syncError_ != 0) fail(path_, syncError_);
  }

 private:
  void askSync() {
    syncAsked_ = written_;
    std::lock_guard<std::mutex> hold(lock_);
    syncWanted_ = true;
    if (!syncer_.joinable()) syncer_ = std::thread([this] { syncWhenAsked(); });
    asked_.notify_one();
  }

  void syncWhenAsked() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      asked_.wait(hold, [&] { return syncWanted_ || stopping_; });
      if (stopping_ || syncError_ != 0) return;
      syncWanted_ = false;
      hold.unlock();
      const int rc = ::fdatasync(fd_);
      const int error = errno;
      hold.lock();
      if (rc != 0) syncError_ = error;
    }
  }

  void stopSyncing() {
    if (!syncer_.joinable()) return;
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    asked_.notify_one();
    syncer_.join();
  }

  const std::string& path_;
  int fd_;
  bool regular_;
  off_t written_ = 0, syncAsked_ = 0;
  std::mutex lock_;
  std::condition_variable asked_;
  bool syncWanted_ = false, stopping_ = false;
  int syncError_ = 0;
  std::thread syncer_;
};

// A FIFO or character device takes the bytes as they come: no temporary
// file, no rename. A reader that goes away is a write error, not a signal
// that ends the program.
void writeInPlace(const std::string& path, int opened, const struct stat& st,
                  const std::function<void(const ChunkSink&)>& produce) {
  UniqueFd fd(::open(procPath(opened).c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0 && errno == ENOENT) {  // no /proc: open the name again and make sure it is the same
    fd.reset(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    struct stat again {};
    if (fd.get() >= 0 && (::fstat(fd.get(), &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino))
      throw SaveError(path, "it was replaced while being saved");
  }
  if (fd.get() < 0) fail(path, errno);

  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  auto restore = [&] {
    timespec zero{};
    while (sigtimedwait(&pipe, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  };
  try {
    Writer sink(path, fd.get(), false);
    produce([&sink](std::string_view piece) { sink(piece); });
  } catch (...) {
    restore();
    throw;
  }
  restore();
  if (fd.close() != 0) fail(path, errno);
}

// Where a file opened through a link lives: the kernel's own name for what
// it opened, so the link is followed once, with the kernel's checks.
std::string linkedPath(int opened, const std::string& path) {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink(procPath(opened).c_str(), buf.data(), buf.size());
  if (n > 0 && static_cast<std::size_t>(n) < buf.size() && buf[0] == '/') {
    buf.resize(static_cast<std::size_t>(n));
    return buf;
  }
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) fail(path, errno);
  std::string s(real);
  std::free(real);
  return s;
}

// Carries owner, group, mode and extended attributes (ACLs are among them)
// of the file being replaced over to its replacement. Where the owner or
// group cannot be kept, set-id bits are dropped: they must not pass to
// another owner.
void keepMetadata(const std::string& path, int tmp, int opened, const std::string& where,
                  const struct stat& st) {
  if (::fchown(tmp, st.st_uid, st.st_gid) != 0) ::fchown(tmp, static_cast<uid_t>(-1), st.st_gid);
  struct stat now {};
  if (::fstat(tmp, &now) != 0) fail(path, errno);
  mode_t mode = st.st_mode & 07777;
  if (now.st_uid != st.st_uid || now.st_gid != st.st_gid) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  if (::fchmod(tmp, mode) != 0) fail(path, errno);

  std::string source = procPath(opened);
  ssize_t size = ::listxattr(source.c_str(), nullptr, 0);
  if (size < 0 && errno == ENOENT) {
    source = where;
    size = ::llistxattr(source.c_str(), nullptr, 0);
  }
  if (size < 0) {
    if (errno == ENOTSUP) return;
    fail(path, errno);
  }
  std::vector<char> names(static_cast<std::size_t>(size));
  size = ::listxattr(source.c_str(), names.data(), names.size());
  if (size < 0) fail(path, errno);
  std::vector<char> value;
  for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
    ssize_t n = ::getxattr(source.c_str(), name, nullptr, 0);
    if (n >= 0) {
      value.resize(static_cast<std::size_t>(n));
      n = ::getxattr(source.c_str(), name, value.data(), value.size());
    }
    if (n < 0 || ::fsetxattr(tmp, name, value.data(), static_cast<std::size_t>(n), 0) != 0)
      throw SaveError(path, "cannot keep its extended attribute " + std::string(name) + ": " +
                                std::strerror(errno));
  }
}

// Gives the unnamed file tmp a name in folder.
bool linkUnnamed(int tmp, int folder, const char* name) {
  if (::linkat(AT_FDCWD, procPath(tmp).c_str(), folder, name, AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != ENOENT) return false;
  return ::linkat(tmp, "", folder, name, AT_EMPTY_PATH) == 0;
}

// The named temporary file in progress; removed unless released. Its name
// is this save's own, and a signal that ends the program removes it too.
class NamedTemp {
 public:
  // folderPath names the folder that the descriptor folder opened.
  NamedTemp(int folder, std::string folderPath) : folder_(folder), folderPath_(std::move(folderPath)) {}
  ~NamedTemp() { remove(); }
  NamedTemp(const NamedTemp&) = delete;
  NamedTemp& operator=(const NamedTemp&) = delete;

  // Creates a new file of a fresh name (open flags and mode given); -1 on failure.
  int create(int flags, mode_t mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      makeTempName(name_);
      int fd = ::openat(folder_, name_, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd >= 0) {
        made();
        return fd;
      }
      if (errno != EEXIST) return -1;
    }
    return -1;
  }
  // Links the unnamed file tmp under a fresh name; false on failure.
  bool link(int tmp) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      makeTempName(name_);
      if (linkUnnamed(tmp, folder_, name_)) {
        made();
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }
  // Renames the temporary over name: from now on it is the file.
  bool renameTo(const std::string& name) {
    if (::renameat(folder_, name_, folder_, name.c_str()) != 0) return false;
    exists_ = false;
    release();
    return true;
  }
  void remove() {
    if (!exists_) return;
    ::unlinkat(folder_, name_, 0);
    exists_ = false;
    release();
  }

 private:
  // The file exists: the signal handler learns its full path.
  void made() {
    exists_ = true;
    const std::string full = folderPath_ + "/" + name_;
    if (full.size() >= sizeof(TempSlot::path)) return;  // too long to pre-build: left to remove() alone
    for (std::size_t i = 0; i < std::size(tempSlots); ++i) {
      int free = kFree;
      if (!tempSlots[i].state.compare_exchange_strong(free, kFilling)) continue;
      std::memcpy(tempSlots[i].path, full.c_str(), full.size() + 1);
      tempSlots[i].state.store(kActive);
      slot_ = static_cast<int>(i);
      return;
    }
  }
  void release() {
    if (slot_ < 0) return;
    int active = kActive;
    tempSlots[slot_].state.compare_exchange_strong(active, kFree);
    slot_ = -1;
  }

  int folder_;
  std::string folderPath_;
  char name_[32] = {};
  bool exists_ = false;
  int slot_ = -1;
};

// The folder's path as the signal handler can use it whatever the current
// folder is then.
std::string absoluteFolder(const std::string& folderName) {
  if (!folderName.empty() && folderName[0] == '/') return folderName;
  std::string cwd(4096, '\0');
  if (!::getcwd(cwd.data(), cwd.size())) return folderName;
  cwd.resize(std::strlen(cwd.c_str()));
  return folderName == "." ? cwd : cwd + "/" + folderName;
}

}  // namespace

// What a staged save holds between making its content and putting it in place.
struct StagedSave::State {
  std::string path;
  std::string name;  // in folder: the file to replace
  UniqueFd target;
  UniqueFd folder;
  UniqueFd tmp;
  std::unique_ptr<NamedTemp> named;
  bool exists = false;
  bool unnamed = false;
  bool done = false;  // written in place, or committed
};

StagedSave::StagedSave(const std::string& path, std::string_view content)
    : StagedSave(path, [&](const ChunkSink& sink) { sink(content); }) {}

StagedSave::StagedSave(const std::string& path, const std::function<void(const ChunkSink&)>& produce)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = path;
  if (path.empty()) throw SaveError(path, "no file name given");

  // Opened through any link, never resolved by hand first: the kernel's
  // protection against links planted in shared folders applies.
  s.target.reset(::open(path.c_str(), O_PATH | O_CLOEXEC));
  struct stat st {};
  s.exists = s.target.get() >= 0;
  if (!s.exists) {
    if (errno != ENOENT) fail(path, errno);
    struct stat own {};
    if (::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode))
      throw SaveError(path, "it is a link to a file that does not exist");
  } else {
    if (::fstat(s.target.get(), &st) != 0) fail(path, errno);
    if (S_ISDIR(st.st_mode)) throw SaveError(path, "it is a folder");
    if (S_ISSOCK(st.st_mode)) throw SaveError(path, "it is a socket");
    if (S_ISBLK(st.st_mode)) throw SaveError(path, "it is a block device");
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
      // Nothing to put aside: a reader takes the bytes as they come.
      writeInPlace(path, s.target.get(), st, produce);
      s.done = true;
      return;
    }
    if (!S_ISREG(st.st_mode)) throw SaveError(path, "it is not a regular file");
    if (st.st_nlink > 1)
      throw SaveError(path, "the file has " + std::to_string(st.st_nlink) +
                                " names (hard links), which a save would split; save it under another name");
    if (!writableByMode(st)) throw SaveError(path, "the file is read-only");
  }

  // The folder and name to replace: for a link, those of the file it points to.
  std::string where = path;
  struct stat own {};
  if (s.exists && ::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) where = linkedPath(s.target.get(), path);
  std::string folderName = ".";
  s.name = where;
  if (auto slash = where.find_last_of('/'); slash != std::string::npos) {
    folderName = slash == 0 ? "/" : where.substr(0, slash);
    s.name = where.substr(slash + 1);
  }
  if (s.name.empty()) throw SaveError(path, "no file name given");
  s.folder.reset(::open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (s.folder.get() < 0) fail(path, errno);
  if (s.exists) {
    struct stat there {};
    if (::fstatat(s.folder.get(), s.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        there.st_dev != st.st_dev || there.st_ino != st.st_ino)
      throw SaveError(path, "it was replaced while being saved");
  }

  // An unnamed file vanishes by itself when the save is interrupted; it
  // needs /proc (or the right to link by descriptor) to be named later.
  s.named = std::make_unique<NamedTemp>(s.folder.get(), absoluteFolder(folderName));
  // A new file gets the mode a plain create gives (the umask and the
  // folder's default ACL apply); a replaced one takes the old file's mode
  // below, and until then only its owner can read the new content.
  const mode_t mode = s.exists ? 0600 : 0666;
  if (!namedOnly && ::access("/proc/self/fd", X_OK) == 0) {
    s.tmp.reset(::openat(s.folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    s.unnamed = s.tmp.get() >= 0;
    if (!s.unnamed && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) fail(path, errno);
  }
  if (!s.unnamed) {
    s.tmp.reset(s.named->create(O_WRONLY, mode));
    if (s.tmp.get() < 0) fail(path, errno);
  }

  Writer sink(path, s.tmp.get(), true);
  produce([&sink](std::string_view piece) { sink(piece); });
  sink.finish();

  if (s.exists) keepMetadata(path, s.tmp.get(), s.target.get(), where, st);
  if (::fsync(s.tmp.get()) != 0) fail(path, errno);
}

StagedSave::StagedSave(StagedSave&&) noexcept = default;
StagedSave& StagedSave::operator=(StagedSave&&) noexcept = default;
StagedSave::~StagedSave() = default;  // an uncommitted temporary goes with its state

void StagedSave::commit() {
  if (!state_ || state_->done) return;
  State& s = *state_;
  s.done = true;
  if (s.unnamed && !s.exists) {
    // A new file: named in one step, never seen incomplete.
    if (!linkUnnamed(s.tmp.get(), s.folder.get(), s.name.c_str())) {
      if (errno == EEXIST) throw SaveError(s.path, "another program made the file while it was being saved");
      fail(s.path, errno);
    }
  } else {
    if (s.unnamed && !s.named->link(s.tmp.get())) fail(s.path, errno);
    if (s.tmp.close() != 0) fail(s.path, errno);
    if (!s.named->renameTo(s.name)) fail(s.path, errno);
  }
  // The rename itself must reach the disk too.
  if (::fsync(s.folder.get()) != 0 && errno != EINVAL) fail(s.path, errno);
}

void writeFileAtomically(const std::string& path, std::string_view content) {
  writeFileAtomically(path, [&](const ChunkSink& sink) { sink(content); });
}

void writeFileAtomically(const std::string& path,
                         const std::function<void(const ChunkSink&)>& produce) {
  StagedSave(path, produce).commit();
}

void removeSaveTemporaryOnSignals() {
  struct sigaction sa {};
  sa.sa_handler = removeTempAndDie;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
}

void detail::useNamedTemporaries(bool on) { namedOnly = on; }

}  // namespace pellumar
