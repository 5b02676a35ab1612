/*
 * Reads and writes an experiment's runs folder. It loads experiment.json into an ExperimentFolder,
 * checking its counts against each other and, on request, against the run folders on disk, and
 * derives each run's zero-padded folder name from the recorded width. Run status files are JSON,
 * parsed leniently into RunStatus and written by renaming a complete new file over the old. File
 * access inside run folders goes through directory descriptors opened with O_NOFOLLOW, so links
 * and non-plain files in the folder are refused, or removed as names, rather than followed. Small
 * helpers supply timestamps, wall time and the host name for status records.
 */
#include "experiment/run_folder.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "experiment/json_text.h"
#include "io/atomic_file.h"

namespace pellumar {

using json = Json;

// The digit count of the largest run number: 9 runs give 1, 10 give 2, 1234 give 4.
int runNameWidth(long long runs) {
  int w = 1;
  for (long long n = runs; n >= 10; n /= 10) ++w;
  return w;
}

std::string ExperimentFolder::runName(long long run) const {
  std::string digits = std::to_string(run);
  // Pads with leading zeros up to width, so run 7 at width 4 is 0007; a number longer than width
  // is left whole.
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return digits;
}

std::string ExperimentFolder::runDir(long long run) const {
  return root + "/" + runs_folder::kRuns + "/" + runName(run);
}

std::string ExperimentFolder::runFile(long long run, std::string_view name) const {
  return runDir(run) + "/" + std::string(name);
}

std::string ExperimentFolder::file(std::string_view name) const { return root + "/" + std::string(name); }

namespace {

// Only names made of digits count as run folders, so . and .. and any other entry are skipped.
bool allDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The run folders present against the number the plan says: a count
// changed by hand, or folders lost, are found before anything is read.
void checkRunFolders(const ExperimentFolder& f, const std::string& jsonPath) {
  std::string runsDir = f.root + "/" + runs_folder::kRuns;
  DIR* d = ::opendir(runsDir.c_str());
  if (!d) throw std::runtime_error("cannot read " + runsDir + ": " + std::strerror(errno));
  long long present = 0;
  while (dirent* e = ::readdir(d))
    if (allDigits(e->d_name)) ++present;
  ::closedir(d);
  // Equal counts pass without looking at single folders.
  if (present == f.runs) return;
  // More folders than planned is reported with its own message.
  if (present > f.runs)
    throw std::runtime_error(jsonPath + ": runs is " + std::to_string(f.runs) + ", but " + runsDir + " holds " +
                             std::to_string(present) + " run folders (left by an experiment extend that did not "
                             "finish? running it again removes them)");
  std::string missing;
  int named = 0;
  // Missing folders are named only when at most 1000 are missing, and at most five are listed;
  // with runs 10 and 7 present, three names are given and no ellipsis.
  if (f.runs - present <= 1000)
    for (long long n = 1; n <= f.runs && named < 5; ++n) {
      struct stat st {};
      // lstat counts anything under a run's name, a link included, as present.
      if (::lstat(f.runDir(n).c_str(), &st) == 0) continue;
      missing += (named++ ? ", " : "") + f.runName(n);
    }
  throw std::runtime_error(jsonPath + ": runs is " + std::to_string(f.runs) + ", but " + runsDir + " holds " +
                           std::to_string(present) + " run folders" +
                           (missing.empty() ? std::string() : " (missing: " + missing + (f.runs - present > named ? ", ..." : "") + ")"));
}

}  // namespace

ExperimentFolder openExperimentFolder(const std::string& root, bool countRunFolders) {
  ExperimentFolder f;
  f.root = root;
  while (f.root.size() > 1 && f.root.back() == '/') f.root.pop_back();
  std::string path = f.file(runs_folder::kExperimentJson);
  // experiment.json is read with the status file size limit; its absence gives the hint to plan
  // first.
  std::optional<std::string> text = readSmallFile(path, kMaxStatusBytes);
  if (!text) throw std::runtime_error(root + " is not a runs folder: it has no " + runs_folder::kExperimentJson +
                                      " (make one with: pellumar-cli experiment plan EXPERIMENT.toml " + root + ")");
  auto bad = [&](const std::string& what) { return std::runtime_error(path + ": " + what); };
  // Text that does not parse fails the object check below.
  json j = parseJsonOrDiscarded(*text);
  if (!j.is_object()) throw bad("not readable: not a JSON object");
  // Requires an integer within least to most, naming the key and the bounds otherwise.
  auto whole = [&](const char* key, long long least, long long most) {
    if (!j.contains(key) || !j[key].is_number_integer()) throw bad(std::string(key) + " is missing or not a whole number");
    long long v = j[key].get<long long>();
    if (v < least || v > most)
      throw bad(std::string(key) + " is " + std::to_string(v) + "; it must lie between " + std::to_string(least) +
                " and " + std::to_string(most));
    return v;
  };
  try {
    f.name = j.at("name").get<std::string>();
    f.runs = whole("runs", 1, kMaxRuns);
    f.points = whole("points", 1, kMaxRuns);
    f.replicates = static_cast<int>(whole("replicates", 1, kMaxRuns));
    f.columns = j.at("columns").get<std::vector<std::string>>();
    // Any order other than "grouped", or none at all, counts as interleaved.
    f.grouped = j.value("order", "interleaved") == "grouped";
    // Read leniently: the analysis reads the design itself and says what is wrong with it.
    if (auto d = j.find("design"); d != j.end() && d->is_object())
      if (auto m = d->find("method"); m != d->end() && m->is_string()) f.design = m->get<std::string>();
  } catch (const json::exception& e) {
    // Errors from at() or get() on missing or mistyped fields become errors prefixed with the
    // file's path.
    throw bad(std::string("not readable: ") + e.what());
  }
  // For example 3 points by 4 replicates require runs to be 12.
  if (f.points * f.replicates != f.runs)
    throw bad("runs is " + std::to_string(f.runs) + ", but " + std::to_string(f.points) + " point(s) x " +
              std::to_string(f.replicates) + " replicate(s) make " + std::to_string(f.points * f.replicates));
  // Folders planned before the width was recorded have the width of their
  // largest run number.
  f.width = j.contains("width") ? static_cast<int>(whole("width", 1, 18)) : runNameWidth(f.runs);
  // The scan of run folders happens only when asked for.
  if (countRunFolders) checkRunFolders(f, path);
  return f;
}

// Unknown states print as ?.
std::string_view stateName(RunState state) {
  for (const auto& s : kRunStates)
    if (s.state == state) return s.name;
  return "?";
}

std::optional<RunState> stateFromName(std::string_view name) {
  for (const auto& s : kRunStates)
    if (s.name == name) return s.state;
  return std::nullopt;
}

namespace {

// Returns nullopt only when the file does not exist; every other failure throws with the shown
// name.
std::optional<std::string> readSmallFileAt(int dirFd, const char* name, const std::string& shown, long long limit) {
  // Not blocking: a FIFO planted in a file's place must not hang a reader.
  int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    // O_NOFOLLOW makes a link in the file's place fail with ELOOP.
    if (errno == ELOOP) throw std::runtime_error(shown + " is a symbolic link, which is not followed");
    throw std::runtime_error("cannot read " + shown + ": " + std::strerror(errno));
  }
  struct stat st {};
  std::string text;
  std::string problem;
  const std::string tooLarge = "larger than " + std::to_string(limit / 1024) + " KB";
  // The size from fstat is checked before reading, and anything but a plain file is refused before
  // any read.
  if (::fstat(fd, &st) != 0) problem = std::strerror(errno);
  else if (!S_ISREG(st.st_mode)) problem = "not a plain file";
  else if (st.st_size > limit) problem = tooLarge;
  char buf[8192];
  while (problem.empty()) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // Interrupted reads are retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) problem = std::strerror(errno);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    // Checked again while reading, because the file can grow after fstat.
    if (static_cast<long long>(text.size()) > limit) problem = tooLarge;
  }
  ::close(fd);
  if (!problem.empty()) throw std::runtime_error(shown + ": " + problem);
  return text;
}

}  // namespace

