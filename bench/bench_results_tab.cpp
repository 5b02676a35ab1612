// The Experiment page's Results tab on 10,000 runs (1,000 points of 10
// replicates, two metrics, every run finished with its metrics.json and a
// daily output of 365 days): the collect from pressing Collect to the table
// and chart shown, and a redraw of the chart (the metric chart with 10,000
// dots) at 1600 x 1000 (goal: both together under 2 s); the time series of
// the first 12 points (120 files) read and drawn with their bands; and the
// longest gap between the ticks of a 10 ms timer of the window meanwhile
// (goal: under 100 ms).
// Usage: bench_results_tab  (in a folder under /tmp, or PELLUMAR_BENCH_DIR)
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "document/editor_document.h"
#include "experiment/measures_file.h"
#include "experiment/plan.h"
#include "experiment/run_folder.h"
#include "experiment/run_outputs.h"
#include "ui/chart_view.h"
#include "ui/experiment_results.h"
#include "ui/run_controller.h"
#include "ui/scripted_services.h"
#include "ui/status_log.h"

namespace fs = std::filesystem;
using namespace pellumar;

namespace {

// Runs the event loop until future is done; the longest gap between the
// ticks of a 10 ms timer meanwhile, in ms.
qint64 longestGapUntil(const QFuture<bool>& future) {
  QElapsedTimer gap;
  qint64 longest = 0;
  QTimer tick;
  tick.setInterval(10);
  QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, gap.restart()); });
  QEventLoop loop;
  QFutureWatcher<bool> watcher;
  QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
  gap.start();
  tick.start();
  watcher.setFuture(future);
  if (!future.isFinished()) loop.exec();
  return std::max(longest, gap.elapsed());
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const char* base = std::getenv("PELLUMAR_BENCH_DIR");
  fs::path dir = fs::path(base ? base : fs::temp_directory_path().string()) / ("bench-results-tab-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "e.toml") << "setup = \"town.setup\"\nreplicates = 10\n[vary]\n"
                                   "NUMBER_OF_DAYS = { from = 1, to = 50, step = 1 }\n"
                                   "NOMINAL_DAILY_SURVIVAL_EGGS = { from = 0.5, to = 0.99, count = 20 }\n"
                                   "[[output]]\nname = \"daily\"\nfile = \"standin-daily.csv\"\ntime = \"day\"\n"
                                   "[metric.females_end]\noutput = \"daily\"\ncolumn = \"females\"\nreduce = \"last\"\n"
                                   "[metric.eggs_mean]\noutput = \"daily\"\ncolumn = \"eggs\"\nreduce = \"mean\"\n";
  fs::copy_file(std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.setup", dir / "town.setup");
  writePlan(makePlan((dir / "e.toml").string()), (dir / "runs").string());
  ExperimentFolder folder = openExperimentFolder((dir / "runs").string());
  const Measures measures = folderMeasures(folder);
  const std::string sha = measuresSha256(measures);
  RunStatus done;
  done.state = RunState::Finished;
  done.exitCode = 0;
  done.seconds = 1;
  for (long long r = 1; r <= folder.runs; ++r) {
    writeRunStatus(folder.runFile(r, runs_folder::kStatus), done);
    const double v = static_cast<double>(r % 997);
    writeMetricsFile(folder.runDir(r), sha, measures, {MetricValue::of(v * 3), MetricValue::of(v)});
    std::ofstream daily(folder.runFile(r, "standin-daily.csv"));
    daily << "day,eggs,larvae,pupae,females,males\n";
    // Smooth seasons, each replicate a little off the others, as the engine's are.
    for (int day = 1; day <= 365; ++day) {
      const double season = std::sin(day / 58.0), wobble = static_cast<double>(r % 13);
      daily << day << ',' << 800 + 500 * season + 10 * wobble << ",1,2," << 300 + 200 * season + 5 * wobble << ",4\n";
    }
  }

  QWidget window;
  EditorDocument document;
  ui::WidgetRegistry registry;
  ui::ScriptedDialogs dialogs;
  ui::StatusLog log;
  ui::WindowContext context(window, document, registry, dialogs, log);
  ui::RunController controller(context);
  ui::ExperimentResults results(context, controller);
  results.resize(1600, 1000);
  results.show();
  QFuture<bool> opened = controller.openRunsFolder(QString::fromStdString(folder.root));
  while (!opened.isFinished()) app.processEvents(QEventLoop::AllEvents, 10);

  QElapsedTimer t;
  t.start();
  QFuture<bool> collected = results.collect();
  const qint64 collectGap = longestGapUntil(collected);
  results.chart()->repaint();
  const qint64 collect = t.elapsed();
  t.restart();
  for (int i = 0; i < 10; ++i) results.chart()->repaint();
  const double redraw = static_cast<double>(t.elapsed()) / 10;
  std::printf("collect 10,000 runs to table and chart shown: %lld ms (ok: %s); longest gap of a 10 ms timer %lld ms "
              "(goal 100)\n",
              static_cast<long long>(collect), collected.result() ? "yes" : "no", static_cast<long long>(collectGap));
  std::printf("redraw of the chart with 10,000 dots: %.1f ms; collect and redraw %.0f ms (goal 2000)\n", redraw,
              static_cast<double>(collect) + redraw);

  t.restart();
  results.columnBox()->setCurrentText(QStringLiteral("females"));
  results.setView(ui::ExperimentResults::View::Series);
  QFuture<bool> series = results.seriesShown();
  const qint64 seriesGap = longestGapUntil(series);
  results.chart()->repaint();
  const qint64 seriesRead = t.elapsed();
  t.restart();
  for (int i = 0; i < 10; ++i) results.chart()->repaint();
  std::printf("series of the first 12 points (120 runs of 365 days) read and shown: %lld ms (ok: %s); longest gap %lld ms; "
              "redraw %.1f ms\n",
              static_cast<long long>(seriesRead), series.result() ? "yes" : "no", static_cast<long long>(seriesGap),
              static_cast<double>(t.elapsed()) / 10);
  fs::remove_all(dir);
  return 0;
}
