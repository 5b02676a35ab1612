#include "experiment/runner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "experiment/experiment_status.h"
#include "experiment/folder_lock.h"
#include "experiment/json_text.h"
#include "experiment/measures_file.h"
#include "experiment/process.h"
#include "experiment/run_outputs.h"

namespace pellumar {

namespace fs = std::filesystem;

struct Runner::Active {
  long long run;
  std::optional<RunDir> dir;
  ChildProcess child;
  RunStatus status;
  double startedAt;
  std::optional<FolderLock> lock;
  std::optional<RunState> stopAs;  // set once we decided to stop it
  double killAt = 0;
  bool killed = false;
  std::optional<ExitInfo> exit;  // the engine has ended; its group may not have
  double endedAt = 0;
};

namespace {

constexpr double kUnkillableSeconds = 10;

bool wantsRun(const std::optional<RunStatus>& s, bool retryFailed) {
  if (!s) return true;
  if (s->state == RunState::Running && s->job.empty() && engineStillRuns(*s)) return false;
  switch (s->state) {
    case RunState::Finished: return false;
    case RunState::Failed:
    case RunState::TimedOut: return retryFailed;
    default: return true;  // planned, queued or running with nobody behind them, interrupted, lost
  }
}

// Top-level names in a run folder that are its inputs. A run.json that
// does not say them is an error: its outputs cannot be told from its inputs.
std::set<std::string> inputNames(const ExperimentFolder& folder, long long run) {
  const auto malformed = [&](const std::string& why) {
    return std::runtime_error("run folder " + folder.runDir(run) + ": " + why + "; nothing in it was moved");
  };
  std::set<std::string> names = {runs_folder::kConf, runs_folder::kSetup, runs_folder::kRunJson, runs_folder::kRunLock};
  std::optional<std::string> text;
  try {
    text = readSmallFile(folder.runFile(run, runs_folder::kRunJson), kMaxStatusBytes);
  } catch (const std::exception& e) {
    throw malformed(std::string("cannot read ") + runs_folder::kRunJson + " (" + e.what() + ")");
  }
  if (!text) throw malformed(std::string("cannot read ") + runs_folder::kRunJson);
  auto j = parseJsonOrDiscarded(*text);
  if (!j.is_object() || !j.contains("inputs") || !j["inputs"].is_object())
    throw malformed(std::string(runs_folder::kRunJson) + " has no \"inputs\" object");
  for (const auto& [name, sha] : j["inputs"].items()) {
    const fs::path p(name);
    if (p.empty() || p.is_absolute())
      throw malformed(std::string(runs_folder::kRunJson) + " names the input \"" + name + "\", which is no file of the run");
    names.insert(p.begin()->string());
  }
  return names;
}

}  // namespace

int setAsideOutputs(const ExperimentFolder& folder, long long run) {
  return setAsideOutputs(folder, run, RunDir::open(folder, run));
}

int setAsideOutputs(const ExperimentFolder& folder, long long run, const RunDir& dir) {
  std::set<std::string> keep = inputNames(folder, run);
  std::vector<std::string> move;
  int listFd = ::dup(dir.fd());
  DIR* d = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
  if (!d) {
    if (listFd >= 0) ::close(listFd);
    throw std::runtime_error("cannot read " + dir.path() + ": " + std::strerror(errno));
  }
  ::rewinddir(d);
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || keep.count(name) || name.rfind(runs_folder::kAttemptPrefix, 0) == 0) continue;
    move.push_back(name);
  }
  ::closedir(d);
  if (move.empty()) return 0;
  // Whatever holds a name already, a link included, is never used.
  int k = 1;
  std::string attempt;
  for (;; ++k) {
    attempt = std::string(runs_folder::kAttemptPrefix) + std::to_string(k);
    if (::mkdirat(dir.fd(), attempt.c_str(), 0777) == 0) break;
    if (errno != EEXIST) throw std::runtime_error("cannot make " + dir.file(attempt) + ": " + std::strerror(errno));
  }
  int to = ::openat(dir.fd(), attempt.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (to < 0) throw std::runtime_error("cannot open " + dir.file(attempt) + ": " + std::strerror(errno));
  for (const auto& name : move) {
    if (::renameat(dir.fd(), name.c_str(), to, name.c_str()) != 0) {
      int err = errno;
      ::close(to);
      throw std::runtime_error("cannot move " + dir.file(name) + " into " + dir.file(attempt) + ": " + std::strerror(err));
    }
  }
  ::close(to);
  return k;
}

