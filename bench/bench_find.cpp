// Find and change marks at the speed of typing, off-screen: a search as the
// field shows it, the marks after a keystroke (configuration only, and with
// the town to compare), the Changes panel's refresh, and a patch.
//
//   bench_find [ROWS COLS [REPEATS]]
//
// Defaults: a 100 x 100 town (10 containers a house, 2 egg cohorts each),
// 21 repeats. Goal: the median of each step under 50 ms.
#include <QApplication>
#include <QLineEdit>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "config/config_compare.h"
#include "house/house_setup_file.h"
#include "house/town_generator.h"
#include "ui/change_marks.h"
#include "ui/changes_panel.h"
#include "ui/main_window.h"
#include "ui/parameter_finder.h"
#include "ui/scripted_services.h"
#include "ui/town_commands.h"
#include "bench_timing.h"

namespace {

using namespace pellumar;
using bench::milliseconds;

// Takes the times by value, so sorting leaves the caller's vector alone. It needs at least one
// time, and main clamps repeats to one or more.
bool report(const char* what, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  // With an even count this takes the upper of the two middle values: with 4 times, it takes index
  // 2.
  const double m = times[times.size() / 2];
  std::printf("%-44s median %8.3f ms   min %8.3f   max %8.3f   %s\n", what, m, times.front(), times.back(),
              m < 50 ? "ok (< 50 ms)" : "SLOW (goal < 50 ms)");
  return m < 50;
}

}  // namespace

int main(int argc, char** argv) {
  // The final 0 keeps any QT_QPA_PLATFORM already set. Otherwise Qt draws off-screen, so no
  // display is needed. This has to be set before QApplication is built.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  TownShape shape{100, 100, 10, 2};
  int repeats = 21;
  // Only rows and columns come from the command line; containers and egg cohorts stay at 10 and 2.
  // atoi gives 0 for text that is not a number.
  if (argc >= 3) shape = TownShape{std::atoi(argv[1]), std::atoi(argv[2]), 10, 2};
  if (argc >= 4) repeats = std::max(1, std::atoi(argv[3]));
  QApplication app(argc, argv);

  const bench::ScratchFolder scratch(true);
  const auto& folder = scratch.path();
  bool ok = true;
  {
    UniformGenerator rng;
    rng.seed(7);
    // A fixed seed builds the same town on every run, so times compare across runs.
    const HouseSetup town = generateTown(shape, rng);
    saveHouseSetupFile((folder / "town.setup").string(), town.grid, town.houses);
    auto dialogs = std::make_unique<ui::ScriptedDialogs>();
    // The scripted dialog answers the next file-open request with the town's path, so loadTownFile
    // below reads it without a user.
    dialogs->openAnswers << QString::fromStdString((folder / "town.setup").string());
    ui::MainWindow window(std::move(dialogs), std::make_unique<ui::ScriptedLauncher>());
    window.loadDefaultFiles();
    window.town().loadTownFile();
    std::printf("town: %d x %d, %zu houses\n", shape.rows, shape.columns, window.document().town.houses.size());

    const char* queries[] = {"egg survival", "temperature", "medea", "NOMINAL_DAILY_SURVIVAL_EGGS", "s"};
    std::vector<double> search, marks, marksTown, panel, patch;
    auto* box = window.control<QLineEdit>(QStringLiteral("EggNominalSurvival_TB"));
    // Set once, before the loop, so every panel refresh and patch compares against the defaults.
    window.changes().compareWith(ui::ChangesPanel::Against::Defaults);
    for (int i = 0; i < repeats; ++i) {
      // The queries cycle: repeat 5 runs "egg survival" again.
      const QString q = QString::fromLatin1(queries[i % std::size(queries)]);
      search.push_back(milliseconds([&] { window.finder().search(q); }));
      // A new value each repeat (0.5, 0.501, ...) makes each keystroke change the field's text.
      box->setText(QString::number(0.5 + i * 0.001));
      marks.push_back(milliseconds([&] { window.marks().refresh(); }));
      // This makes the next refresh also compare the town, unlike the refresh timed just before
      // it.
      window.marks().townMayHaveChanged();
      marksTown.push_back(milliseconds([&] { window.marks().refresh(); }));
      panel.push_back(milliseconds([&] { window.changes().refresh(); }));
      patch.push_back(milliseconds([&] { (void)configPatch(window.marks().defaults(), window.marks().now(), "defaults"); }));
    }
    // report comes before && so every step still prints after one misses its goal.
    ok = report("search, hits listed", search) && ok;
    ok = report("marks after a keystroke", marks) && ok;
    ok = report("marks after a town change", marksTown) && ok;
    ok = report("Changes panel against defaults", panel) && ok;
    ok = report("patch against defaults", patch) && ok;
  }
  // The exit code is 1 when any median reached 50 ms.
  return ok ? 0 : 1;
}
