#pragma once
// The runs folder that plan writes and run, submit, status and verify read:
//
//   experiment.toml   the experiment as planned
//   experiment.json   name, number of runs, points, replicates, order,
//                     columns, width of run folder names (and a
//                     sensitivity design with each key's range)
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
#include <stdexcept>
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

// Run folder names have at least this many digits, so that a folder can
// grow (experiment extend) without renaming the runs it has.
inline constexpr int kRunNameDigits = 5;
// No plan holds more runs than this.
inline constexpr long long kMaxRuns = 1000000000;

struct ExperimentFolder {
  std::string root;
  std::string name;
  long long runs = 0;
  long long points = 0;
  int replicates = 1;
  bool grouped = false;  // a point's replicates together
  std::string design;    // "morris" or "sobol" when planned from a sensitivity design
  int width = 1;  // digits of run folder names (at least)
  std::vector<std::string> columns;

  std::string runName(long long run) const;
  std::string runDir(long long run) const;
  std::string runFile(long long run, std::string_view name) const;
  std::string file(std::string_view name) const;
};

// Digits of the largest run number.
int runNameWidth(long long runs);

// Reads OUTDIR/experiment.json and checks it against the run folders there
// (unless countRunFolders is false: for repairing a folder). Throws
// std::runtime_error naming the file and what is wrong.
ExperimentFolder openExperimentFolder(const std::string& root, bool countRunFolders = true);

enum class RunState { Planned, Queued, Running, Finished, Failed, TimedOut, Interrupted, Lost, Orphaned };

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
    // Its runner is gone but its engine still runs: never started again
    // beside it.
    {RunState::Orphaned, "orphaned", false},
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
  long long pid = 0;    // the engine's, while it runs
  unsigned long long pidStart = 0;  // when that process started (clock ticks after boot)
  std::string boot;     // and the boot it belongs to
  std::string job;      // SLURM job and array task
  std::string task;
  int attempt = 0;      // 1 for the first
  std::string note;     // why it failed when the engine could not say
  long long peakMemoryKb = -1;  // of the engine and what it waited for; -1: unknown
  double cpuSeconds = -1;       // processor time, user and system
};

// Status files are small; a larger one is damaged, not read.
inline constexpr long long kMaxStatusBytes = 1 << 20;

// The run's status; nullopt when there is no status file (planned). A file
// that does not parse, is too large, or is no plain file reads as lost with
// a note naming it and saying why. Never follows a link at the file.
std::optional<RunStatus> readRunStatus(const std::string& path);
// Written beside its place and renamed over it, without following links.
// Throws SaveError.
void writeRunStatus(const std::string& path, const RunStatus& status);

// Replaces a small file of a run (status, metrics) through a temporary file
// made new beside it and renamed over it, without waiting for the disk and
// without following a link at the file or its folder. Throws SaveError.
void replaceFileQuickly(const std::string& path, const std::string& text);

struct RunFolderError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A run's folder held open, checked to be a real folder (not a link) in the
// runs folder of the experiment, so that what the runner writes there lands
// there whatever is renamed or planted meanwhile.
class RunDir {
 public:
  // Throws RunFolderError saying what is missing or a link.
  static RunDir open(const ExperimentFolder& folder, long long run);
  RunDir(RunDir&& other) noexcept;
  RunDir& operator=(RunDir&& other) noexcept;
  ~RunDir();

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

  // A file the run writes, opened empty: refused (RunFolderError) when it
  // is a link, has other names, or is not a plain file.
  int openOutput(const char* name) const;
  std::optional<RunStatus> readStatus() const;
  void writeStatus(const RunStatus& status) const;  // throws SaveError

 private:
  RunDir(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

// Removes name in the folder dirFd and everything under it, never following
// a link (a link is removed, not what it points to). Throws
// std::runtime_error naming what could not be removed; shown names the top.
void removeTreeAt(int dirFd, const std::string& name, const std::string& shown);

// Reads a small file whole, without following a link at it; nullopt when it
// is missing. Throws std::runtime_error naming the file when it is larger
// than limit, no plain file, or cannot be read.
std::optional<std::string> readSmallFile(const std::string& path, long long limit);

// Current time, UTC, ISO 8601 with milliseconds; and as seconds.
std::string utcNow();
double wallSeconds();

// This machine's name, or the SLURM node's when running as a task.
std::string hostName();

}  // namespace pellumar
