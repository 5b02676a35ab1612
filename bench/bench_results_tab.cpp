// The Experiment page's Results tab on 10,000 runs (1,000 points of 10
// replicates, two metrics, every run finished with its metrics.json): the
// collect from pressing Collect to the table and chart shown, the longest
// pause of the window's event loop meanwhile (goal: under 100 ms), and a
// redraw of the chart (the metric chart with 10,000 dots) at 1600 x 1000.
// Goal: collect and redraw under 2 s.
// Usage: bench_results_tab  (in a folder under /tmp, or PELLUMAR_BENCH_DIR)
#include <QApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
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

  QElapsedTimer t, gap;
  t.start();
  gap.start();
  qint64 longest = 0;
  QFuture<bool> collected = results.collect();
  while (!collected.isFinished()) {
    app.processEvents(QEventLoop::AllEvents, 5);
    longest = std::max(longest, gap.restart());
  }
  results.chart()->repaint();
  const qint64 total = t.elapsed();
  std::printf("collect 10,000 runs to table and chart shown: %lld ms (ok: %s); longest event-loop pause %lld ms\n",
              static_cast<long long>(total), collected.result() ? "yes" : "no", static_cast<long long>(longest));
  t.restart();
  for (int i = 0; i < 10; ++i) results.chart()->repaint();
  std::printf("redraw of the chart with 10,000 dots: %.1f ms each\n", static_cast<double>(t.elapsed()) / 10);
  fs::remove_all(dir);
  return 0;
}