// Deletes name under dirFd and everything in it without following links; a name that is already
// gone is not an error.
void removeTreeAt(int dirFd, const std::string& name, const std::string& shown) {
  int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return;
    // ENOTDIR or ELOOP means a file or a link, which is removed as a name, so a link's target is
    // never touched.
    if (errno != ENOTDIR && errno != ELOOP) throw std::runtime_error("cannot remove " + shown + ": " + std::strerror(errno));
    if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT)
      throw std::runtime_error("cannot remove " + shown + ": " + std::strerror(errno));
    return;
  }
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    throw std::runtime_error("cannot read " + shown + ": " + std::strerror(errno));
  }
  // All names are gathered before any is removed, so the deletions do not disturb the readdir
  // walk.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  try {
    for (const std::string& n : names) {
      struct stat st {};
      // A link to a folder is not a folder under AT_SYMLINK_NOFOLLOW, so it is unlinked instead of
      // descended into.
      bool folder = ::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      if (folder) removeTreeAt(fd, n, shown + "/" + n);
      else if (::unlinkat(fd, n.c_str(), 0) != 0 && errno != ENOENT)
        throw std::runtime_error("cannot remove " + shown + "/" + n + ": " + std::strerror(errno));
    }
  } catch (...) {
    ::closedir(d);
    // closedir also closes fd, so the descriptor is released on both paths.
    throw;
  }
  ::closedir(d);
  // The folder itself goes last, once it is empty.
  if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
    throw std::runtime_error("cannot remove " + shown + ": " + std::strerror(errno));
}

