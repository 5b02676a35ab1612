#pragma once
// The sensitivity analysis of a runs folder planned from a Morris or Sobol
// design: the metric of every run (averaged over a point's replicates), the
// indices from sensitivity/indices.h, the files under RUNS/analysis/ and
// the chart of the indices.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "experiment/experiment_file.h"
#include "experiment/run_folder.h"
#include "results/chart.h"
#include "sensitivity/indices.h"

namespace pellumar {

// The folder or the request does not allow an analysis (exit 2).
struct AnalysisError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace runs_folder {
inline constexpr const char* kAnalysis = "analysis";
}

struct AnalysisRequest {
  std::string metric;
  std::string moreMetrics;  // a file of [[output]] and [metric.NAME] tables
  sensitivity::Bootstrap bootstrap;
};

struct DesignKey {
  std::string key;
  double low = 0, high = 0;
  bool log = false;
};

// A trajectory (Morris) or base row (Sobol) is dropped whole when one of
// its runs lacks the metric.
struct SensitivityAnalysis {
  SampleMethod method = SampleMethod::Sobol;
  std::string metric;
  std::vector<DesignKey> keys;
  bool secondOrder = false;
  long long units = 0;     // trajectories or base rows planned
  long long dropped = 0;
  std::string firstDropped;  // why the first was: "run 017 failed (exit code 3)"
  long long runsUsed = 0;
  std::optional<double> noiseShare;
  std::size_t zeroSteps = 0;  // Morris steps that rounding made zero
  sensitivity::MorrisIndices morris;
  sensitivity::SobolIndices sobol;

  const char* unitName() const { return method == SampleMethod::Morris ? "trajectories" : "base rows"; }
  bool empty() const { return dropped == units; }
  // More than a tenth dropped: the indices rest on too little.
  bool tooManyDropped() const { return dropped * 10 > units; }
};

// Reads the design (experiment.json), runs.csv, every run's status and
// metric, telling progress as collect does (what it throws goes through).
// Throws AnalysisError, ExperimentError (declarations) or
// std::runtime_error (runs.csv does not match the folder).
SensitivityAnalysis analyseRuns(const ExperimentFolder& folder, const AnalysisRequest& request,
                                const std::function<void(long long done, long long total)>& progress = {});

// analysis/METRIC.csv: key, then S1,S1_conf,ST,ST_conf or
// mu,mu_star,sigma,mu_star_conf (RFC 4180, up to 17 significant digits,
// empty for no value); METRIC.S2.csv: key1,key2,S2,S2_conf.
std::string analysisCsv(const SensitivityAnalysis& analysis);
std::string analysisPairsCsv(const SensitivityAnalysis& analysis);
// The figures as one JSON object (null for no value).
std::string analysisJson(const SensitivityAnalysis& analysis);
// Writes RUNS/analysis/METRIC.csv (and METRIC.S2.csv with second order),
// each replacing the old file only when complete; returns the paths.
// Throws SaveError.
std::vector<std::string> writeAnalysisFiles(const ExperimentFolder& folder, const SensitivityAnalysis& analysis);

// Bars of S1 and ST with their intervals per key (Sobol), or mu_star
// against sigma with each key labelled (Morris).
Chart analysisChart(const std::string& name, const SensitivityAnalysis& analysis);

}  // namespace pellumar
