#pragma once
// The charts of an experiment's results, as data (results/chart.h): a
// metric against a varied key, and an output's column against time.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "experiment/collect.h"
#include "results/chart.h"

namespace pellumar {

// A request that names what the results do not have.
struct ChartError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// An axis label for a configuration key: the caption the window shows it
// under (with its page when the caption alone is ambiguous) and its unit.
std::string keyAxisLabel(const std::string& key);

struct MetricChartRequest {
  std::string metric;
  std::string x;   // a varied key; "" for the first numeric one
  std::string by;  // a varied key; "" for the scenario
};

// The metric's mean per point against x, with its 95 % interval and every
// replicate as a dot; one line per value of `by` (or per scenario), and per
// combination of the other varied keys. Throws ChartError.
Chart metricChart(const Results& results, const MetricChartRequest& request);

struct SeriesChartRequest {
  std::string output, column;
  std::vector<long long> points;  // empty: every point (at most kSeriesPoints)
};
inline constexpr std::size_t kSeriesPoints = 12;

// The median over a point's finished replicates against time, with the
// 50 % and 90 % bands; one colour per point (each median line stands for
// its point). Reads the outputs in the run folders, telling progress after
// each run (what it throws goes through). Throws ChartError.
Chart seriesChart(const ExperimentFolder& folder, const Results& results, const SeriesChartRequest& request,
                  const std::function<void(long long done, long long total)>& progress = {});

}  // namespace pellumar
