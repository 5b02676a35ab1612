#pragma once
// Running a runs folder on a SLURM cluster with the scheduler's own
// commands: sbatch for job arrays whose tasks run `pellumar-cli experiment
// task`, squeue for what is queued or running, scancel to stop. Every
// command is started with an argument vector, never through a shell.
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "experiment/run_folder.h"

namespace pellumar {

struct SlurmError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The longest any scheduler command may take: a scheduler that does not
// answer is reported, never waited for.
inline constexpr double kSchedulerQuerySeconds = 10;
inline constexpr double kSchedulerSubmitSeconds = 60;

struct SubmitOptions {
  std::string partition;
  std::string time;  // of each run: HH:MM:SS or any form sbatch takes
  int maxParallel = 0;  // tasks at once for the whole submission; 0 for no limit
  int runsPerTask = 1;  // runs each array task runs in turn
  std::vector<std::string> sbatchArgs;
  bool retryFailed = false;
  std::string cli;  // the pellumar-cli the tasks run (absolute)
  std::string engine;  // absolute; already recorded
};

struct SubmitResult {
  int submission = 0;
  long long runs = 0;
  std::vector<std::string> jobs;
  std::string script;
};

// Submits the runs that are not finished (failed and timed-out ones only
// with retryFailed) as job arrays, records them in slurm/ and marks each run
// queued. Arrays hold at most the cluster's largest array; with maxParallel
// each waits for the one before (afterany), so the limit holds for the
// whole submission. A task of runsPerTask runs asks for that many times the
// run's time, and a minute more. Throws SlurmError.
SubmitResult submitToSlurm(const ExperimentFolder& folder, const SubmitOptions& options);

struct SchedulerTask {
  std::string state;  // squeue's: PENDING, RUNNING, ...
  std::string node;
};

struct SchedulerView {
  bool asked = false;      // the folder has submissions
  bool reachable = false;  // squeue answered
  std::string problem;
  std::map<std::string, SchedulerTask> tasks;  // "JOB_TASK"
};

// What squeue says about the folder's jobs (those not forgotten).
SchedulerView askScheduler(const ExperimentFolder& folder);

// The folder's job ids that squeue still knows.
std::vector<std::string> liveJobs(const ExperimentFolder& folder, const SchedulerView& view);

// Cancels the folder's live jobs with scancel and marks their queued runs
// interrupted. Returns the jobs cancelled. Throws SlurmError.
std::vector<std::string> cancelSlurmJobs(const ExperimentFolder& folder);

// Takes the folder's runs back from a cluster that cannot be asked: every
// run recorded as queued or running there is marked lost (so run and submit
// start it again) and the submissions are no longer asked about. Returns the
// runs marked and the jobs they belonged to.
struct Forgotten {
  long long runs = 0;
  std::vector<std::string> jobs;
};
Forgotten forgetCluster(const ExperimentFolder& folder);

// For `experiment task`: the runs on lines index*perTask+1 ... of the
// submission's list (or index itself as a run number when list is empty).
std::vector<long long> runsOfTask(const ExperimentFolder& folder, const std::string& list, long long index,
                                  long long perTask = 1);
// The time limits the submission asked for, in seconds (0 when none).
struct SubmissionLimits {
  double perRun = 0;
  double perTask = 0;
};
SubmissionLimits submissionLimits(const ExperimentFolder& folder, const std::string& list);
bool submissionCancelled(const ExperimentFolder& folder, const std::string& list);

// "[D-]HH:MM:SS", "MM", "MM:SS", "D-HH", "D-HH:MM" as seconds; nullopt for
// anything else (UNLIMITED included).
std::optional<double> slurmDuration(const std::string& text);

// Quotes a word for a POSIX shell.
std::string shellQuote(const std::string& word);

}  // namespace pellumar
