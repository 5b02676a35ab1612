#pragma once
// Planning an experiment: the experiment file expanded into points and runs,
// each run's configuration made from the built-in defaults, the base file,
// [set], the scenario and the point's values, and the runs folder written.
#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "experiment/experiment_file.h"

namespace pellumar {

inline constexpr long long kMaxRunsWithoutForce = 100000;

struct PlanPoint {
  int scenario = -1;  // index into experiment.scenarios; -1 when there are none
  int setup = 0;      // index into experiment.setups
  std::vector<KeyValue> values;  // one per column
  std::vector<std::string> design{};  // one per design column
};

// A weather file a run's configuration names relative to its folder.
struct WeatherInput {
  std::string value;   // as the configuration carries it
  std::string source;  // where it was found
  std::string stored;  // name under inputs/weather/
  std::string sha256;
};

struct Plan {
  Experiment experiment;
  ParameterStore base;  // built-in defaults, then the base file
  std::vector<const CatalogueKey*> columns;  // varied or sampled keys, catalogue order
  // Where a point lies in a sensitivity design: trajectory,step (Morris) or
  // base_row,role (Sobol); none for other experiments.
  std::vector<std::string> designColumns;
  std::vector<PlanPoint> points;
  bool dontPopupSet = false;  // DONT_POPUP forced to 1 in every run
  std::vector<std::string> notes;
  std::vector<std::string> warnings;
  std::vector<WeatherInput> weather;

  long long runCount() const { return static_cast<long long>(points.size()) * experiment.replicates; }
  struct RunRef {
    long long point;  // from 0
    int replicate;    // from 0
  };
  // Run numbers start at 1.
  RunRef run(long long number) const;
  long long runNumber(long long point, int replicate) const;
  // The store a point's runs are written from.
  ParameterStore storeFor(const PlanPoint& point) const;
};

struct PlanOptions {
  bool force = false;  // allow more than kMaxRunsWithoutForce runs
  // Plan even when values of the base configuration carry no number (they
  // keep their built-in values then, as the editor keeps them).
  bool keepUnconverted = false;
};

// Reads, checks and expands the experiment. Throws ExperimentError; reads
// the base files but writes nothing. What config check would say about the
// base configuration is among the warnings; a base without any
// configuration key, or with values that carry no number (unless
// keepUnconverted), is an error.
Plan makePlan(const std::string& experimentFile, const PlanOptions& options = {});
// The same for an experiment read already.
Plan makePlan(Experiment experiment, const PlanOptions& options = {});

// Writes the runs folder into outdir, which must be missing or empty. The
// folder is built beside it (a hidden ".NAME.planning-XXXXXX" holding a
// marker of who builds it) and renamed into place whole, so a failure
// leaves nothing behind. When *stop becomes true (a signal handler may set
// it) the folder built so far is removed and PlanInterrupted thrown.
// Planning folders in the same parent that an earlier plan on this machine
// left when it was killed outright are removed first; the returned lines
// say which. Throws std::runtime_error naming what failed.
using PlanProgress = std::function<void(long long written, long long total)>;
struct PlanInterrupted : std::runtime_error {
  PlanInterrupted() : std::runtime_error("interrupted; nothing was planned") {}
};
std::vector<std::string> writePlan(const Plan& plan, const std::string& outdir, const PlanProgress& progress = {},
                                   const std::atomic<bool>* stop = nullptr);

// Raises the replicate count of a planned (or run) folder to `replicates`
// without touching its runs: the new runs are numbered after the last one
// (replicate by replicate, or point by point in grouped order), each linked
// to the inputs its point's first run has, checked against their SHA-256
// first. The width of run folder names stays as recorded. Run folders left
// by an extension that did not finish are removed first. The caller holds
// the folder's lock. Stops as writePlan does when *stop becomes true.
// Throws std::runtime_error saying what is wrong; nothing changes then.
struct Extension {
  long long firstRun = 0, lastRun = 0;  // the runs added
  std::vector<std::string> notes;
};
Extension extendExperiment(const std::string& root, int replicates, const std::atomic<bool>* stop = nullptr);

}  // namespace pellumar
