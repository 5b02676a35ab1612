#pragma once
// Running the runs of a runs folder here: each in its own folder, at most
// `jobs` at once, each run's state in its status.json. A run whose engine
// exits with 0 gets its metrics (metrics.json) before it is recorded
// finished. Drive it step by
// step (a window's timer) or to the end (a thread or the command line);
// cancel() may be called from any thread or a signal handler.
//
// Engines are started from a thread the runner owns and die with it, so a
// runner killed outright leaves none behind. A run ends when its engine has
// ended and no process of its group is left: what the engine started is
// stopped too (TERM, KILL after the grace period). Everything a run writes
// is opened through its folder's handle, never through a link.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "experiment/process.h"
#include "experiment/run_folder.h"
#include "results/measures.h"

namespace pellumar {

struct RunnerOptions {
  int jobs = 1;
  std::string engine;              // absolute path of the engine
  bool retryFailed = false;        // failed and timed-out runs too
  std::vector<long long> rerun;    // only these, whatever their state; earlier outputs kept aside
  std::vector<long long> only;     // only these, unless finished (a SLURM task)
  double timeoutSeconds = 0;       // per run; 0 for none
  double graceSeconds = 5;         // between TERM and KILL
  std::string job, task;           // SLURM ids written into the status files
  // The state a run stopped by cancel() gets; interrupted unless this says
  // otherwise (a SLURM task told to stop at its time limit is timed-out).
  std::function<RunState()> stoppedState;
};

struct RunEvent {
  long long run;
  RunStatus status;
};

struct RunnerCounts {
  long long selected = 0;  // runs this runner set out to run
  long long started = 0;
  long long running = 0;
  long long finished = 0;
  long long failed = 0;    // failed or timed out
  long long interrupted = 0;
  long long skipped = 0;   // held by another process
  long long leftAlone = 0; // the engine an earlier runner started still runs
};

class Runner {
 public:
  // Reads every run's status and chooses the runs to run (never one whose
  // engine still runs). Throws std::runtime_error for a run number that
  // does not exist.
  Runner(ExperimentFolder folder, RunnerOptions options);
  ~Runner();  // stops runs still going, as cancel() does, and waits for them
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  const std::vector<long long>& selected() const { return selected_; }

  // Called on the runner's thread whenever a run starts or ends, or cannot
  // be started (then failed, with the reason in its note).
  std::function<void(const RunEvent&)> onChange;

  // Starts what may start, waits at most maxWaitMs for a run to end and
  // records what ended. Returns false when nothing is left to do.
  bool step(int maxWaitMs);
  void runToEnd();

  // Stops starting runs and stops the running ones (TERM to each run's
  // process group, KILL after the grace period); they are recorded as
  // interrupted. Safe in a signal handler.
  void cancel();
  bool cancelRequested() const { return cancel_.load(); }

  const RunnerCounts& counts() const { return counts_; }

 private:
  struct Active;
  void launch(long long run);
  void refuse(long long run, const std::string& why, const RunDir* dir, RunStatus s);
  // A run has ended and its group is empty: its state is final.
  void finish(Active& a);
  void stopAll();
  void loadMeasures();

  Launcher launcher_;  // first made, last gone: it outlives every child
  ExperimentFolder folder_;
  RunnerOptions options_;
  std::vector<long long> selected_;
  std::size_t next_ = 0;
  std::vector<std::unique_ptr<Active>> active_;
  RunnerCounts counts_;
  std::atomic<bool> cancel_{false};
  bool stopping_ = false;
  int wake_[2] = {-1, -1};
  std::string host_;
  Measures measures_;         // taken from a run when its engine exits with 0
  std::string declarations_;  // their SHA-256
};

// Engines whose runner is gone (orphaned runs) stopped from outside: each
// is signalled only when it is still the process its status names and works
// in that run's folder; TERM to its group, KILL after the grace period. A
// stopped run is recorded interrupted.
struct OrphanStop {
  long long run;
  long long pid;
  bool stopped;     // signalled and gone
  std::string why;  // when not signalled, in words
};
std::vector<OrphanStop> stopOrphanedEngines(const ExperimentFolder& folder, double graceSeconds = 5);

// Keeps a run's earlier outputs: everything in its folder except its inputs
// moves into the next free attempt-K/. Returns K, or 0 when nothing moved.
// Throws RunFolderError or std::runtime_error saying what failed.
int setAsideOutputs(const ExperimentFolder& folder, long long run);
int setAsideOutputs(const ExperimentFolder& folder, long long run, const RunDir& dir);

}  // namespace pellumar
