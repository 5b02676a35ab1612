/*
 * Registers the `plot` subcommand's options into a PlotRequest and, after parsing, draws one chart
 * (or several for a posterior) into a .png or .svg file on Qt's off-screen platform. writePlot
 * first checks the output suffix and the mix of options, then starts a QGuiApplication before any
 * drawing. The chart comes from the opened runs folder in one of three ways: a time series from
 * the gathered outputs, sensitivity indices from analyseRuns, or a metric against a varied key.
 * Errors print to standard error and exit 2; an empty chart is still written and exits 1.
 */
#include "app/plot_command.h"

#include <CLI/CLI.hpp>
#include <QGuiApplication>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "experiment/calibration_charts.h"
#include "experiment/collect.h"
#include "experiment/result_charts.h"
#include "experiment/sensitivity_runs.h"
#include "plot/chart_painter.h"

namespace pellumar::app {

// Only declares the options; their values reach r when cli.parse runs, so r must outlive parsing.
// CLI11 range-checks --width and --height, so writePlot passes them straight to QSize.
CLI::App* addPlotCommand(CLI::App& cli, PlotRequest& r) {
  auto* cmd = cli.add_subcommand(
      "plot", "Draw a chart of the results of the runs folder RUNS into OUT (.png or .svg) without a display. "
              "With --metric: the metric's mean per point against a varied key, with its 95 % interval and every "
              "replicate as a dot, one line per value of --by (or per scenario). With --series OUTPUT:COLUMN: the "
              "median over the replicates against time with 50 % and 90 % bands, one colour per point. With "
              "--analysis METRIC (a Morris or Sobol design): S1 and ST with their intervals per key, or mu* against "
              "sigma with each key named. With --posterior, RUNS is a calibration folder: each calibrated key's "
              "weighted histogram per generation, and the observed series against the median and 90 % band of the "
              "last generation's runs. Exit 0 when written, 1 when there was nothing to draw (the picture says so), "
              "2 on bad input.");
  cmd->add_option("RUNS", r.runs, "Runs folder")->required();
  cmd->add_option("OUT", r.out, "Picture to write, .png or .svg")->required();
  cmd->add_option("--metric", r.metric, "The metric to draw");
  cmd->add_option("--x", r.x, "The varied key along the x axis (default: the first numeric one)");
  cmd->add_option("--by", r.by, "One line per value of this varied key (default: per scenario)");
  cmd->add_option("--series", r.series, "OUTPUT:COLUMN against time instead of a metric");
  cmd->add_option("--points", r.points, "With --series: the points to draw, as 1,3,5 (default: the first 12)");
  cmd->add_option("--analysis", r.analysis, "The sensitivity indices of this metric (as experiment analyse gives them)");
  cmd->add_option("--metrics", r.metrics, "A file of [[output]] and [metric.NAME] tables added to the experiment's own");
  cmd->add_flag("--posterior", r.posterior, "RUNS is a calibration folder: draw its posterior");
  cmd->add_option("--width", r.width, "Width in pixels")->check(CLI::Range(200, 10000))->capture_default_str();
  cmd->add_option("--height", r.height, "Height in pixels")->check(CLI::Range(150, 10000))->capture_default_str();
  return cmd;
}

namespace {

// Prints with the program's prefix and returns exit code 2, so callers can write `return
// fail(...)`.
int fail(const std::string& message) {
  std::cerr << "pellumar: " << message << '\n';
  return 2;
}

// Empty text gives an empty list, which the series chart takes as its default of the first points.
// Each item must be 1 to 15 digits, which keeps std::stoll inside the long long range. "1,3,5"
// gives {1,3,5}; "1,,3" or "1,-3" throws ChartError, and writePlot turns that into exit 2.
std::vector<long long> pointList(const std::string& text) {
  std::vector<long long> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    if (item.empty() || item.size() > 15 || item.find_first_not_of("0123456789") != std::string::npos)
      throw ChartError("--points takes point numbers separated by commas, not \"" + text + "\"");
    out.push_back(std::stoll(item));
  }
  return out;
}

// Any exception while reading the calibration folder ends with exit 2. With no charts, one empty
// chart titled for the folder carries the note, so the written picture says why it is empty.
int writePosterior(const PlotRequest& r, const QString& out) {
  PosteriorCharts posterior;
  try {
    posterior = posteriorCharts(r.runs);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  // A copy, so the check below still sees whether the folder itself gave any charts.
  std::vector<Chart> charts = posterior.charts;
  if (charts.empty()) {
    charts.emplace_back();
    charts.back().title = "Posterior of " + r.runs;
    charts.back().note = posterior.note;
  }
  QString error;
  // The export happens before the empty case is reported, so a file is written even when the exit
  // is 1.
  if (!plot::exportCharts(charts, "Posterior of " + r.runs, out, QSize(r.width, r.height), &error))
    return fail(error.toStdString());
  if (posterior.charts.empty()) {
    std::cerr << "pellumar: " << r.runs << ": " << posterior.note << '\n';
    return 1;
  }
  return 0;
}

}  // namespace

int writePlot(int argc, char** argv, const PlotRequest& r) {
  const QString out = QString::fromStdString(r.out);
  if (!out.endsWith(".png", Qt::CaseInsensitive) && !out.endsWith(".svg", Qt::CaseInsensitive))
    return fail(r.out + ": a chart is written as .png or .svg");
  // A calibration folder is drawn as it is, so any other chart option beside --posterior is
  // refused.
  if (r.posterior && (!r.metric.empty() || !r.series.empty() || !r.analysis.empty() || !r.x.empty() || !r.by.empty() ||
                      !r.points.empty() || !r.metrics.empty()))
    return fail("--posterior draws a calibration folder as it is: it takes none of --metric, --series, --analysis, --x, "
                "--by, --points and --metrics");
  // Counts the chart kinds given: without --posterior, exactly one must be set. For example,
  // --metric m with --series o:c counts 2 and fails, and no option at all counts 0 and fails.
  if (!r.posterior && int(!r.metric.empty()) + int(!r.series.empty()) + int(!r.analysis.empty()) != 1)
    return fail("give one of --metric METRIC, --series OUTPUT:COLUMN, --analysis METRIC and --posterior");
  if (r.metric.empty() && (!r.x.empty() || !r.by.empty())) return fail("--x and --by go with --metric");
  if (r.series.empty() && !r.points.empty()) return fail("--points goes with --series");
  // Drawing needs fonts but no screen; only Qt's errors are passed on.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Only critical and fatal Qt messages reach standard error; other notes are dropped.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << "pellumar: " << message.toStdString() << '\n';
  });
  // Created only after every option check passed, so bad input fails before Qt starts.
  QGuiApplication app(argc, argv);
  if (r.posterior) return writePosterior(r, out);
  Chart chart;
  try {
    ExperimentFolder folder = openExperimentFolder(r.runs);
    Measures measures = folderMeasures(folder, r.metrics);
    GatherOptions gather;
    gather.askScheduler = false;
    if (!r.series.empty()) {
      auto colon = r.series.find(':');
      // Splits at the first colon, and both sides must be non-empty: "a:b" passes, while ":b",
      // "a:" and "ab" fail. "a:b:c" gives output "a" and column "b:c".
      if (colon == std::string::npos || colon == 0 || colon + 1 == r.series.size())
        return fail("--series takes OUTPUT:COLUMN, not \"" + r.series + "\"");
      SeriesChartRequest request{r.series.substr(0, colon), r.series.substr(colon + 1), pointList(r.points)};
      // Gathering runs on a copy with the metrics cleared, so it reads the outputs only.
      Measures outputsOnly = measures;
      outputsOnly.metrics.clear();  // the series reads the outputs itself
      chart = seriesChart(folder, gatherResults(folder, outputsOnly, gather), request);
    } else if (!r.analysis.empty()) {
      // This path needs no gathered results: analyseRuns gets the metric name and the extra
      // metrics file.
      chart = analysisChart(folder.name, analyseRuns(folder, {r.analysis, r.metrics, {}}));
    } else {
      chart = metricChart(gatherResults(folder, measures, gather), {r.metric, r.x, r.by});
    }
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  QString error;
  // An empty chart is exported too, so its note appears in the picture before exit 1.
  if (!plot::exportChart(chart, out, QSize(r.width, r.height), &error)) return fail(error.toStdString());
  if (chart.empty()) {
    std::cerr << "pellumar: " << r.runs << ": " << chart.note << '\n';
    return 1;
  }
  return 0;
}

}  // namespace pellumar::app
