// pellumar-cli experiment plan | extend | run | submit | task | status | verify | cancel | forget-cluster | collect
// (analyse: cli_analyse.cpp; calibrate: cli_calibrate.cpp)
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "app/cli_commands.h"
#include "experiment/collect.h"
#include "experiment/csv.h"
#include "experiment/engine_record.h"
#include "experiment/experiment_file.h"
#include "experiment/experiment_status.h"
#include "experiment/folder_lock.h"
#include "experiment/plan.h"
#include "experiment/process.h"
#include "experiment/runner.h"
#include "experiment/slurm.h"

namespace pellumar::cli {
namespace {


// The runner that a signal should cancel. It is set only while a StopSignals exists and is null
// otherwise.
Runner* gRunner = nullptr;
// C linkage so it can serve as a sigaction handler. Its only action is cancel() on the runner.
extern "C" void stopRunner(int) {
  if (gRunner) gRunner->cancel();
}

// Ctrl-C, SIGTERM and a closed terminal stop the runs cleanly instead of
// killing this process and leaving them behind; a closed output pipe only
// silences it.
struct StopSignals {
  static constexpr int kStop[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction old[3] {}, oldPipe {};
  explicit StopSignals(Runner& r) {
    gRunner = &r;
    struct sigaction sa {};
    sa.sa_handler = stopRunner;
    // The mask is empty and sa_flags is zero, so SA_RESTART is not set.
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 3; ++i) sigaction(kStop[i], &sa, &old[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &oldPipe);
  }
  // The old actions are restored before gRunner is cleared, so no handler can reach a runner that
  // has been destroyed.
  ~StopSignals() {
    for (int i = 0; i < 3; ++i) sigaction(kStop[i], &old[i], nullptr);
    sigaction(SIGPIPE, &oldPipe, nullptr);
    gRunner = nullptr;
  }
};

// Under a minute the time keeps one decimal ("42.5 s"); under an hour it shows minutes and seconds
// (125 gives "2m05s"); above that it shows hours and minutes and drops the seconds (3725 gives
// "1h02m").
std::string duration(double s) {
  char buf[32];
  if (s < 60) std::snprintf(buf, sizeof buf, "%.1f s", s);
  else if (s < 3600) std::snprintf(buf, sizeof buf, "%dm%02ds", static_cast<int>(s) / 60, static_cast<int>(s) % 60);
  else std::snprintf(buf, sizeof buf, "%dh%02dm", static_cast<int>(s) / 3600, static_cast<int>(s) / 60 % 60);
  return buf;
}

// A signal takes precedence over an exit code, and the note is used only when there is neither.
std::string exitText(const RunStatus& s) {
  if (s.signal) return "signal " + std::to_string(*s.signal);
  if (s.exitCode) return "exit code " + std::to_string(*s.exitCode);
  return s.note;
}

// Prints the error and returns nullopt when the folder cannot be opened, so callers only need to
// return kUnusable.
std::optional<ExperimentFolder> openFolder(const std::string& outdir, bool countRunFolders = true) {
  try {
    return openExperimentFolder(outdir, countRunFolders);
  } catch (const std::exception& e) {
    error(e.what());
    return std::nullopt;
  }
}

// The folder's lock, or nullopt after saying who holds it or why it
// cannot be taken.
std::optional<FolderLock> takeFolderLock(const ExperimentFolder& folder, const std::string& what) {
  std::string holder;
  try {
    // tryTake returns no lock when another process holds it, and fills holder with the holder's
    // description.
    auto lock = FolderLock::tryTake(folder.file(runs_folder::kLock), what, &holder);
    // Reached without an exception, so the lock is taken by someone else rather than broken.
    if (!lock) error(folder.root + " is already being run or submitted by " + holder);
    return lock;
  } catch (const std::exception& e) {
    error(e.what());
    return std::nullopt;
  }
}

// ---- plan

std::atomic<bool> gStopPlanning{false};
// Atomic so that the handler only stores a flag, which writePlan and extendExperiment poll between
// runs.
extern "C" void stopPlanning(int) { gStopPlanning.store(true); }

// INT, TERM and HUP stop a plan between two runs, and the folder it was
// building is removed, instead of ending the process with it half built.
struct PlanSignals {
  static constexpr int kStop[] = {SIGINT, SIGTERM, SIGHUP};
  // Unlike the runner handlers, these leave SIGPIPE alone.
  struct sigaction old[3] {};
  PlanSignals() {
    struct sigaction sa {};
    sa.sa_handler = stopPlanning;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 3; ++i) sigaction(kStop[i], &sa, &old[i]);
  }
  ~PlanSignals() {
    for (int i = 0; i < 3; ++i) sigaction(kStop[i], &old[i], nullptr);
  }
};

int plan(const std::string& experiment, const std::string& outdir, const PlanOptions& options) {
  try {
    Plan p = makePlan(experiment, options);
    std::vector<std::string> cleaned;
    {
      PlanSignals signals;
      cleaned = writePlan(p, outdir, {}, &gStopPlanning);
    }
    for (const auto& c : cleaned) std::cout << "  note: " << printable(c) << '\n';
    std::cout << printable(p.experiment.name) << ": " << p.points.size() << " point(s) x " << p.experiment.replicates
              << " replicate(s) = " << p.runCount() << " run(s), planned in " << printable(outdir) << '\n';
    for (const auto& n : p.notes) std::cout << "  note: " << printable(n) << '\n';
    for (const auto& w : p.warnings) std::cout << "  warning: " << printable(w) << '\n';
    return kOk;
  } catch (const PlanInterrupted& e) {
    error(outdir + ": " + e.what());
    return kInterrupted;
  } catch (const std::exception& e) {
    error(e.what());
    return kUnusable;
  }
}

// ---- run and task

// Progress: one line redrawn on a terminal, plain lines otherwise.
class Progress {
 public:
  // tty_ chooses between one redrawn status line and plain lines; start_ is the wall time the run
  // rate is measured from.
  Progress(const ExperimentFolder& f, const Runner& r) : folder_(f), runner_(r), tty_(::isatty(STDOUT_FILENO)), start_(wallSeconds()) {}