std::optional<std::string> readSmallFile(const std::string& path, long long limit) {
  // AT_FDCWD resolves a relative path against the current folder.
  return readSmallFileAt(AT_FDCWD, path.c_str(), path, limit);
}

namespace {

// nullopt means there is no status file; a read error, unparsable text, an unknown state or a
// recorded Orphaned each give a Lost status with a note.
std::optional<RunStatus> parseRunStatus(const std::function<std::optional<std::string>()>& read, const std::string& path) {
  RunStatus s;
  std::optional<std::string> text;
  try {
    text = read();
  } catch (const std::exception& e) {
    s.state = RunState::Lost;
    s.note = std::string("unreadable status file ") + e.what();
    return s;
  }
  if (!text) return std::nullopt;
  json j = parseJsonOrDiscarded(*text);
  auto state = j.is_object() && j.contains("state") && j["state"].is_string()
                   ? stateFromName(j["state"].get<std::string>())
                   : std::nullopt;
  // Orphaned is never taken from disk as it stands.
  if (!state || *state == RunState::Orphaned) {
    s.state = RunState::Lost;
    s.note = "unreadable status file " + path;
    return s;
  }
  s.state = *state;
  // Fields that are missing or of the wrong JSON type keep RunStatus's defaults instead of failing
  // the whole file.
  auto str = [&](const char* key, std::string& out) {
    if (j.contains(key) && j[key].is_string()) out = j[key].get<std::string>();
  };
  auto integer = [&](const char* key) -> std::optional<long long> {
    if (j.contains(key) && j[key].is_number_integer()) return j[key].get<long long>();
    return std::nullopt;
  };
  auto real = [&](const char* key, double& out) {
    if (j.contains(key) && j[key].is_number()) out = j[key].get<double>();
  };
  if (auto v = integer("exit_code")) s.exitCode = static_cast<int>(*v);
  if (auto v = integer("signal")) s.signal = static_cast<int>(*v);
  str("started", s.started);
  str("ended", s.ended);
  real("seconds", s.seconds);
  str("host", s.host);
  if (auto v = integer("pid")) s.pid = *v;
  // pid_start is accepted only as an unsigned integer.
  if (j.contains("pid_start") && j["pid_start"].is_number_unsigned()) s.pidStart = j["pid_start"].get<unsigned long long>();
  str("boot_id", s.boot);
  str("job", s.job);
  str("task", s.task);
  if (auto v = integer("attempt")) s.attempt = static_cast<int>(*v);
  str("note", s.note);
  if (auto v = integer("peak_memory_kb")) s.peakMemoryKb = *v;
  real("cpu_seconds", s.cpuSeconds);
  return s;
}

// Writes only the fields that are set: negative seconds, memory and CPU time are left out, times
// are rounded to milliseconds (12.34567 becomes 12.346), and pid_start and boot_id appear only
// with a pid.
std::string statusText(const RunStatus& s) {
  json j;
  j["state"] = stateName(s.state);
  if (s.exitCode) j["exit_code"] = *s.exitCode;
  if (s.signal) j["signal"] = *s.signal;
  if (!s.started.empty()) j["started"] = s.started;
  if (!s.ended.empty()) j["ended"] = s.ended;
  if (s.seconds >= 0) j["seconds"] = std::round(s.seconds * 1000) / 1000;
  if (!s.host.empty()) j["host"] = s.host;
  if (s.pid) {
    j["pid"] = s.pid;
    if (s.pidStart) j["pid_start"] = s.pidStart;
    if (!s.boot.empty()) j["boot_id"] = s.boot;
  }
  if (!s.job.empty()) j["job"] = s.job;
  if (!s.task.empty()) j["task"] = s.task;
  if (s.attempt) j["attempt"] = s.attempt;
  if (!s.note.empty()) j["note"] = s.note;
  if (s.peakMemoryKb >= 0) j["peak_memory_kb"] = s.peakMemoryKb;
  if (s.cpuSeconds >= 0) j["cpu_seconds"] = std::round(s.cpuSeconds * 1000) / 1000;
  return jsonText(j) + "\n";
}

// A status file changes twice per run: written beside its place and renamed
// over it, so readers see the old or the new whole, but without waiting for
// the disk, which would cost more than a short run. After a power failure a
// status may be older than the run; the run is then run again, not lost.
// The file beside is made new (a link planted under its name is never
// written through), and the rename replaces a name, never a link's target.
void replaceFileQuicklyAt(int dirFd, const char* name, const std::string& shown, const std::string& text) {
  // The process id in the name keeps two processes writing the same status from sharing one
  // temporary file.
  std::string tmp = std::string(name) + "." + std::to_string(::getpid()) + ".tmp";
  ::unlinkat(dirFd, tmp.c_str(), 0);  // left by an earlier process of this pid
  // O_EXCL with O_NOFOLLOW only creates; if anything appeared under the temporary name since the
  // unlink, creation fails instead of writing into it.
  int fd = ::openat(dirFd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) throw SaveError(shown, std::strerror(errno));
  const char* p = text.data();
  std::size_t left = text.size();
  // Writes may be partial, so the loop goes on until every byte is written, retrying interrupted
  // writes.
  while (left) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      ::unlinkat(dirFd, tmp.c_str(), 0);
      throw SaveError(shown, std::strerror(err));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // close is checked because a write error can be reported there; on any failure the temporary
  // file is removed and the old status remains.
  if (::close(fd) != 0 || ::renameat(dirFd, tmp.c_str(), dirFd, name) != 0) {
    int err = errno;
    ::unlinkat(dirFd, tmp.c_str(), 0);
    throw SaveError(shown, std::strerror(err));
  }
}

}  // namespace

