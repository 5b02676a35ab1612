#pragma once
// The results of a runs folder: every run with its parameters, its state and
// its metrics (from its metrics.json when taken under the declarations in
// force, else from its outputs), the summary per point over its replicates,
// and the files collect writes: results.csv, summary.csv, results.sqlite.
#include <functional>
#include <string>
#include <vector>

#include "experiment/run_folder.h"
#include "results/measures.h"
#include "results/output_table.h"
#include "results/reduction.h"
#include "results/statistics.h"

namespace pellumar {

namespace runs_folder {
inline constexpr const char* kResultsCsv = "results.csv";
inline constexpr const char* kSummaryCsv = "summary.csv";
inline constexpr const char* kResultsDb = "results.sqlite";
}  // namespace runs_folder

struct RunResult {
  long long run = 0;
  long long point = 0;  // from 1
  int replicate = 0;    // from 1
  std::string scenario, setup;
  std::vector<std::string> values;  // the varied keys as runs.csv writes them
  std::vector<std::string> design;  // the place in a sensitivity design, as runs.csv writes it
  RunStatus status;
  std::vector<MetricValue> metrics;  // one per metric when finished, else none
  bool fromOutputs = false;          // read from the outputs, not metrics.json

  bool finished() const { return status.state == RunState::Finished; }
};

struct Results {
  std::string name;
  std::vector<std::string> columns;  // the varied keys
  std::vector<std::string> designColumns;  // trajectory,step or base_row,role; empty for other experiments
  Measures measures;
  std::vector<RunResult> runs;  // run n at n - 1

  long long finished() const;
  long long missingValues() const;  // of finished runs, "never" answers aside
};

// The declarations in force for a runs folder: those of its experiment.toml,
// then those of moreFile (a file of [[output]] and [metric.*] tables) when
// given. Throws ExperimentError.
Measures folderMeasures(const ExperimentFolder& folder, const std::string& moreFile = "");

// Called with every table of every finished run when collecting series.
using SeriesVisitor = std::function<void(const RunResult&, const OutputDeclaration&, const OutputTable&)>;

struct GatherOptions {
  bool recompute = false;  // read the outputs even where metrics.json is current
  bool askScheduler = true;
  SeriesVisitor series;    // set: every declared output of every finished run is read and handed over
  std::function<void(long long done, long long total)> progress;
};

// Reads runs.csv, every run's status and every finished run's metrics.
// Throws std::runtime_error when runs.csv does not match the folder.
Results gatherResults(const ExperimentFolder& folder, const Measures& measures, const GatherOptions& options = {});

// One point's replicates for one metric.
struct PointSummary {
  const RunResult* point;  // the point's first run: its scenario, setup and values
  std::size_t metric;      // index into measures.metrics
  Summary summary;
};
// Every point (in point order) times every metric (in name order), over the
// point's finished replicates that have the metric.
std::vector<PointSummary> summarizePoints(const Results& results);

// One row per point, as the window's results table shows it: the point's
// runs and each metric's summary (summarizePoints' rows, regrouped).
struct PointRow {
  const RunResult* point;         // the point's first run: its scenario, setup and values
  std::vector<long long> runs;    // every run of the point, in run order
  std::vector<Summary> metrics;   // one per metric, in name order
};
std::vector<PointRow> pointRows(const Results& results, const std::vector<PointSummary>& summary);

// The files' texts (RFC 4180; numbers with up to 17 significant digits).
std::string resultsCsv(const Results& results);
std::string summaryCsv(const Results& results, const std::vector<PointSummary>& summary);
// The rows picked by order (indices into rows): point,scenario,setup, the
// varied keys, then NAME_mean,NAME_ci95_low,NAME_ci95_high,NAME_n per metric.
std::string pointRowsCsv(const Results& results, const std::vector<PointRow>& rows, const std::vector<std::size_t>& order);

// Finished runs that lack a metric, by why (status shows them).
struct ShortfallGroup {
  MissingWhy why;
  long long runs = 0;
  std::string example;  // "run 07 females_end: ..."
};
struct MetricShortfall {
  long long runs = 0;  // finished runs lacking at least one metric
  std::vector<ShortfallGroup> groups;  // in the order of kMissingReasons
};
// From the finished runs' metrics.json (run n's status at n - 1).
MetricShortfall metricShortfall(const ExperimentFolder& folder, const std::vector<RunStatus>& runs, const Measures& measures);

struct CollectOptions {
  std::string moreMetrics;  // --metrics FILE
  bool series = false;
  bool recompute = false;
  std::function<void(long long done, long long total)> progress;
  // Told the name of the database being built before it is in place, so
  // that an interrupted collect can remove it.
  std::function<void(const std::string& temporary)> building;
};

struct CollectOutcome {
  Results results;
  std::vector<PointSummary> summary;
  long long seriesValues = 0;
};

// Gathers and writes RUNS/results.csv, RUNS/summary.csv and
// RUNS/results.sqlite, each replacing the old file only when complete.
// Throws ExperimentError for bad declarations, std::runtime_error (SaveError
// among them) when a file cannot be written.
CollectOutcome collectResults(const ExperimentFolder& folder, const CollectOptions& options);

}  // namespace pellumar
