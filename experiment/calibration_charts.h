#pragma once
// The charts of a calibration, as data (results/chart.h): each calibrated
// key's marginal, a weighted histogram per generation with the last one
// strongest, and the observations against the median and 90 % band of the
// last generation's runs.
#include <string>
#include <vector>

#include "results/chart.h"

namespace pellumar {

struct PosteriorCharts {
  std::vector<Chart> charts;  // one per key, then the observations
  std::string note;           // instead of charts when no generation completed
};

inline constexpr int kHistogramBins = 20;

// Reads the calibration folder (posterior.csv and the last generation's
// runs). Throws std::runtime_error when it is not one.
PosteriorCharts posteriorCharts(const std::string& outdir);

}  // namespace pellumar