void replaceFileQuickly(const std::string& path, const std::string& text) {
  // Splits at the last slash: "a/b/status.json" gives folder "a/b" and name "status.json"; a bare
  // name uses the current folder.
  std::string dir = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
  std::string name = path.substr(dir.empty() ? 0 : dir.size() + 1);
  // The folder is opened without following a link in its last part, and the file is then written
  // relative to that descriptor.
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw SaveError(path, errno == ELOOP || errno == ENOTDIR ? "its folder is a symbolic link" : std::strerror(errno));
  try {
    replaceFileQuicklyAt(fd, name.c_str(), path, text);
  } catch (...) {
    ::close(fd);
    // The descriptor is closed on both paths.
    throw;
  }
  ::close(fd);
}

std::optional<RunStatus> readRunStatus(const std::string& path) {
  return parseRunStatus([&] { return readSmallFile(path, kMaxStatusBytes); }, path);
}

void writeRunStatus(const std::string& path, const RunStatus& s) { replaceFileQuickly(path, statusText(s)); }

// Opens the runs folder, then the run folder inside it, neither through a link, so the descriptor
// held is the folder that was checked.
RunDir RunDir::open(const ExperimentFolder& folder, long long run) {
  std::string runs = folder.root + "/" + runs_folder::kRuns;
  std::string path = folder.runDir(run);
  auto fail = [&](const std::string& which, int err) -> RunFolderError {
    if (err == ENOENT) return RunFolderError("the run folder " + path + " is missing");
    if (err == ELOOP || err == ENOTDIR)
      return RunFolderError(which + " is a symbolic link or not a folder; the runner does not follow it");
    return RunFolderError("cannot open " + which + ": " + std::strerror(err));
  };
  int runsFd = ::open(runs.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (runsFd < 0) throw fail(runs, errno);
  int fd = ::openat(runsFd, folder.runName(run).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // errno is saved before close, which may change it.
  int err = errno;
  ::close(runsFd);
  if (fd < 0) throw fail(path, err);
  return RunDir(fd, path);
}

// The moved-from object gets -1, so only one destructor closes the descriptor.
RunDir::RunDir(RunDir&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }

// Swapping hands this object's old descriptor to o, whose destructor then closes it.
RunDir& RunDir::operator=(RunDir&& o) noexcept {
  std::swap(fd_, o.fd_);
  std::swap(path_, o.path_);
  return *this;
}

RunDir::~RunDir() {
  if (fd_ >= 0) ::close(fd_);
}

// Returns a writable descriptor, owned by the caller, for a plain file with a single name,
// emptied.
int RunDir::openOutput(const char* name) const {
  std::string shown = file(name);
  // No O_TRUNC: the file is emptied only after the checks below, so a FIFO, a device or a
  // hard-linked file is never truncated; O_NONBLOCK keeps opening a FIFO from hanging.
  int fd = ::openat(fd_, name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == ELOOP) throw RunFolderError(shown + " is a symbolic link the runner did not make; not followed");
    throw RunFolderError("cannot open " + shown + ": " + std::strerror(errno));
  }
  struct stat st {};
  std::string problem;
  if (::fstat(fd, &st) != 0) problem = "cannot open " + shown + ": " + std::strerror(errno);
  else if (!S_ISREG(st.st_mode)) problem = shown + " is not a plain file; not written";
  else if (st.st_nlink > 1) problem = shown + " has other names (a hard link the runner did not make); not written";
  else if (::ftruncate(fd, 0) != 0) problem = "cannot empty " + shown + ": " + std::strerror(errno);
  if (problem.empty()) {
    // Blocking writes are restored once the file is known to be plain.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
  }
  ::close(fd);
  throw RunFolderError(problem);
}

std::optional<RunStatus> RunDir::readStatus() const {
  std::string shown = file(runs_folder::kStatus);
  // Status is read and written relative to the held descriptor, so it follows the opened folder
  // even if its path is renamed later.
  return parseRunStatus([&] { return readSmallFileAt(fd_, runs_folder::kStatus, shown, kMaxStatusBytes); }, shown);
}

void RunDir::writeStatus(const RunStatus& s) const {
  replaceFileQuicklyAt(fd_, runs_folder::kStatus, file(runs_folder::kStatus), statusText(s));
}

// UTC time in ISO 8601 form with milliseconds and a Z suffix; seconds and milliseconds come from
// the same clock reading.
std::string utcNow() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  // gmtime_r fills the local tm rather than shared static storage.
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

// Seconds since the epoch on the system clock, with fractions; differences give durations, though
// the clock can be reset.
double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string hostName() {
  // The node name Slurm sets takes precedence when present and not empty.
  if (const char* node = std::getenv("SLURMD_NODENAME"); node && *node) return node;
  char buf[256] = {};
  // The buffer is zeroed and gethostname gets one byte less than its size, so the name stays
  // terminated even when cut; a failing call gives "unknown".
  if (::gethostname(buf, sizeof buf - 1) != 0) return "unknown";
  return buf;
}

}  // namespace pellumar
