#pragma once
// A calibration over the engine's runs: each generation of the ABC-SMC
// algorithm (calibration/abc_smc.h) is an ordinary runs folder, gen-01/,
// gen-02/, ..., that grows by batches of runs, run here or as SLURM
// arrays. What completed is written into the calibration folder:
//
//   calibration.json   what the calibration is (file hash, priors, output)
//                      and the seconds each generation took
//   calibration.toml   the calibration file as given; observed.csv its observations
//   posterior.csv      every accepted particle of every completed generation
//   generations.csv    one line per completed generation
//   best.conf          the configuration of the last generation's closest particle
//
// Everything is drawn from the seed and each batch is cut from what was
// seen before it, so running the same calibration again resumes it: runs
// that finished are read, never run again, and the posterior is the same.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "calibration/abc_smc.h"
#include "experiment/calibration_file.h"
#include "experiment/runner.h"
#include "experiment/slurm.h"

namespace pellumar {

namespace calibration_folder {
inline constexpr const char* kState = "calibration.json";
inline constexpr const char* kCalibrationToml = "calibration.toml";
inline constexpr const char* kObserved = "observed.csv";
inline constexpr const char* kPosterior = "posterior.csv";
inline constexpr const char* kGenerations = "generations.csv";
inline constexpr const char* kBest = "best.conf";
inline constexpr const char* kLock = ".lock";
// "gen-01": two digits at least, as many as `generations` needs.
std::string generationName(int generation, int generations);
}  // namespace calibration_folder

// Asked to stop from a signal handler: the runs going are stopped (or the
// SLURM jobs cancelled) and the calibration returns as interrupted.
class CalibrationStop {
 public:
  void request();  // async-signal-safe
  bool requested() const { return requested_.load(); }
  // The runner to cancel while one runs.
  void watch(Runner* runner);

 private:
  std::atomic<bool> requested_{false};
  std::atomic<Runner*> runner_{nullptr};
};

struct CalibrateOptions {
  int jobs = 1;
  std::string engine;  // --engine; empty: as `experiment run` finds it
  bool slurm = false;
  SubmitOptions submit;  // partition, time, max-parallel and the pellumar-cli tasks run
  double slurmPollSeconds = 2;
};

struct CalibrationProgress {
  abc::Progress algorithm;
  long long runsHere = 0;     // engine runs this invocation ran
  double secondsHere = 0;     // time this invocation spent running them
};

struct CalibrateEvents {
  // A line worth saying: the plan's notes and warnings, resuming, what a
  // batch rejected.
  std::function<void(const std::string&)> note;
  std::function<void(const CalibrationProgress&)> progress;
  std::function<void(const abc::Generation&)> generation;  // completed, files written
};

struct CalibrateOutcome {
  abc::Outcome outcome;
};

// Reads and checks the calibration (ExperimentError, before anything is
// written), then makes or resumes outdir and runs the calibration until a
// stop rule, an interruption or a generation that cannot go on.
// Throws std::runtime_error when the folder holds another calibration or a
// file cannot be written.
CalibrateOutcome runCalibration(const std::string& calibrationFile, const std::string& outdir,
                                const CalibrateOptions& options, const CalibrateEvents& events, CalibrationStop& stop);

// ---- What plot --posterior reads back.

struct PosteriorRow {
  int generation = 0;
  long long particle = 0;  // its point in the generation's runs folder
  double weight = 0, distance = 0;
  std::vector<double> values;  // one per prior
};

struct CalibrationRecord {
  std::vector<abc::Prior> priors;
  OutputDeclaration output;
  std::string column;
  std::string observedTime, observedColumn;
  abc::Observations observed;
  int replicates = 1;
  int generations = 1;  // at most, as the calibration file says
  std::vector<PosteriorRow> posterior;  // generation by generation
  int lastGeneration = 0;               // 0 when none completed
  std::vector<abc::Generation> completed;  // generations.csv: each completed one, without its particles
};

// Reads a calibration folder. Throws std::runtime_error naming what is missing.
CalibrationRecord readCalibrationRecord(const std::string& outdir);

}  // namespace pellumar