namespace {

bool sameFile(const std::string& a, const std::string& b) {
  struct stat x {}, y {};
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

template <class F>
bool waitUntil(F done, double seconds) {
  double end = wallSeconds() + seconds;
  while (!done()) {
    if (wallSeconds() >= end) return false;
    ::usleep(20000);
  }
  return true;
}

}  // namespace

std::vector<OrphanStop> stopOrphanedEngines(const ExperimentFolder& folder, double graceSeconds) {
  std::vector<OrphanStop> result;
  struct Target {
    long long run;
    ProcessIdentity who;
    RunStatus status;
  };
  std::vector<Target> targets;
  for (long long n = 1; n <= folder.runs; ++n) {
    auto s = readRunStatus(folder.runFile(n, runs_folder::kStatus));
    if (!s || s->state != RunState::Running || !s->job.empty() || !engineStillRuns(*s) ||
        lockIsHeld(folder.runFile(n, runs_folder::kRunLock)))
      continue;
    ProcessIdentity who{s->pid, s->pidStart, s->boot};
    struct stat dir {};
    pid_t pid = static_cast<pid_t>(s->pid);
    // A process that merely wears the pid and start written in a file
    // anyone could edit is not signalled: the engine works in its run's folder.
    if (::lstat(folder.runDir(n).c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode) ||
        !sameFile("/proc/" + std::to_string(pid) + "/cwd", folder.runDir(n))) {
      result.push_back({n, s->pid, false, "pid " + std::to_string(s->pid) + " does not work in " + folder.runDir(n) +
                                              ", so it is not this run's engine; nothing was signalled"});
      continue;
    }
    ::kill(::getpgid(pid) == pid ? -pid : pid, SIGTERM);
    targets.push_back({n, who, *s});
  }
  auto allGone = [&] {
    return std::none_of(targets.begin(), targets.end(), [](const Target& t) { return isAlive(t.who); });
  };
  if (!waitUntil(allGone, graceSeconds)) {
    for (const Target& t : targets)
      if (isAlive(t.who)) {
        pid_t pid = static_cast<pid_t>(t.who.pid);
        ::kill(::getpgid(pid) == pid ? -pid : pid, SIGKILL);
      }
    waitUntil(allGone, graceSeconds);
  }
  for (Target& t : targets) {
    bool gone = !isAlive(t.who);
    if (gone) {
      try {
        RunDir dir = RunDir::open(folder, t.run);
        auto lock = FolderLock::tryTakeAt(dir.fd(), runs_folder::kRunLock, dir.file(runs_folder::kRunLock), "");
        if (lock) {
          t.status.state = RunState::Interrupted;
          t.status.ended = utcNow();
          t.status.pid = 0;
          t.status.note = "stopped by experiment cancel after its runner was gone";
          dir.writeStatus(t.status);
        }
      } catch (const std::exception&) {
        // Shown as lost from now on, and run again as such.
      }
    }
    result.push_back({t.run, t.who.pid, gone, gone ? "" : "still running after KILL"});
  }
  std::sort(result.begin(), result.end(), [](const OrphanStop& a, const OrphanStop& b) { return a.run < b.run; });
  return result;
}

Runner::Runner(ExperimentFolder folder, RunnerOptions options)
    : folder_(std::move(folder)), options_(std::move(options)), host_(hostName()) {
  if (options_.jobs < 1) options_.jobs = 1;
  auto check = [&](long long n) {
    if (n < 1 || n > folder_.runs)
      throw std::runtime_error("there is no run " + std::to_string(n) + " (the experiment has runs 1 to " +
                               std::to_string(folder_.runs) + ")");
  };
  if (!options_.rerun.empty()) {
    std::set<long long> seen;
    for (long long n : options_.rerun) {
      check(n);
      if (seen.insert(n).second) selected_.push_back(n);
    }
  } else if (!options_.only.empty()) {
    for (long long n : options_.only) {
      check(n);
      auto s = readRunStatus(folder_.runFile(n, runs_folder::kStatus));
      if (!s || s->state != RunState::Finished) selected_.push_back(n);
    }
  } else {
    for (long long n = 1; n <= folder_.runs; ++n) {
      auto s = readRunStatus(folder_.runFile(n, runs_folder::kStatus));
      if (wantsRun(s, options_.retryFailed)) selected_.push_back(n);
      else if (s && s->state == RunState::Running) ++counts_.leftAlone;
    }
  }
  counts_.selected = static_cast<long long>(selected_.size());
  loadMeasures();
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
}

// The metrics the planned experiment declares.
void Runner::loadMeasures() {
  std::string path = folder_.file(runs_folder::kExperimentToml);
  // As large as an experiment file may be.
  std::optional<std::string> text = readSmallFile(path, 16 << 20);
  if (!text) return;  // nothing declared
  try {
    measures_ = measuresOfExperimentText(*text, path);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string(e.what()) + " (the runs folder's experiment.toml was changed after planning)");
  }
  declarations_ = measuresSha256(measures_);
}