  // Builds one line per run event. On a terminal, starts and finishes print nothing, because the
  // status counters already show them. Failures, timeouts and interruptions always print a line.
  void event(const RunEvent& e) {
    const RunStatus& s = e.status;
    std::string name = "run " + folder_.runName(e.run);
    std::string line;
    switch (s.state) {
      case RunState::Running:
        if (!tty_) line = name + " started";
        break;
      case RunState::Finished:
        if (!tty_) line = name + " finished in " + duration(s.seconds);
        break;
      case RunState::Failed: {
        line = name + " failed (" + printable(exitText(s)) + ")";
        std::string err = lastErrorLine(folder_, e.run);
        if (!err.empty()) line += ": " + printable(err);
        break;
      }
      case RunState::TimedOut: line = name + " timed out after " + duration(s.seconds); break;
      case RunState::Interrupted: line = name + " interrupted"; break;
      default: break;
    }
    // The status line is blanked before the message and drawn again after it, so it stays the last
    // line on the screen.
    if (!line.empty()) {
      clear();
      std::cout << line << '\n';
    }
    redraw();
  }

  void redraw() {
    if (!tty_) return;
    const RunnerCounts& c = runner_.counts();
    // Ended runs are finished, failed and interrupted. With 100 selected and 40 ended after 8
    // minutes, the rate is 5.0 runs/min and the time left is 60 / 5 * 60 = 720 s, shown as
    // "12m00s".
    long long ended = c.finished + c.failed + c.interrupted;
    double minutes = (wallSeconds() - start_) / 60;
    double rate = minutes > 0 ? ended / minutes : 0;
    std::ostringstream o;
    o << "[" << ended << "/" << c.selected << "] done " << c.finished << ", failed " << c.failed << ", running "
      << c.running;
    if (rate > 0) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.1f", rate);
      o << " | " << buf << " runs/min | " << duration((c.selected - ended) / rate * 60) << " left";
    }
    std::string text = o.str();
    // Pads with spaces up to the previous width, so a shorter line overwrites what the longer one
    // left behind.
    std::cout << '\r' << text << std::string(width_ > text.size() ? width_ - text.size() : 0, ' ') << std::flush;
    width_ = text.size();
  }

  void clear() {
    if (!tty_ || !width_) return;
    std::cout << '\r' << std::string(width_, ' ') << '\r';
    width_ = 0;
  }

 private:
  // Held by reference, so a Progress must not outlive the folder or the runner it reports on.
  const ExperimentFolder& folder_;
  const Runner& runner_;
  bool tty_;
  double start_;
  // Width of the status line last drawn; 0 when none is on screen, which makes clear() do nothing.
  std::size_t width_ = 0;
};

// Refuses to run here, or submit again, what SLURM still has queued or
// running. A job still finishing after all its runs ended does not count.
bool slurmIsIdle(const ExperimentFolder& folder) {
  // Job ids of runs that have a job and are recorded as queued or running. The set sorts them and
  // removes duplicates.
  auto clusterJobs = [](const ExperimentStatus& st) {
    std::set<std::string> jobs;
    for (const RunStatus& s : st.runs)
      if (!s.job.empty() && (s.state == RunState::Queued || s.state == RunState::Running)) jobs.insert(s.job);
    return jobs;
  };
  // The scheduler is asked only about runs recorded as on the cluster.
  if (clusterJobs(readExperimentStatus(folder, false)).empty()) return true;
  // A second read that asks the scheduler. Jobs that have ended since they were recorded drop out
  // here, so an empty set now also means idle.
  ExperimentStatus st = readExperimentStatus(folder);
  std::set<std::string> jobs = clusterJobs(st);
  if (jobs.empty()) return true;
  // An unreachable scheduler is not taken as idle; the run is refused, and the message points to
  // forget-cluster.
  if (!st.scheduler.reachable) {
    error("runs of " + folder.root + " were submitted to SLURM and the scheduler cannot be asked about them (" +
          st.scheduler.problem + "); if the cluster is gone for good, take them back with: pellumar-cli experiment "
          "forget-cluster " + folder.root);
    return false;
  }
  std::string ids;
  for (const auto& id : jobs) ids += (ids.empty() ? "" : ", ") + id;
  error("SLURM still has jobs of " + folder.root + " queued or running (" + ids +
        "); wait for them or stop them with: pellumar-cli experiment cancel " + folder.root);
  return false;
}

// Filled by CLI11. timeout stays 0 when --timeout is not given; when it is given, it must be a
// finite number above 0.
struct RunRequest {
  int jobs = 0;
  std::string engine;
  bool retryFailed = false;
  std::string rerun;
  double timeout = 0;
};

// Parses --rerun. Empty text gives an empty list. "3,7" with 10 runs gives {3, 7}. An empty item
// or a non-digit (",,", "-1", " 3") is refused; 0, 11, or a number too large for long long gives
// "no run". Duplicates are kept.
std::vector<long long> runList(const std::string& text, long long runs) {
  std::vector<long long> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos)
      throw std::runtime_error("--rerun takes run numbers separated by commas, not \"" + text + "\"");
    long long n = 0;
    auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), n);
    if (ec != std::errc() || end != item.data() + item.size() || n < 1 || n > runs)
      throw std::runtime_error("--rerun: there is no run " + item + " (the experiment has runs 1 to " + std::to_string(runs) + ")");
    out.push_back(n);
  }
  return out;
}

