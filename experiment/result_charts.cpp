/*
 * Turns experiment results into chart descriptions. metricChart resolves the metric and the x and
 * --by columns, and groups the point summaries into lines keyed by whatever else tells points
 * apart. For each line it gives replicate dots, 95 % interval bars and a mean line, sharing one
 * colour and a sideways nudge. seriesChart reads each finished run's output table for the chosen
 * points and pools the values by time across replicates. It draws 5–95 % and 25–75 % bands and the
 * median. Both throw ChartError listing the valid names when a name is unknown, and set a note on
 * an empty chart.
 */
#include "experiment/result_charts.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "experiment/run_outputs.h"
#include "io/printable.h"
#include "pages/key_places.h"
#include "params/catalogue.h"
#include "results/output_table.h"
#include "results/statistics.h"

namespace pellumar {

namespace {

// option only appears in the error message, so the user sees which flag was wrong.
std::size_t columnIndex(const Results& r, const std::string& key, const char* option) {
  auto it = std::find(r.columns.begin(), r.columns.end(), key);
  if (it == r.columns.end())
    throw ChartError(std::string(option) + " " + key + ": not a varied key of this experiment (varied: " + listOf(r.columns) + ")");
  return static_cast<std::size_t>(it - r.columns.begin());
}

// An empty list of runs counts as numeric, because all_of over nothing is true.
bool numericColumn(const Results& r, std::size_t c) {
  return std::all_of(r.runs.begin(), r.runs.end(), [&](const RunResult& run) { return cellNumber(run.values[c]).has_value(); });
}

bool anyScenario(const Results& r) {
  return std::any_of(r.runs.begin(), r.runs.end(), [](const RunResult& run) { return !run.scenario.empty(); });
}

// front() is never reached when runs is empty, because any_of checks nothing then.
bool severalSetups(const Results& r) {
  return std::any_of(r.runs.begin(), r.runs.end(), [&](const RunResult& run) { return run.setup != r.runs.front().setup; });
}

// What tells one point from another, apart from the x axis.
std::string identity(const Results& r, const RunResult& run, std::optional<std::size_t> skip,
                     std::optional<std::size_t> skipToo, bool withScenario, bool withSetup, bool withKeys = true) {
  // A nullopt skip never equals any c, so no column is skipped. Example: columns {a, b}, skip 0,
  // scenario "wet", setup "S1", b = 3 gives "wet, S1, b = 3".
  std::string label;
  auto add = [&](const std::string& part) { label += (label.empty() ? "" : ", ") + part; };
  if (withScenario && !run.scenario.empty()) add(run.scenario);
  if (withSetup) add(run.setup);
  for (std::size_t c = 0; withKeys && c < r.columns.size(); ++c)
    if (c != skip && c != skipToo) add(r.columns[c] + " = " + run.values[c]);
  return label;
}

// The x position of each x text: its number, or its place among the categories.
struct XAxis {
  bool numeric = true;
  std::vector<std::pair<double, std::string>> categories;
  // A numeric axis dereferences cellNumber unchecked, so numeric must be set only after
  // numericColumn passed. Categories are numbered in the order they are first seen: "low", "high",
  // "low" gives 1, 2, 1.
  double at(const std::string& text) {
    if (numeric) return *cellNumber(text);
    for (const auto& [x, name] : categories)
      if (name == text) return x;
    categories.emplace_back(static_cast<double>(categories.size() + 1), text);
    return categories.back().first;
  }
};

}  // namespace

std::string keyAxisLabel(const std::string& key) {
  // Trailing colons and spaces are trimmed. A caption "Rate: " on page "X › Y" with unit "m" gives
  // "Rate (Y) [m]". A key without a place keeps its own name.
  std::string label = key;
  if (const pages::KeyPlace* place = pages::placeOf(key)) {
    std::string caption = place->caption;
    while (!caption.empty() && (caption.back() == ':' || caption.back() == ' ')) caption.pop_back();
    if (!caption.empty()) {
      // The innermost tab says what a caption such as "Nominal daily
      // survival" is about.
      label = caption;
      const std::string separator = " › ";
      if (std::size_t cut = place->page.rfind(separator); cut != std::string::npos)
        label += " (" + place->page.substr(cut + separator.size()) + ")";
    }
  }
  if (const CatalogueKey* k = findKey(key); k && !k->unit.empty()) label += " [" + std::string(k->unit) + "]";
  return label;
}

Chart metricChart(const Results& r, const MetricChartRequest& req) {
  std::vector<std::string> names;
  // size() stands for "not found". When names repeat, the last match wins.
  std::size_t metric = r.measures.metrics.size();
  for (std::size_t i = 0; i < r.measures.metrics.size(); ++i) {
    names.push_back(r.measures.metrics[i].name);
    if (names.back() == req.metric) metric = i;
  }
  if (metric == r.measures.metrics.size())
    throw ChartError("--metric " + req.metric + ": no metric of that name (the metrics are: " + listOf(names) + ")");
  const MetricDeclaration& m = r.measures.metrics[metric];

  std::optional<std::size_t> xColumn, byColumn;
  if (!req.x.empty()) xColumn = columnIndex(r, req.x, "--x");
  if (!req.by.empty()) {
    byColumn = columnIndex(r, req.by, "--by");
    // When --x is not given, xColumn is still empty here, so the check can never match.
    if (byColumn == xColumn) throw ChartError("--by " + req.by + " is the x axis already");
  }
  // x falls back first to the first numeric column other than --by, then to any other column. When
  // none is left, points are placed by their point number.
  if (!xColumn)
    for (std::size_t c = 0; c < r.columns.size(); ++c)
      if (c != byColumn && numericColumn(r, c)) {
        xColumn = c;
        break;
      }
  if (!xColumn)
    for (std::size_t c = 0; c < r.columns.size(); ++c)
      if (c != byColumn) {
        xColumn = c;
        break;
      }

  Chart chart;
  chart.title = r.name + ": " + m.name + ", mean per point with its 95 % interval and every replicate";
  chart.yLabel = m.name + " (" + std::string(reductionInfo(m.reduce).name) + " of " + m.column + ")";
  chart.xLabel = xColumn ? keyAxisLabel(r.columns[*xColumn]) : "point";
  XAxis axis;
  // Without an x column, positions are point numbers, so the axis is numeric.
  axis.numeric = !xColumn || numericColumn(r, *xColumn);

  // Lines: one per combination of everything that is not the x axis.
  const bool withScenario = anyScenario(r), withSetup = severalSetups(r);
  std::vector<PointSummary> summary = summarizePoints(r);
  // A sampled design gives every point its own values of the other keys:
  // "lines" of one point each say nothing, so its points stand alone, as
  // one cloud per scenario (or --by value), not joined.
  // Morris and Sobol designs are samples too, though some of their points
  // share the other keys' values by construction.
  bool scattered = r.columns.size() > 1 && !r.designColumns.empty();
  // Otherwise the points stand alone when every line would hold one point and there are several
  // lines. Identities A, B, C give scattered; A, A, B do not.
  if (r.columns.size() > 1 && !scattered) {
    std::map<std::string, int> pointsOf;
    for (const PointSummary& p : summary)
      if (p.metric == metric) ++pointsOf[identity(r, *p.point, xColumn, byColumn, withScenario, withSetup)];
    scattered = pointsOf.size() > 1 &&
                std::all_of(pointsOf.begin(), pointsOf.end(), [](const auto& e) { return e.second == 1; });
  }
  struct Line {
    std::vector<std::pair<double, const PointSummary*>> points;
    std::vector<std::pair<double, double>> dots;
    std::vector<const RunResult*> dotRuns;
  };
  std::map<std::string, Line> lines;
  std::vector<std::string> order;
  std::map<long long, std::vector<const RunResult*>> runsOf;
  for (const RunResult& run : r.runs) runsOf[run.point].push_back(&run);
  for (const PointSummary& p : summary) {
    if (p.metric != metric) continue;
    const RunResult& first = *p.point;
    // x comes from the point's first run; all runs of a point share its values.
    double x = xColumn ? axis.at(first.values[*xColumn]) : static_cast<double>(first.point);
    // The --by key names the line first.
    std::string label = identity(r, first, xColumn, byColumn, withScenario, withSetup, !scattered);
    if (byColumn) label = r.columns[*byColumn] + " = " + first.values[*byColumn] + (label.empty() ? "" : ", " + label);
    // std::map sorts labels, so order keeps the first-seen order, which sets the colours and the
    // legend.
    if (!lines.count(label)) order.push_back(label);
    Line& line = lines[label];
    // A point without a mean still contributes its replicate dots.
    if (p.summary.mean) line.points.emplace_back(x, &p);
    for (const RunResult* run : runsOf[first.point])
      if (run->finished() && metric < run->metrics.size() && run->metrics[metric].value)
      {
        line.dots.emplace_back(x, *run->metrics[metric].value);
        line.dotRuns.push_back(run);
      }
  }
  int colour = 0;
  const double lineCount = static_cast<double>(order.size());
  for (const std::string& label : order) {
    Line& line = lines[label];
    // Lines are spread around each x. Three lines step by min(6, 10) = 6, giving -6, 0 and 6; ten
    // lines step by 3. colour advances only for lines with a mean, so a line of dots alone shares
    // its colour and nudge with the next line.
    const double nudge = (colour - (lineCount - 1) / 2) * std::min(6.0, 30.0 / lineCount);
    // Sorted by x so the mean line runs left to right.
    std::sort(line.points.begin(), line.points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ChartLayer mean{ChartLayer::Kind::Line, colour, {}, {}, {}, {}, 1, 0, {}, {}}, bars{ChartLayer::Kind::ErrorBars, colour, {}, {}, {}, {}, 1, 0, {}, {}},
        dots{ChartLayer::Kind::Dots, colour, {}, {}, {}, {}, 1, 0, {}, {}};
    for (const auto& [x, p] : line.points) {
      mean.x.push_back(x);
      mean.y.push_back(*p->summary.mean);
      mean.points.push_back(p->point->point);
      if (p->summary.ci95Low) {
        bars.x.push_back(x);
        bars.points.push_back(p->point->point);
        bars.low.push_back(*p->summary.ci95Low);
        bars.high.push_back(*p->summary.ci95High);
      }
    }
    for (std::size_t i = 0; i < line.dots.size(); ++i) {
      dots.x.push_back(line.dots[i].first);
      dots.y.push_back(line.dots[i].second);
      dots.points.push_back(line.dotRuns[i]->point);
      dots.runs.push_back(line.dotRuns[i]->run);
    }
    mean.nudge = bars.nudge = dots.nudge = nudge;
    if (!dots.x.empty()) chart.layers.push_back(std::move(dots));
    if (!bars.x.empty()) chart.layers.push_back(std::move(bars));
    // Scattered charts keep the dots and bars but drop the joining line.
    if (!mean.x.empty() && !scattered) chart.layers.push_back(std::move(mean));
    if (!line.points.empty() && !label.empty()) chart.legend.push_back({label, colour});
    if (!line.points.empty()) ++colour;
  }
  // Categories are passed only for a categorical axis.
  chart.xCategories = axis.numeric ? decltype(axis.categories)() : axis.categories;
  if (scattered) {
    chart.title = r.name + ": " + m.name + ", every replicate and each point's 95 % interval";
    chart.note = "Each point has its own values of the other varied keys, so the points are not joined.";
  }
  if (chart.empty()) chart.note = "No finished run has a value of " + m.name + ".";
  return chart;
}

Chart seriesChart(const ExperimentFolder& folder, const Results& r, const SeriesChartRequest& req,
                  const std::function<void(long long done, long long total)>& progress) {
  std::vector<std::string> names;
  const OutputDeclaration* output = nullptr;
  for (const auto& o : r.measures.outputs) {
    names.push_back(o.name);
    if (o.name == req.output) output = &o;
  }
  if (!output)
    throw ChartError("--series " + req.output + ":" + req.column + ": no output named " + req.output +
                     " (the outputs are: " + listOf(names) + ")");

  // The points drawn and their runs.
  std::map<long long, std::vector<const RunResult*>> runsOf;
  for (const RunResult& run : r.runs) runsOf[run.point].push_back(&run);
  // Requested points are checked against the points that have runs; the message reports the
  // highest point present.
  std::vector<long long> points = req.points;
  for (long long p : points)
    if (!runsOf.count(p))
      throw ChartError("--points: there is no point " + std::to_string(p) + " (the points are 1 to " +
                       std::to_string(runsOf.empty() ? 0 : runsOf.rbegin()->first) + ")");
  Chart chart;
  // Without --points, the lowest kSeriesPoints points are taken. The note appears only when a
  // further point exists, so exactly kSeriesPoints points give no note.
  if (points.empty()) {
    for (const auto& [p, runs] : runsOf) {
      if (points.size() == kSeriesPoints) {
        chart.note = "The first " + std::to_string(kSeriesPoints) + " of " + std::to_string(runsOf.size()) +
                     " points; choose others with --points.";
        break;
      }
      points.push_back(p);
    }
  }

  chart.title = r.name + ": " + output->name + " " + req.column + ", median over the replicates with 50 % and 90 % bands";
  chart.xLabel = output->time.empty() ? "row" : output->time;
  chart.yLabel = req.column + " (" + output->name + ")";
  const bool withScenario = anyScenario(r), withSetup = severalSetups(r);
  long long unread = 0;
  std::string firstProblem;
  int colour = 0;
  // Finished runs are counted first so progress has a total. It is called before each read and
  // once more at the end with read equal to toRead.
  long long toRead = 0, read = 0;
  for (long long p : points)
    toRead += std::count_if(runsOf[p].begin(), runsOf[p].end(), [](const RunResult* run) { return run->finished(); });
  for (long long p : points) {
    // Keyed by time, so the bands' x come out in ascending order, with all replicates' values at
    // one time pooled.
    std::map<double, std::vector<double>> byTime;
    for (const RunResult* run : runsOf[p]) {
      if (!run->finished()) continue;
      if (progress) progress(read, toRead);
      ++read;
      OutputFile f = readRunOutput(folder.runDir(run->run), *output);
      std::optional<std::size_t> column = f.table ? f.table->column(req.column) : std::nullopt;
      std::optional<std::size_t> time = f.table && !output->time.empty() ? f.table->column(output->time) : std::nullopt;
      // Skipped when the table is missing, the value column is missing, or the declared time
      // column is missing.
      if (!column || (!output->time.empty() && !time)) {
        // Every skip is counted, but only the first one's reason is kept.
        if (unread++ == 0)
          firstProblem = "run " + folder.runName(run->run) + ": " +
                         (f.table ? "no column " + (column ? output->time : req.column) : f.reason);
        continue;
      }
      for (std::size_t row = 0; row < f.table->rows(); ++row) {
        // Without a time column, rows are numbered from 1.
        double t = time ? f.table->cell(row, *time) : static_cast<double>(row + 1);
        double v = f.table->cell(row, *column);
        // Cells that are NaN in either column are left out.
        if (!std::isnan(t) && !std::isnan(v)) byTime[t].push_back(v);
      }
    }
    // A point without any value gets no layers, no legend entry and no colour.
    if (byTime.empty()) continue;
    ChartLayer outer{ChartLayer::Kind::Band, colour, {}, {}, {}, {}, 0.15, 0, {}, {}};
    ChartLayer inner{ChartLayer::Kind::Band, colour, {}, {}, {}, {}, 0.3, 0, {}, {}};
    ChartLayer median{ChartLayer::Kind::Line, colour, {}, {}, {}, {}, 1, 0, {}, {}};
    for (auto& [t, values] : byTime) {
      // Sorted because quantileOfSorted works on sorted values. Each time gives the 5/95 % band,
      // the 25/75 % band and the median.
      std::sort(values.begin(), values.end());
      outer.x.push_back(t);
      outer.low.push_back(quantileOfSorted(values, 0.05));
      outer.high.push_back(quantileOfSorted(values, 0.95));
      inner.x.push_back(t);
      inner.low.push_back(quantileOfSorted(values, 0.25));
      inner.high.push_back(quantileOfSorted(values, 0.75));
      median.x.push_back(t);
      median.y.push_back(quantileOfSorted(values, 0.5));
      median.points.push_back(p);
    }
    chart.layers.push_back(std::move(outer));
    chart.layers.push_back(std::move(inner));
    chart.layers.push_back(std::move(median));
    // The label comes from the point's first run and shows all keys, with no x axis to skip.
    std::string label = identity(r, *runsOf[p].front(), std::nullopt, std::nullopt, withScenario, withSetup);
    chart.legend.push_back({"point " + std::to_string(p) + (label.empty() ? "" : ": " + label), colour});
    ++colour;
  }
  if (progress) progress(read, toRead);
  if (unread) {
    std::string said = std::to_string(unread) + " finished run(s) without it (" + firstProblem + ")";
    chart.note = chart.note.empty() ? said : chart.note + " " + said;
  }
  // An empty chart with an earlier note, such as the kSeriesPoints note or the missing-run count,
  // is prefixed with "Nothing to draw: ".
  if (chart.empty() && chart.note.empty()) chart.note = "No finished run of these points has " + output->name + ".";
  else if (chart.empty()) chart.note = "Nothing to draw: " + chart.note;
  return chart;
}

}  // namespace pellumar
