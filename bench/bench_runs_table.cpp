// The Experiment page's runs table on 10,000 runs: opening the folder (every
// status read once), one poll tick (2,000 status files looked at, none
// changed) and a whole poll round with 100 runs changed. The window polls
// one tick every 500 ms, so a tick must stay far below that.
// Usage: bench_runs_table  (in a folder under /tmp, or PELLUMAR_BENCH_DIR)
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "experiment/plan.h"
#include "experiment/run_folder.h"
#include "ui/runs_model.h"

namespace fs = std::filesystem;
using namespace pellumar;

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const char* base = std::getenv("PELLUMAR_BENCH_DIR");
  fs::path dir = fs::path(base ? base : fs::temp_directory_path().string()) / ("bench-runs-table-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "e.toml") << "setup = \"town.setup\"\n[vary]\nNUMBER_OF_DAYS = { from = 1, to = 10000, step = 1 }\n";
  fs::copy_file(std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.setup", dir / "town.setup");
  Plan p = makePlan((dir / "e.toml").string());
  writePlan(p, (dir / "runs").string());
  ExperimentFolder folder = openExperimentFolder((dir / "runs").string());
  RunStatus done;
  done.state = RunState::Finished;
  done.exitCode = 0;
  done.seconds = 1;
  for (long long r = 1; r <= folder.runs; r += 2) writeRunStatus(folder.runFile(r, runs_folder::kStatus), done);

  ui::RunsModel model;
  double t = now();
  model.open(folder, false);
  std::printf("open 10,000 runs (5,000 status files): %.0f ms\n", (now() - t) * 1e3);
  t = now();
  model.poll(2000);
  std::printf("one poll tick, 2,000 runs, none changed: %.1f ms\n", (now() - t) * 1e3);
  for (long long r = 2; r <= 200; r += 2) writeRunStatus(folder.runFile(r, runs_folder::kStatus), done);
  t = now();
  for (int i = 0; i < 5; ++i) model.poll(2000);
  std::printf("a whole round (5 ticks), 100 runs changed: %.1f ms; finished now %lld\n", (now() - t) * 1e3,
              model.count(RunState::Finished));
  fs::remove_all(dir);
  return 0;
}