// Order matters: open, take the lock, check that SLURM is idle, settle the engine, parse --rerun,
// build the runner. The lock is held until return, so no other run or submit can start on the
// folder in the meantime.
int run(const std::string& outdir, const RunRequest& req) {
  auto folder = openFolder(outdir);
  if (!folder) return kUnusable;
  std::optional<FolderLock> lock = takeFolderLock(*folder, "pellumar-cli experiment run");
  if (!lock) return kUnusable;
  if (!slurmIsIdle(*folder)) return kUnusable;
  RunnerOptions o;
  try {
    o.engine = settleEngine(*folder, req.engine).path;
    o.rerun = runList(req.rerun, folder->runs);
  } catch (const std::exception& e) {
    error(e.what());
    return kUnusable;
  }
  o.jobs = req.jobs > 0 ? req.jobs : std::max(1u, std::thread::hardware_concurrency());
  o.retryFailed = req.retryFailed;
  o.timeoutSeconds = req.timeout;
  std::optional<Runner> runner;
  try {
    // Built in an optional so that a constructor that throws can be caught here, and so that the
    // runner can be destroyed early on error.
    runner.emplace(*folder, o);
  } catch (const std::exception& e) {
    error(e.what());
    return kUnusable;
  }
  // When nothing was selected, the current counts are printed, and the exit is 0 only when every
  // run has finished.
  if (runner->selected().empty()) {
    ExperimentStatus st = readExperimentStatus(*folder, false);
    std::cout << "nothing to run: " << st.count(RunState::Finished) << " of " << folder->runs << " run(s) finished";
    long long failed = st.count(RunState::Failed) + st.count(RunState::TimedOut);
    if (failed) std::cout << ", " << failed << " failed or timed out (run them again with --retry-failed)";
    std::cout << '\n';
    return st.allFinished() ? kOk : kWarnings;
  }
  std::cout << "running " << runner->selected().size() << " run(s) of " << printable(folder->name) << ", " << o.jobs
            << " at once, with " << printable(o.engine) << '\n';
  Progress progress(*folder, *runner);
  // Captures progress by reference; both live until this function returns.
  runner->onChange = [&](const RunEvent& e) { progress.event(e); };
  bool broken = false;
  {
    StopSignals signals(*runner);
    try {
      while (runner->step(500)) progress.redraw();
    } catch (const std::exception& e) {
      progress.clear();
      error(e.what());
      broken = true;
    }
  }
  if (broken) {
    runner.reset();  // stops and waits for what still runs
    return kUnusable;
  }
  progress.clear();
  const RunnerCounts& c = runner->counts();
  std::cout << "finished " << c.finished << ", failed " << c.failed << ", interrupted " << c.interrupted;
  if (c.skipped) std::cout << ", " << c.skipped << " skipped (run by another process)";
  if (c.leftAlone)
    std::cout << ", " << c.leftAlone << " left alone (the engine an earlier runner started still runs; "
              << "see status, stop it with cancel)";
  std::cout << '\n';
  // A cancel gives 130 even when every selected run ended.
  if (runner->cancelRequested()) return kInterrupted;
  return readExperimentStatus(*folder, false).allFinished() ? kOk : kWarnings;
}

