#pragma once
// Where a runs folder stands: every run's status file, with runs whose
// runner or SLURM task is gone shown as lost; and the provenance check of
// the inputs every run reads.
#include <array>
#include <string>
#include <vector>

#include "experiment/run_folder.h"
#include "experiment/slurm.h"

namespace pellumar {

struct ExperimentStatus {
  std::vector<RunStatus> runs;  // run n at n - 1
  std::array<long long, std::size(kRunStates)> counts{};
  SchedulerView scheduler;

  long long count(RunState s) const { return counts[static_cast<std::size_t>(s)]; }
  bool allFinished() const { return count(RunState::Finished) == static_cast<long long>(runs.size()); }
};

// Reads every status file. A local run marked running whose run lock nobody
// holds is orphaned while the engine its status names still runs here, and
// lost once it is gone; with askSlurm, a queued or running SLURM task that
// squeue no longer knows is lost too. A run folder that is missing or a link
// is lost.
ExperimentStatus readExperimentStatus(const ExperimentFolder& folder, bool askSlurm = true);

// True when the engine a run's status names (pid, its start and the boot,
// on this host) still runs: a pid reused by another process is not it.
bool engineStillRuns(const RunStatus& status);

// The last line of a run's engine.err that holds anything; "" when none.
std::string lastErrorLine(const ExperimentFolder& folder, long long run);

struct VerifyProblem {
  long long run;
  std::string file;
  std::string what;
};

// Re-hashes every run's inputs against its run.json. Files shared by links
// are hashed once.
std::vector<VerifyProblem> verifyExperiment(const ExperimentFolder& folder);

}  // namespace pellumar