Runner::~Runner() {
  if (!active_.empty()) {
    cancel();
    try {
      while (step(100)) {
      }
    } catch (const std::exception&) {
      // Children still running are signalled below; nothing more to record.
    }
    for (auto& a : active_) a->child.signalGroup(SIGKILL);
  }
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void Runner::cancel() {
  cancel_.store(true);
  char c = 1;
  ssize_t ignored = ::write(wake_[1], &c, 1);
  (void)ignored;
}

void Runner::refuse(long long run, const std::string& why, const RunDir* dir, RunStatus s) {
  s.state = RunState::Failed;
  s.note = why;
  s.ended = utcNow();
  s.seconds = 0;
  s.pid = 0;
  ++counts_.failed;
  // Recorded only in a folder known to be the run's own.
  if (dir) dir->writeStatus(s);
  if (onChange) onChange({run, s});
}

void Runner::launch(long long run) {
  auto a = std::make_unique<Active>();
  a->run = run;
  try {
    a->dir = RunDir::open(folder_, run);
    a->lock = FolderLock::tryTakeAt(a->dir->fd(), runs_folder::kRunLock, a->dir->file(runs_folder::kRunLock), "");
  } catch (const std::exception& e) {
    return refuse(run, e.what(), nullptr, {});
  }
  if (!a->lock) {
    ++counts_.skipped;  // another process runs it
    return;
  }
  const RunDir& dir = *a->dir;
  auto before = dir.readStatus();
  if (before && before->state == RunState::Running && before->job.empty() && engineStillRuns(*before)) {
    ++counts_.leftAlone;  // never a second engine in one folder
    return;
  }
  RunStatus& s = a->status;
  // A queued run's earlier outputs were set aside when it was submitted.
  s.attempt = 1;
  try {
    if (before && before->state == RunState::Queued) {
      s.attempt = before->attempt + 1;
    } else if (before && before->state != RunState::Planned) {
      setAsideOutputs(folder_, run, dir);
      s.attempt = std::max(1, before->attempt) + 1;
    }
  } catch (const std::exception& e) {
    return refuse(run, e.what(), nullptr, s);
  }
  s.state = RunState::Running;
  s.started = utcNow();
  s.host = host_;
  s.job = options_.job;
  s.task = options_.task;
  a->startedAt = wallSeconds();
  ++counts_.started;

  int out = -1, err = -1;
  try {
    out = dir.openOutput(runs_folder::kEngineOut);
    err = dir.openOutput(runs_folder::kEngineErr);
  } catch (const std::exception& e) {
    if (out >= 0) ::close(out);
    return refuse(run, e.what(), &dir, s);
  }
  SpawnRequest req;
  req.argv = {options_.engine};
  req.folder = dir.path();
  req.folderFd = dir.fd();
  req.stdoutFd = out;
  req.stderrFd = err;
  try {
    a->child = launcher_.start(req);
  } catch (const SpawnError& e) {
    ::close(out);
    ::close(err);
    return refuse(run, e.what(), &dir, s);
  }
  ::close(out);
  ::close(err);
  s.pid = a->child.pid();
  if (auto start = processStart(a->child.pid())) s.pidStart = *start;
  s.boot = bootId();
  ++counts_.running;
  // Tracked before anything else can fail, so the run is always stopped or
  // waited for.
  active_.push_back(std::move(a));
  const Active& added = *active_.back();
  added.dir->writeStatus(added.status);
  if (onChange) onChange({run, added.status});
}

void Runner::finish(Active& a) {
  const ExitInfo& e = *a.exit;
  RunStatus& s = a.status;
  if (e.signal) s.signal = e.signal;
  else s.exitCode = e.exitCode;
  // A run stopped from outside (a scheduler signals every process of its
  // job, the engine often first) was stopped, not failed.
  bool stoppedFromOutside = e.signal == SIGTERM || e.signal == SIGINT || e.signal == SIGHUP;
  if (a.stopAs) s.state = *a.stopAs;
  else if (stoppedFromOutside) s.state = options_.stoppedState ? options_.stoppedState() : RunState::Interrupted;
  else s.state = e.exitCode == 0 && !e.signal ? RunState::Finished : RunState::Failed;
  s.ended = utcNow();
  s.seconds = a.endedAt - a.startedAt;
  s.pid = 0;
  s.peakMemoryKb = e.peakMemoryKb;
  s.cpuSeconds = e.cpuSeconds;
  if (!a.child.groupGone()) s.note = "a process of its group did not end after KILL";
  if (s.state == RunState::Finished) {
    std::string problem = recordRunMetrics(folder_.runDir(a.run), measures_, declarations_);
    if (!problem.empty()) s.note = problem;
  }
  --counts_.running;
  switch (s.state) {
    case RunState::Finished: ++counts_.finished; break;
    case RunState::Interrupted: ++counts_.interrupted; break;
    default: ++counts_.failed; break;
  }
  // The status first, then the lock: whoever takes the run next sees it ended.
  try {
    a.dir->writeStatus(s);  // may throw (disk full): the run is accounted for already
  } catch (...) {
    a.lock.reset();
    throw;
  }
  a.lock.reset();
  if (onChange) onChange({a.run, s});
}

void Runner::stopAll() {
  stopping_ = true;
  RunState as = options_.stoppedState ? options_.stoppedState() : RunState::Interrupted;
  double now = wallSeconds();
  for (auto& a : active_) {
    if (a->stopAs || a->exit) continue;  // an engine that ended keeps its own end
    a->stopAs = as;
    a->child.signalGroup(SIGTERM);
    a->killAt = now + options_.graceSeconds;
  }
}

bool Runner::step(int maxWaitMs) {
  if (cancel_.load() && !stopping_) stopAll();
  while (!stopping_ && static_cast<int>(active_.size()) < options_.jobs && next_ < selected_.size())
    launch(selected_[next_++]);
  if (active_.empty()) return !stopping_ && next_ < selected_.size();

  // Wait for a run to end, the next deadline or a cancel. What a finished
  // engine left in its group is looked for every few hundredths of a second.
  double now = wallSeconds();
  double wait = maxWaitMs / 1000.0;
  std::vector<pollfd> fds;
  fds.push_back({wake_[0], POLLIN, 0});
  for (auto& a : active_) {
    if (a->exit) {
      wait = std::min(wait, 0.02);
      continue;
    }
    if (a->child.waitFd() >= 0) fds.push_back({a->child.waitFd(), POLLIN, 0});
    else wait = std::min(wait, 0.01);
    if (a->stopAs && !a->killed) wait = std::min(wait, a->killAt - now);
    if (!a->stopAs && options_.timeoutSeconds > 0) wait = std::min(wait, a->startedAt + options_.timeoutSeconds - now);
  }
  int ms = static_cast<int>(std::max(0.0, wait) * 1000 + 0.999);
  if (::poll(fds.data(), fds.size(), ms) > 0 && (fds[0].revents & POLLIN)) {
    char buf[64];
    while (::read(wake_[0], buf, sizeof buf) > 0) {
    }
  }
  if (cancel_.load() && !stopping_) stopAll();

  now = wallSeconds();
  for (auto it = active_.begin(); it != active_.end();) {
    Active& a = **it;
    if (!a.exit && (a.exit = a.child.exited())) {
      a.endedAt = now;
      // Whatever it started and left behind is stopped as the engine would
      // have been: TERM now, KILL when the grace period is over.
      if (!a.stopAs) {
        a.child.signalGroup(SIGTERM);
        a.killAt = now + options_.graceSeconds;
      }
    }
    if (a.exit) {
      // A process that KILL cannot end (stuck in the kernel) is not waited
      // for forever; the run's note says so.
      if (a.child.groupGone() || (a.killed && now >= a.killAt + kUnkillableSeconds)) {
        std::unique_ptr<Active> done = std::move(*it);
        it = active_.erase(it);
        finish(*done);
        continue;
      }
      if (!a.killed && now >= a.killAt) {
        a.child.signalGroup(SIGKILL);
        a.killed = true;
      }
      ++it;
      continue;
    }
    if (!a.stopAs && options_.timeoutSeconds > 0 && now - a.startedAt >= options_.timeoutSeconds) {
      a.stopAs = RunState::TimedOut;
      a.child.signalGroup(SIGTERM);
      a.killAt = now + options_.graceSeconds;
    } else if (a.stopAs && !a.killed && now >= a.killAt) {
      a.child.signalGroup(SIGKILL);
      a.killed = true;
    }
    ++it;
  }
  return !active_.empty() || (!stopping_ && next_ < selected_.size());
}

void Runner::runToEnd() {
  while (step(1000)) {
  }
}

}  // namespace pellumar