// The command a SLURM array task calls. It runs the runs that list, index and perTask pick, one
// after another. There is no folder lock and no idle check, so several tasks can work on one
// folder at the same time.
int task(const std::string& outdir, long long index, const std::string& list, long long perTask) {
  auto folder = openFolder(outdir);
  if (!folder) return kUnusable;
  RunnerOptions o;
  SubmissionLimits limits;
  try {
    o.only = runsOfTask(*folder, list, index, perTask);
    o.engine = settleEngine(*folder, recordedEngine(*folder).path).path;
    limits = submissionLimits(*folder, list);
  } catch (const std::exception& e) {
    error(e.what());
    return kUnusable;
  }
  // Runs in turn, each within its share of the task's time, so that one
  // that hangs leaves the others theirs.
  if (o.only.size() > 1) o.timeoutSeconds = limits.perRun;
  auto env = [](const char* name) -> std::string {
    const char* v = std::getenv(name);
    return v ? v : "";
  };
  // The array job id is preferred, then the plain job id; both are empty outside SLURM.
  o.job = env("SLURM_ARRAY_JOB_ID").empty() ? env("SLURM_JOB_ID") : env("SLURM_ARRAY_JOB_ID");
  o.task = env("SLURM_ARRAY_TASK_ID");
  double started = wallSeconds();
  // The scheduler sends TERM both at the time limit and on scancel: a
  // cancel leaves a mark; otherwise the time spent tells.
  o.stoppedState = [&] {
    if (submissionCancelled(*folder, list)) return RunState::Interrupted;
    double limit = limits.perTask;
    // When no limit is recorded, the job's time limit is read from squeue's %l column. If that
    // fails, limit stays 0 and the run counts as interrupted.
    if (limit <= 0 && !o.job.empty()) {
      try {
        Captured c = runCaptured({"squeue", "--noheader", "--jobs=" + env("SLURM_JOB_ID"), "--format=%l"}, 5);
        std::string text = c.out.substr(0, c.out.find('\n'));
        if (auto d = slurmDuration(text)) limit = *d;
      } catch (const std::exception&) {
      }
    }
    // Allows one second of slack: with a limit of 3600, a stop after 3599.5 s counts as timed out,
    // and a stop after 1800 s counts as interrupted.
    return limit > 0 && wallSeconds() - started >= limit - 1 ? RunState::TimedOut : RunState::Interrupted;
  };
  std::string names;
  for (long long n : o.only) names += (names.empty() ? "" : ", ") + folder->runName(n);
  std::optional<Runner> runner;
  try {
    runner.emplace(*folder, o);
  } catch (const std::exception& e) {
    error(e.what());
    return kUnusable;
  }
  // An empty selection means every run of the task has already finished, which is success.
  if (runner->selected().empty()) {
    std::cout << "run(s) " << names << " finished already\n";
    return kOk;
  }
  {
    // TERM from the scheduler reaches the runner's cancel() only while this scope is open.
    StopSignals signals(*runner);
    runner->runToEnd();
  }
  const RunnerCounts& c = runner->counts();
  if (c.skipped) std::cout << c.skipped << " of run(s) " << names << " being run by another process\n";
  // Interrupted runs give 130, failed runs give 1, and runs skipped because another process had
  // them give 0.
  if (c.interrupted) return kInterrupted;
  return c.failed ? kWarnings : kOk;
}

// ---- submit and cancel

int submit(const std::string& outdir, SubmitOptions o, const std::string& engine) {
  auto folder = openFolder(outdir);
  if (!folder) return kUnusable;
  std::optional<FolderLock> lock = takeFolderLock(*folder, "pellumar-cli experiment submit");
  if (!lock) return kUnusable;
  try {
    if (!slurmIsIdle(*folder)) return kUnusable;
    o.engine = settleEngine(*folder, engine).path;
    // Records this executable's path in the submission; the task command is what the array tasks
    // call.
    o.cli = selfPath();
    SubmitResult r = submitToSlurm(*folder, o);
    // Zero runs submitted means every run is already finished or failed; this still exits 0.
    if (r.runs == 0) {
      std::cout << "nothing to submit: every run has finished (or failed: submit again with --retry-failed)\n";
      return kOk;
    }
    std::cout << "submitted " << r.runs << " run(s) as job";
    if (r.jobs.size() > 1) std::cout << "s";
    for (const auto& j : r.jobs) std::cout << " " << printable(j);
    std::cout << " (batch script " << printable(r.script) << ")\n";
    return kOk;
  } catch (const std::exception& e) {
    error(e.what());
    return kUnusable;
  }
}

// Tries three things in order: SLURM jobs; if none were cancelled, a runner on this machine that
// holds the lock; otherwise engines whose runner is gone.
int cancel(const std::string& outdir) {
  auto folder = openFolder(outdir);
  if (!folder) return kUnusable;
  try {
    std::vector<std::string> jobs = cancelSlurmJobs(*folder);
    // Once any job was cancelled, the local runner is not looked at.
    if (!jobs.empty()) {
      std::cout << "cancelled SLURM job(s)";
      for (const auto& j : jobs) std::cout << " " << printable(j);
      std::cout << '\n';
      return kOk;
    }
  } catch (const std::exception& e) {
    error(e.what());
    return kUnusable;
  }
  // A runner on this machine is asked to stop as Ctrl-C would, once the
  // lock itself shows that the process its file names holds it.
  std::string lockPath = folder->file(runs_folder::kLock);
  if (lockIsHeld(lockPath)) {
    auto holder = lockHolderOf(lockPath);
    if (!holder) {
      error(lockPath + " is held, but does not say by which process; nothing was signalled");
      return kUnusable;
    }
    // checkHolder returns an empty text when the recorded holder checks out; otherwise it returns
    // why no signal is sent.
    if (std::string why = checkHolder(lockPath, *holder); !why.empty()) {
      error(lockPath + " is held, but " + why + "; nothing was signalled");
      return kUnusable;
    }
    // A run command holding the lock turns SIGTERM into Runner::cancel through StopSignals, as it
    // does for Ctrl-C.
    if (::kill(static_cast<pid_t>(holder->who.pid), SIGTERM) != 0) {
      error("cannot signal the runner (pid " + std::to_string(holder->who.pid) + "): " + std::strerror(errno));
      return kUnusable;
    }
    std::cout << "asked the runner (pid " << holder->who.pid << ") to stop\n";
    return kOk;
  }
  // Engines whose runner is gone.
  bool refused = false, any = false;
  // Each orphaned engine is either stopped or refused with a reason; a single refusal makes the
  // exit 2.
  for (const OrphanStop& o : stopOrphanedEngines(*folder)) {
    any = true;
    if (o.stopped) {
      std::cout << "stopped the engine of run " << folder->runName(o.run) << " (pid " << o.pid
                << "), whose runner was gone; the run is interrupted\n";
    } else {
      refused = true;
      error("run " + folder->runName(o.run) + ": " + o.why);
    }
  }
  if (!any) std::cout << "nothing to cancel\n";
  return refused ? kUnusable : kOk;
}

