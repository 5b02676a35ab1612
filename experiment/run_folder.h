#pragma once
// The runs folder that plan writes and run, submit, status and verify read:
//
//   experiment.toml   the experiment as planned
//   experiment.json   name, number of runs, points, replicates, columns (and
//                     a sensitivity design with each key's range)
//   runs.csv          one row per run: run,point,replicate,scenario,setup,KEY...
//                     and a sensitivity design's trajectory,step or base_row,role
//   inputs/           copies of the base files; each setup, weather file and
//                     point configuration once, read-only
//   engine.json       the engine every run uses, with its SHA-256
//   runs/00001/       Pellumar.conf, Pellumar.setup (links into inputs/),
//                     run.json, status.json, engine.out, engine.err, outputs
//   slurm/            batch script, run lists and job ids of submissions
//
// A run without status.json is planned.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellumar {

namespace runs_folder {
inline constexpr const char* kExperimentToml = "experiment.toml";
inline constexpr const char* kExperimentJson = "experiment.json";
inline constexpr const char* kRunsCsv = "runs.csv";
inline constexpr const char* kRuns = "runs";
inline constexpr const char* kInputs = "inputs";
inline constexpr const char* kEngineJson = "engine.json";
inline constexpr const char* kLock = ".lock";
inline constexpr const char* kSlurm = "slurm";
// In each run folder.
inline constexpr const char* kConf = "Pellumar.conf";
inline constexpr const char* kSetup = "Pellumar.setup";
inline constexpr const char* kRunJson = "run.json";
inline constexpr const char* kStatus = "status.json";
inline constexpr const char* kEngineOut = "engine.out";
inline constexpr const char* kEngineErr = "engine.err";
inline constexpr const char* kRunLock = ".lock";
inline constexpr std::string_view kAttemptPrefix = "attempt-";
}  // namespace runs_folder

struct ExperimentFolder {
  std::string root;
  std::string name;
  long long runs = 0;
  long long points = 0;
  int replicates = 1;
  int width = 1;  // digits of run folder names
  std::vector<std::string> columns;

  std::string runName(long long run) const;
  std::string runDir(long long run) const;
  std::string runFile(long long run, std::string_view name) const;
  std::string file(std::string_view name) const;
};

// Digits of the largest run number: the width of run folder names.
int runNameWidth(long long runs);

// Reads OUTDIR/experiment.json. Throws std::runtime_error naming the folder.
ExperimentFolder openExperimentFolder(const std::string& root);

enum class RunState { Planned, Queued, Running, Finished, Failed, TimedOut, Interrupted, Lost };

struct RunStateInfo {
  RunState state;
  std::string_view name;
  bool ended;  // the run will not change without being started again
};
inline constexpr RunStateInfo kRunStates[] = {
    {RunState::Planned, "planned", false},     {RunState::Queued, "queued", false},
    {RunState::Running, "running", false},     {RunState::Finished, "finished", true},
    {RunState::Failed, "failed", true},        {RunState::TimedOut, "timed-out", true},
    {RunState::Interrupted, "interrupted", true}, {RunState::Lost, "lost", true},
};

std::string_view stateName(RunState state);
std::optional<RunState> stateFromName(std::string_view name);

struct RunStatus {
  RunState state = RunState::Planned;
  std::optional<int> exitCode;
  std::optional<int> signal;
  std::string started;  // UTC, ISO 8601
  std::string ended;
  double seconds = -1;  // duration, once ended
  std::string host;     // the node under SLURM
  long long pid = 0;
  std::string job;      // SLURM job and array task
  std::string task;
  int attempt = 0;      // 1 for the first
  std::string note;     // why it failed when the engine could not say
};

// The run's status; nullopt when there is no status file (planned). A file
// that does not parse reads as lost with a note saying why.
std::optional<RunStatus> readRunStatus(const std::string& path);
// Written atomically. Throws SaveError.
void writeRunStatus(const std::string& path, const RunStatus& status);

// Replaces a small file of a run (status, metrics) through a temporary file
// renamed over it, without waiting for the disk. Throws SaveError.
void replaceFileQuickly(const std::string& path, const std::string& text);

// Current time, UTC, ISO 8601 with milliseconds; and as seconds.
std::string utcNow();
double wallSeconds();

// This machine's name, or the SLURM node's when running as a task.
std::string hostName();

}  // namespace pellumar
