#include "experiment/runner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "experiment/folder_lock.h"
#include "experiment/measures_file.h"
#include "experiment/process.h"
#include "experiment/run_outputs.h"

namespace pellumar {

namespace fs = std::filesystem;

struct Runner::Active {
  long long run;
  ChildProcess child;
  RunStatus status;
  double startedAt;
  std::optional<FolderLock> lock;
  std::optional<RunState> stopAs;  // set once we decided to stop it
  double killAt = 0;
  bool killed = false;
};

namespace {

bool wantsRun(const std::optional<RunStatus>& s, bool retryFailed) {
  if (!s) return true;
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
  std::ifstream in(folder.runFile(run, runs_folder::kRunJson), std::ios::binary);
  if (!in) throw malformed(std::string("cannot read ") + runs_folder::kRunJson);
  auto j = nlohmann::json::parse(in, nullptr, false);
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
  fs::path dir = folder.runDir(run);
  std::set<std::string> keep = inputNames(folder, run);
  std::vector<fs::path> move;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    if (keep.count(name) || name.rfind(runs_folder::kAttemptPrefix, 0) == 0) continue;
    move.push_back(e.path());
  }
  if (move.empty()) return 0;
  int k = 1;
  while (fs::exists(dir / (std::string(runs_folder::kAttemptPrefix) + std::to_string(k)))) ++k;
  fs::path attempt = dir / (std::string(runs_folder::kAttemptPrefix) + std::to_string(k));
  fs::create_directory(attempt);
  for (const auto& p : move) {
    fs::rename(p, attempt / p.filename(), ec);
    if (ec) throw std::runtime_error("cannot move " + p.string() + " into " + attempt.string() + ": " + ec.message());
  }
  return k;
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
    for (long long n = 1; n <= folder_.runs; ++n)
      if (wantsRun(readRunStatus(folder_.runFile(n, runs_folder::kStatus)), options_.retryFailed)) selected_.push_back(n);
  }
  counts_.selected = static_cast<long long>(selected_.size());
  loadMeasures();
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
}

// The metrics the planned experiment declares.
void Runner::loadMeasures() {
  std::string path = folder_.file(runs_folder::kExperimentToml);
  std::ifstream in(path, std::ios::binary);
  if (!in) return;  // nothing declared
  std::string text((std::istreambuf_iterator<char>(in)), {});
  try {
    measures_ = measuresOfExperimentText(text, path);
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

void Runner::launch(long long run) {
  auto a = std::make_unique<Active>();
  a->run = run;
  a->lock = FolderLock::tryTake(folder_.runFile(run, runs_folder::kRunLock), "");
  if (!a->lock) {
    ++counts_.skipped;  // another process runs it
    return;
  }
  std::string statusPath = folder_.runFile(run, runs_folder::kStatus);
  auto before = readRunStatus(statusPath);
  RunStatus& s = a->status;
  // A queued run's earlier outputs were set aside when it was submitted.
  s.attempt = 1;
  if (before && before->state == RunState::Queued) {
    s.attempt = before->attempt + 1;
  } else if (before && before->state != RunState::Planned) {
    setAsideOutputs(folder_, run);
    s.attempt = std::max(1, before->attempt) + 1;
  }
  s.state = RunState::Running;
  s.started = utcNow();
  s.host = host_;
  s.job = options_.job;
  s.task = options_.task;
  a->startedAt = wallSeconds();
  ++counts_.started;

  SpawnRequest req;
  req.argv = {options_.engine};
  req.folder = folder_.runDir(run);
  req.stdoutPath = runs_folder::kEngineOut;
  req.stderrPath = runs_folder::kEngineErr;
  try {
    a->child = ChildProcess::start(req);
  } catch (const SpawnError& e) {
    s.state = RunState::Failed;
    s.note = e.what();
    s.ended = utcNow();
    s.seconds = 0;
    ++counts_.failed;
    writeRunStatus(statusPath, s);
    if (onChange) onChange({run, s});
    return;
  }
  s.pid = a->child.pid();
  ++counts_.running;
  // Tracked before anything else can fail, so the run is always stopped or
  // waited for.
  active_.push_back(std::move(a));
  writeRunStatus(statusPath, s);
  if (onChange) onChange({run, s});
}

void Runner::finish(Active& a) {
  ExitInfo e = *a.child.exited();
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
  s.seconds = wallSeconds() - a.startedAt;
  s.pid = 0;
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
  std::string statusPath = folder_.runFile(a.run, runs_folder::kStatus);
  a.lock.reset();
  writeRunStatus(statusPath, s);  // may throw (disk full): the run is accounted for already
  if (onChange) onChange({a.run, s});
}

void Runner::stopAll() {
  stopping_ = true;
  RunState as = options_.stoppedState ? options_.stoppedState() : RunState::Interrupted;
  double now = wallSeconds();
  for (auto& a : active_) {
    if (a->stopAs) continue;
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

  // Wait for a run to end, the next deadline or a cancel.
  double now = wallSeconds();
  double wait = maxWaitMs / 1000.0;
  std::vector<pollfd> fds;
  fds.push_back({wake_[0], POLLIN, 0});
  for (auto& a : active_) {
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
    if (a.child.exited()) {
      std::unique_ptr<Active> done = std::move(*it);
      it = active_.erase(it);
      finish(*done);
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