int extend(const std::string& outdir, int replicates) {
  auto folder = openFolder(outdir, false);  // extend repairs what an earlier one left
  if (!folder) return kUnusable;
  std::optional<FolderLock> lock = takeFolderLock(*folder, "pellumar-cli experiment extend");
  if (!lock) return kUnusable;
  try {
    Extension e;
    {
      PlanSignals signals;
      // Shares the stop flag and the PlanSignals handlers with plan, so INT, TERM or HUP also ends
      // an extension between two runs.
      e = extendExperiment(outdir, replicates, &gStopPlanning);
    }
    for (const auto& n : e.notes) std::cout << "  note: " << printable(n) << '\n';
    // Runs are numbered from 1, so lastRun is also the total number of runs after the extension.
    std::cout << printable(folder->name) << ": " << replicates << " replicate(s) of " << folder->points
              << " point(s); added runs " << folder->runName(e.firstRun) << " to " << folder->runName(e.lastRun)
              << " (" << e.lastRun << " run(s) in all)\n";
    return kOk;
  } catch (const PlanInterrupted&) {
    error(outdir + ": interrupted; nothing was extended");
    return kInterrupted;
  } catch (const std::exception& e) {
    error(e.what());
    return kUnusable;
  }
}

int forget(const std::string& outdir) {
  auto folder = openFolder(outdir);
  if (!folder) return kUnusable;
  std::optional<FolderLock> lock = takeFolderLock(*folder, "pellumar-cli experiment forget-cluster");
  if (!lock) return kUnusable;
  try {
    // Runs only while the lock is held, so no run or submit on this machine works on the folder at
    // the same time.
    Forgotten f = forgetCluster(*folder);
    std::cout << "the scheduler is no longer asked about the runs of " << printable(folder->root) << "; " << f.runs
              << " run(s) recorded as queued or running there are now lost, and run or submit start them again\n";
    if (!f.jobs.empty()) {
      std::cout << "if the cluster still runs job(s)";
      for (const auto& j : f.jobs) std::cout << " " << printable(j);
      std::cout << ", they write into these run folders beside any new run: cancel them there (scancel) first\n";
    }
    return kOk;
  } catch (const std::exception& e) {
    error(e.what());
    return kUnusable;
  }
}

// ---- status and verify

// Finished runs that lack a metric, grouped by why.
void showShortfall(const ExperimentFolder& folder, const ExperimentStatus& st) {
  // Failing to read the measures is shown as a note and does not change the exit code of status.
  Measures measures;
  try {
    measures = folderMeasures(folder);
  } catch (const std::exception& e) {
    std::cout << "  (metrics not counted: " << printable(e.what()) << ")\n";
    return;
  }
  MetricShortfall shortfall = metricShortfall(folder, st.runs, measures);
  if (shortfall.runs == 0) return;
  std::cout << "finished runs lacking a metric: " << shortfall.runs << "\n";
  for (const ShortfallGroup& g : shortfall.groups) {
    const MissingInfo* info = missingInfo(g.why);
    // A reason with no entry in missingInfo is labelled "?".
    std::cout << "  " << g.runs << " run(s): " << (info ? info->label : "?") << " (" << printable(g.example) << ")\n";
  }
}

// The columns status --csv adds to runs.csv.
constexpr const char* kStatusColumns[] = {"state", "exit_code", "duration", "host", "job", "peak_memory_kb", "cpu_seconds"};

// Returns the seven fields in the order of kStatusColumns. A negative time, CPU time or peak
// memory gives an empty field. exit_code holds the exit code, then the signal, then nothing. job
// is "JOB_TASK", so job 123 task 4 gives "123_4".
std::vector<std::string> statusFields(const RunStatus& s) {
  char seconds[32] = "", cpu[32] = "";
  if (s.seconds >= 0) std::snprintf(seconds, sizeof seconds, "%.3f", s.seconds);
  if (s.cpuSeconds >= 0) std::snprintf(cpu, sizeof cpu, "%.3f", s.cpuSeconds);
  std::string exit = s.exitCode ? std::to_string(*s.exitCode) : s.signal ? "signal " + std::to_string(*s.signal) : "";
  return {std::string(stateName(s.state)), exit, seconds, printable(s.host),
          printable(s.job.empty() ? "" : s.job + "_" + s.task), s.peakMemoryKb >= 0 ? std::to_string(s.peakMemoryKb) : "",
          cpu};
}

