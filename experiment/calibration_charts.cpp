/*
 * Builds the charts of a calibration from its output folder: one chart per prior showing weighted
 * histograms of every completed generation, with the last one drawn on top, and one chart
 * comparing the observed series with the weighted median and 90 % band of the last generation's
 * runs. readCalibrationRecord supplies the priors, the posterior rows with their weights and the
 * observations. The runs are read from the last generation's experiment folder, and runs that
 * cannot be read are counted in a note instead of stopping the chart.
 */
#include "experiment/calibration_charts.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "calibration/abc_smc.h"
#include "experiment/calibration_runs.h"
#include "experiment/result_charts.h"
#include "experiment/run_outputs.h"
#include "params/catalogue.h"

namespace pellumar {

namespace {

// Palette places: the last generation in the first colour, earlier ones in grey.
constexpr int kLast = 0, kEarlier = 7, kObserved = 1;

// A weighted histogram as a filled step from zero, in density (weight over
// bin width), so that generations of any spread compare.
ChartLayer histogram(const std::vector<double>& x, const std::vector<double>& w, double low, double high, int bins, int colour,
                     double opacity) {
  std::vector<double> mass(static_cast<std::size_t>(bins), 0.0);
  // For example, low 0, high 10 and 5 bins give a width of 2.
  const double width = (high - low) / bins;
  double total = 0;
  // Weights are divided by their total, so each generation's masses add up to 1 whatever its
  // particle weights sum to.
  for (double v : w) total += v;
  for (std::size_t i = 0; i < x.size(); ++i) {
    int bin = static_cast<int>(std::floor((x[i] - low) / width));
    // Values outside [low, high) are clamped into the first or last bin; a value equal to high
    // gives index bins and lands in the last one.
    mass[static_cast<std::size_t>(std::clamp(bin, 0, bins - 1))] += w[i] / total;
  }
  ChartLayer band{ChartLayer::Kind::Band, colour, {}, {}, {}, {}, opacity, 0, {}, {}};
  for (int b = 0; b < bins; ++b) {
    // A mass of 0.3 in a bin of width 2 gives a density of 0.15.
    const double density = mass[static_cast<std::size_t>(b)] / width;
    // Each bin gives two points at its edges with the same height, so the band is drawn as flat
    // steps instead of a slope.
    for (double edge : {low + b * width, low + (b + 1) * width}) {
      band.x.push_back(edge);
      band.low.push_back(0);
      band.high.push_back(density);
    }
  }
  return band;
}

std::string listOfGenerations(int last) {
  // A last of 2 gives "generation 1", and a last of 4 gives "generations 1 to 3"; it is called
  // only when last > 1.
  return last == 2 ? "generation 1" : "generations 1 to " + std::to_string(last - 1);
}

}  // namespace

PosteriorCharts posteriorCharts(const std::string& outdir) {
  const CalibrationRecord r = readCalibrationRecord(outdir);
  PosteriorCharts out;
  if (r.lastGeneration == 0) {
    out.note = "No generation of this calibration has completed yet.";
    return out;
  }
  const int last = r.lastGeneration;

  // Marginals. Log-uniform priors are drawn on log10 of the value, where
  // their histograms have even bins.
  for (std::size_t k = 0; k < r.priors.size(); ++k) {
    const abc::Prior& p = r.priors[k];
    // Both the values and the bin bounds go through this, so log-scale priors are binned evenly on
    // log10.
    auto axis = [&](double v) { return p.logScale ? std::log10(v) : v; };
    // A whole-number key over a few values gets a bar per value.
    const CatalogueKey* key = findKey(p.name);
    // A span of 1 to 5 gives bins from 0.5 to 5.5, five bins of width 1, each centred on one whole
    // value.
    const bool perValue = key && key->type == ValueType::Int && !p.logScale && p.high - p.low < kHistogramBins;
    const double from = perValue ? p.low - 0.5 : axis(p.low), to = perValue ? p.high + 0.5 : axis(p.high);
    const int bins = perValue ? static_cast<int>(p.high - p.low) + 1 : kHistogramBins;
    Chart chart;
    chart.title = p.name;
    chart.xLabel = p.logScale ? "log10 of " + keyAxisLabel(p.name) : keyAxisLabel(p.name);
    chart.yLabel = "density, weighted";
    for (int g = 1; g <= last; ++g) {
      std::vector<double> x, w;
      for (const PosteriorRow& row : r.posterior)
        if (row.generation == g) {
          x.push_back(axis(row.values[k]));
          w.push_back(row.weight);
        }
      // A generation with no rows for this prior draws nothing.
      if (x.empty()) continue;
      const bool isLast = g == last;
      // Earlier generations grow more opaque with g: with last 4, generation 1 gets 0.12 and
      // generation 3 gets 0.24, while the last gets 0.45.
      ChartLayer band = histogram(x, w, from, to, bins, isLast ? kLast : kEarlier,
                                  isLast ? 0.45 : 0.06 + 0.24 * g / last);
      if (isLast) {
        // The outline copies the band's x and height before the band is moved into the chart.
        ChartLayer outline{ChartLayer::Kind::Line, kLast, band.x, band.high, {}, {}, 1, 0, {}, {}};
        chart.layers.push_back(std::move(band));
        chart.layers.push_back(std::move(outline));
      } else {
        chart.layers.push_back(std::move(band));
      }
    }
    chart.legend.push_back({"generation " + std::to_string(last), kLast});
    if (last > 1) chart.legend.push_back({listOfGenerations(last), kEarlier});
    out.charts.push_back(std::move(chart));
  }

  // The observations against the last generation's runs, each run weighted
  // by its particle's weight shared among the replicates.
  ExperimentFolder folder = openExperimentFolder(outdir + "/" + calibration_folder::generationName(last, r.generations));
  std::map<double, std::pair<std::vector<double>, std::vector<double>>> byTime;  // values, weights
  long long unread = 0;
  std::string firstProblem;
  for (const PosteriorRow& row : r.posterior) {
    if (row.generation != last) continue;
    for (int rep = 1; rep <= r.replicates; ++rep) {
      // Runs are numbered particle by particle with consecutive replicates: with 3 replicates,
      // particle 2, replicate 1 is run 4.
      const long long n = (row.particle - 1) * r.replicates + rep;
      OutputFile f = readRunOutput(folder.runDir(n), r.output);
      std::optional<std::size_t> t = f.table ? f.table->column(r.output.time) : std::nullopt;
      std::optional<std::size_t> c = f.table ? f.table->column(r.column) : std::nullopt;
      if (!t || !c) {
        // Every unreadable run is counted, but only the first one's reason is kept for the note.
        if (unread++ == 0) firstProblem = "run " + folder.runName(n) + ": " + (f.table ? "a column is missing" : f.reason);
        continue;
      }
      for (std::size_t i = 0; i < f.table->rows(); ++i) {
        const double time = f.table->cell(i, *t), v = f.table->cell(i, *c);
        if (std::isnan(time) || std::isnan(v)) continue;
        // Values are grouped by exact time, and the map keeps the times in order for the band's x.
        auto& [values, weights] = byTime[time];
        values.push_back(v);
        // A particle weight of 0.3 with 3 replicates gives 0.1 to each replicate's values.
        weights.push_back(row.weight / r.replicates);
      }
    }
  }
  Chart series;
  series.title = "Observed " + r.observedColumn + " against generation " + std::to_string(last) + "'s runs";
  series.xLabel = r.output.time;
  series.yLabel = r.column + " (" + r.output.name + ")";
  ChartLayer band{ChartLayer::Kind::Band, kLast, {}, {}, {}, {}, 0.25, 0, {}, {}};
  ChartLayer median{ChartLayer::Kind::Line, kLast, {}, {}, {}, {}, 1, 0, {}, {}};
  for (const auto& [time, vw] : byTime) {
    band.x.push_back(time);
    band.low.push_back(abc::weightedQuantile(vw.first, vw.second, 0.05));
    band.high.push_back(abc::weightedQuantile(vw.first, vw.second, 0.95));
    median.x.push_back(time);
    median.y.push_back(abc::weightedQuantile(vw.first, vw.second, 0.5));
  }
  ChartLayer observed{ChartLayer::Kind::Dots, kObserved, r.observed.times, r.observed.values, {}, {}, 1, 0, {}, {}};
  observed.dotRadius = 4;  // the data, to be seen over the band
  // The band and median are drawn only when some run was read; the observations are always drawn.
  if (!band.x.empty()) {
    series.layers.push_back(std::move(band));
    series.layers.push_back(std::move(median));
    series.legend.push_back({"median and 90 % band, weighted", kLast});
  }
  series.layers.push_back(std::move(observed));
  series.legend.push_back({"observed", kObserved});
  if (unread) series.note = std::to_string(unread) + " run(s) without it (" + firstProblem + ")";
  out.charts.push_back(std::move(series));
  return out;
}

}  // namespace pellumar