int status(const std::string& outdir, bool csv) {
  auto folder = openFolder(outdir);
  if (!folder) return kUnusable;
  ExperimentStatus st = readExperimentStatus(*folder);
  if (csv) {
    // Record by record, each field written again: whatever runs.csv holds,
    // every run is one line, and nothing in it reaches the terminal raw.
    std::ifstream in(folder->file(runs_folder::kRunsCsv), std::ios::binary);
    std::vector<std::string> record;
    // Without the header record there is nothing to extend, so status ends with exit 2.
    if (!in || !readCsvRecord(in, record)) {
      error("cannot read " + folder->file(runs_folder::kRunsCsv));
      return kUnusable;
    }
    // The fields from runs.csv are made printable; the added fields come from statusFields, which
    // already passed host and job through printable.
    auto line = [](std::vector<std::string> fields, const std::vector<std::string>& more) {
      for (auto& f : fields) f = printable(f);
      fields.insert(fields.end(), more.begin(), more.end());
      return csvRecord(fields) + "\n";
    };
    std::string out = line(record, std::vector<std::string>(std::begin(kStatusColumns), std::end(kStatusColumns)));
    // The n-th record after the header is taken to be run n. The loop stops at folder->runs or at
    // the end of the file, so extra records are left out and missing ones end the output early.
    for (long long n = 1; n <= folder->runs && readCsvRecord(in, record); ++n)
      out += line(record, statusFields(st.runs[static_cast<std::size_t>(n - 1)]));
    std::cout << out;
    return st.allFinished() ? kOk : kWarnings;
  }
  std::cout << printable(folder->name) << ": " << folder->runs << " run(s)\n";
  for (const auto& info : kRunStates)
    if (long long n = st.count(info.state)) {
      std::string label(info.name);
      // Labels are padded to 12 columns; a label of 12 characters or more gets one space.
      std::cout << "  " << label << std::string(label.size() < 12 ? 12 - label.size() : 1, ' ') << n << '\n';
    }
  if (st.scheduler.asked && !st.scheduler.reachable)
    std::cout << "  (SLURM not asked: " << printable(st.scheduler.problem) << "; queued and running are as last recorded)\n";
  showShortfall(*folder, st);
  // At most 20 runs are listed; the rest are only counted and reported as "... and N more".
  constexpr int kShown = 20;
  int shown = 0;
  long long more = 0;
  for (long long n = 1; n <= folder->runs; ++n) {
    const RunStatus& s = st.runs[static_cast<std::size_t>(n - 1)];
    // Only failed, timed-out, lost and orphaned runs are listed.
    if (s.state != RunState::Failed && s.state != RunState::TimedOut && s.state != RunState::Lost &&
        s.state != RunState::Orphaned)
      continue;
    if (shown == kShown) {
      ++more;
      continue;
    }
    if (shown++ == 0) std::cout << "runs that did not finish:\n";
    std::cout << "  run " << folder->runName(n) << " " << stateName(s.state);
    std::string why = exitText(s);
    // For lost and orphaned runs the note is shown instead of an exit code.
    if (s.state == RunState::Lost || s.state == RunState::Orphaned) why = s.note;
    if (!why.empty()) std::cout << " (" << printable(why) << ")";
    if (!s.host.empty()) std::cout << " on " << printable(s.host);
    std::string err = lastErrorLine(*folder, n);
    if (!err.empty()) std::cout << ": " << printable(err);
    std::cout << '\n';
  }
  if (more) std::cout << "  ... and " << more << " more (see --csv)\n";
  return st.allFinished() ? kOk : kWarnings;
}

int verify(const std::string& outdir) {
  auto folder = openFolder(outdir);
  if (!folder) return kUnusable;
  std::vector<VerifyProblem> problems = verifyExperiment(*folder);
  for (const auto& p : problems)
    std::cout << "run " << folder->runName(p.run) << ": " << printable(p.file) << " " << p.what << '\n';
  if (problems.empty()) {
    std::cout << "the inputs of all " << folder->runs << " run(s) match their plan\n";
    return kOk;
  }
  std::cout << problems.size() << " problem(s)\n";
  return kWarnings;
}

// ---- collect

// An interrupted collect removes the database it was building.
char gBuilding[4096] = "";
// Removes the partly built database, then ends with 128 + signal: SIGINT (2) gives 130, the same
// as kInterrupted. _exit skips atexit handlers and stream flushing.
extern "C" void abandonCollect(int signal) {
  if (gBuilding[0]) ::unlink(gBuilding);
  ::_exit(128 + signal);
}

struct CollectRequest {
  std::string metrics;
  bool series = false;
  bool recompute = false;
};

int collect(const std::string& outdir, const CollectRequest& req) {
  auto folder = openFolder(outdir);
  if (!folder) return kUnusable;
  CollectOptions o;
  o.moreMetrics = req.metrics;
  o.series = req.series;
  o.recompute = req.recompute;
  o.building = [](const std::string& path) {
    // The path is copied together with its terminating zero, and only when it fits in the buffer.
    if (path.size() < sizeof gBuilding) std::memcpy(gBuilding, path.c_str(), path.size() + 1);
  };
  struct sigaction sa {}, old[3] {};
  sa.sa_handler = abandonCollect;
  sigemptyset(&sa.sa_mask);
  constexpr int kStop[] = {SIGINT, SIGTERM, SIGHUP};
  // The handlers are installed only around collectResults and restored right after it, whether or
  // not it threw.
  for (int i = 0; i < 3; ++i) sigaction(kStop[i], &sa, &old[i]);
  CollectOutcome out;
  int code = kOk;
  try {
    out = collectResults(*folder, o);
  } catch (const std::exception& e) {
    error(e.what());
    code = kUnusable;
  }
  for (int i = 0; i < 3; ++i) sigaction(kStop[i], &old[i], nullptr);
  // Cleared after the old handlers are back, so the path is not used once collecting has ended.
  gBuilding[0] = 0;
  if (code != kOk) return code;

  const Results& r = out.results;
  const long long runs = static_cast<long long>(r.runs.size()), finished = r.finished();
  long long fromOutputs = 0;
  // Counts the runs whose metrics were read from the outputs; the other finished runs took theirs
  // from metrics.json. With 10 finished and 3 from outputs, the line says 7 and 3.
  for (const RunResult& run : r.runs) fromOutputs += run.fromOutputs;
  std::cout << printable(r.name) << ": " << runs << " run(s), " << finished << " finished; " << r.measures.metrics.size()
            << " metric(s)";
  if (!r.measures.metrics.empty())
    std::cout << " (taken from metrics.json for " << finished - fromOutputs << " run(s), from the outputs for " << fromOutputs << ")";
  std::cout << "\nwrote " << folder->file(runs_folder::kResultsCsv) << ", " << folder->file(runs_folder::kSummaryCsv) << " and "
            << folder->file(runs_folder::kResultsDb);
  if (req.series) std::cout << " (" << out.seriesValues << " series value(s))";
  std::cout << '\n';

  // What is missing: runs not finished, then metric values, at most 20 lines.
  const long long missing = r.missingValues();
  // Every run finished and no metric value missing gives exit 0 with no list.
  if (finished == runs && missing == 0) return kOk;
  std::cout << runs - finished << " run(s) not finished, " << missing << " metric value(s) missing:\n";
  constexpr long long kShown = 20;
  long long listed = 0, more = 0;
  // Prints at most 20 lines and counts the rest: 25 problems print 20 lines and "... and 5 more".
  auto line = [&](const std::string& text) {
    if (listed < kShown) {
      std::cout << "  " << printable(text) << '\n';
      ++listed;
    } else {
      ++more;
    }
  };
  // Unfinished runs are listed first, then missing metric values, and both share the one limit of
  // 20.
  for (const RunResult& run : r.runs)
    if (!run.finished()) {
      std::string why = exitText(run.status);
      line("run " + folder->runName(run.run) + " " + std::string(stateName(run.status.state)) + (why.empty() ? "" : " (" + why + ")"));
    }
  for (const RunResult& run : r.runs)
    for (std::size_t m = 0; m < run.metrics.size(); ++m)
      if (run.metrics[m].missing())
        line("run " + folder->runName(run.run) + " " + r.measures.metrics[m].name + ": " + run.metrics[m].reason);
  if (more) std::cout << "  ... and " << more << " more\n";
  return kWarnings;
}

}  // namespace

void registerExperimentCommands(CLI::App& app, int* exitCode) {
  auto* exp = app.add_subcommand("experiment", "Many runs of the engine: sweeps, replicates, samples");
  // Exactly one subcommand must follow "experiment".
  exp->require_subcommand(1);

  auto* planCmd = exp->add_subcommand(
      "plan", "Read EXPERIMENT (TOML) and write one folder per run into OUTDIR (missing or empty): "
              "Pellumar.conf, Pellumar.setup and run.json each, with runs.csv and experiment.toml. "
              "Exit 0, or 2 when the experiment has a mistake (nothing is written then).");
  // Each subcommand's options live in static storage, because its callback reads them after this
  // function has returned.
  static std::string planFile, planOut;
  static PlanOptions planOptions;
  planCmd->add_option("EXPERIMENT", planFile, "Experiment file (.toml)")->required();
  planCmd->add_option("OUTDIR", planOut, "Runs folder to create")->required();
  planCmd->add_flag("--force", planOptions.force, "Plan more than 100,000 runs");
  planCmd->add_flag("--keep-unconverted", planOptions.keepUnconverted,
                    "Plan although values of the base configuration carry no number (they keep their built-in values)");
  planCmd->callback([=] { *exitCode = plan(planFile, planOut, planOptions); });

  auto* runCmd = exp->add_subcommand(
      "run", "Run the planned, interrupted and lost runs of OUTDIR here. Exit 0 when every run has "
             "finished, 1 when some failed or timed out, 2 on bad input, 130 when interrupted.");
  static std::string runOut;
  static RunRequest req;
  runCmd->add_option("OUTDIR", runOut, "Runs folder")->required();
  runCmd->add_option("--jobs", req.jobs, "Runs at once (default: the number of cores)")->check(positiveCount(100000));
  runCmd->add_option("--engine", req.engine, "The engine (default: PELLUMAR_ENGINE, else found as Start finds it)");
  runCmd->add_flag("--retry-failed", req.retryFailed, "Run failed and timed-out runs again too");
  runCmd->add_option("--rerun", req.rerun, "Run these runs again (N[,M...]), keeping earlier outputs in attempt-K/");
  runCmd->add_option("--timeout", req.timeout, "Stop a run after this many seconds (recorded timed-out)")
      ->check(positiveSeconds());
  runCmd->callback([=] { *exitCode = run(runOut, req); });

  auto* submitCmd = exp->add_subcommand(
      "submit", "Submit the unfinished runs of OUTDIR to SLURM as job arrays. Exit 0, or 2.");
  static std::string submitOut, submitEngine;
  static SubmitOptions so;
  submitCmd->add_option("OUTDIR", submitOut, "Runs folder")->required();
  submitCmd->add_option("--partition", so.partition, "SLURM partition");
  submitCmd->add_option("--time", so.time, "Time limit of each run (HH:MM:SS)");
  submitCmd->add_option("--max-parallel", so.maxParallel, "Array tasks at once on the cluster, for the whole submission")
      ->check(positiveCount(1000000));
  submitCmd->add_option("--runs-per-task", so.runsPerTask,
                        "Runs each array task runs in turn, each with its own status and --time (default 1)")
      ->check(positiveCount(1000000));
  submitCmd->add_option("--sbatch-arg", so.sbatchArgs, "One more argument for sbatch (repeatable)")
      ->allow_extra_args(false);
  submitCmd->add_flag("--retry-failed", so.retryFailed, "Submit failed and timed-out runs again too");
  submitCmd->add_option("--engine", submitEngine, "The engine (default: as for run)");
  submitCmd->callback([=] { *exitCode = submit(submitOut, so, submitEngine); });

  auto* taskCmd = exp->add_subcommand("task", "Run one run of OUTDIR: what a SLURM array task calls.");
  static std::string taskOut, taskList;
  static long long taskIndex = 0;
  taskCmd->add_option("OUTDIR", taskOut, "Runs folder")->required();
  // Without --list, INDEX is read as a run number; with --list, it is a line of the list counted
  // from 0.
  taskCmd->add_option("INDEX", taskIndex, "Line of the list (from 0), or the run number without --list")->required();
  taskCmd->add_option("--list", taskList, "Run list of the submission, in OUTDIR/slurm/");
  static long long taskPerTask = 1;
  taskCmd->add_option("--runs-per-task", taskPerTask, "Runs of the list this task runs in turn, from line INDEX x K + 1")
      ->check(positiveCount(1000000));
  taskCmd->callback([=] { *exitCode = task(taskOut, taskIndex, taskList, taskPerTask); });

  auto* statusCmd = exp->add_subcommand(
      "status", "Count the runs of OUTDIR in each state and list those that did not finish. "
                "Exit 0 when every run has finished, 1 otherwise.");
  static std::string statusOut;
  static bool csv = false;
  statusCmd->add_option("OUTDIR", statusOut, "Runs folder")->required();
  statusCmd->add_flag("--csv", csv,
                      "Print runs.csv with state, exit_code, duration, host, job, peak_memory_kb and cpu_seconds added");
  statusCmd->callback([=] { *exitCode = status(statusOut, csv); });

  auto* verifyCmd = exp->add_subcommand(
      "verify", "Check that every run's input files are those planned (SHA-256 in run.json). Exit 0 or 1.");
  static std::string verifyOut;
  verifyCmd->add_option("OUTDIR", verifyOut, "Runs folder")->required();
  verifyCmd->callback([=] { *exitCode = verify(verifyOut); });

  auto* extendCmd = exp->add_subcommand(
      "extend", "Raise the replicate count of OUTDIR: its runs stay as they are, the new runs are numbered "
                "after the last one and reuse each point's inputs. Exit 0, or 2.");
  static std::string extendOut;
  static int extendReplicates = 0;
  extendCmd->add_option("OUTDIR", extendOut, "Runs folder")->required();
  extendCmd->add_option("--replicates", extendReplicates, "The new number of replicates of every point")
      ->required()->check(positiveCount(1000000));
  extendCmd->callback([=] { *exitCode = extend(extendOut, extendReplicates); });

  auto* forgetCmd = exp->add_subcommand(
      "forget-cluster", "Take OUTDIR's runs back from a SLURM cluster that cannot be asked any more: runs recorded "
                        "as queued or running there become lost, and run or submit start them again. Exit 0, or 2.");
  static std::string forgetOut;
  forgetCmd->add_option("OUTDIR", forgetOut, "Runs folder")->required();
  forgetCmd->callback([=] { *exitCode = forget(forgetOut); });

  auto* cancelCmd = exp->add_subcommand(
      "cancel", "Cancel OUTDIR's SLURM jobs (scancel), or stop its runner on this machine.");
  static std::string cancelOut;
  cancelCmd->add_option("OUTDIR", cancelOut, "Runs folder")->required();
  cancelCmd->callback([=] { *exitCode = cancel(cancelOut); });

  auto* collectCmd = exp->add_subcommand(
      "collect", "Gather every finished run of OUTDIR with its metrics into OUTDIR/results.csv (one row per run), "
                 "OUTDIR/summary.csv (per point and metric over the replicates: n, mean, sd, se, 95 % interval, "
                 "min, median, max) and OUTDIR/results.sqlite (tables runs, metrics, summary; series with --series). "
                 "Exit 0 when every run finished with every metric, 1 when some did not (listed), 2 on bad input.");
  static std::string collectOut;
  static CollectRequest cr;
  collectCmd->add_option("OUTDIR", collectOut, "Runs folder")->required();
  collectCmd->add_option("--metrics", cr.metrics,
                         "A file of [[output]] and [metric.NAME] tables added to the experiment's own");
  collectCmd->add_flag("--series", cr.series, "Also store every numeric cell of every declared output (table series)");
  collectCmd->add_flag("--recompute", cr.recompute, "Read the outputs even where metrics.json is current");
  collectCmd->callback([=] { *exitCode = collect(collectOut, cr); });

  // analyse and calibrate are registered on the same experiment command and report through the
  // same exit code pointer.
  registerAnalyseCommand(*exp, exitCode);
  registerCalibrateCommand(*exp, exitCode);
}

}  // namespace pellumar::cli
