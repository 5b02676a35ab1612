// The window with a large town, off-screen: the memory the town takes in
// the window, the map's draw on the "House Setup" page, and a release to
// every house through "Traditional" › "Releases" (with Ctrl+Z's undo and
// Ctrl+Shift+Z's redo).
//
//   bench_town_window [ROWS COLS [REPEATS]]
//
// Defaults: a 1000 x 1000 town, one container a house and no egg cohorts
// (as `pellumar-cli setup generate --rows 1000 --cols 1000 --containers 1
// --egg-cohorts 0` writes it), 5 repeats. Goals: the map draws in under
// 100 ms, a release to every house takes under 1 s, and the window's memory
// with the town stays within 1.5 times the file's size above its memory
// with the small default town.
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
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

#include "house/house_setup_file.h"
#include "house/town_generator.h"
#include "ui/house_setup_page.h"
#include "ui/main_window.h"
#include "ui/scripted_services.h"
#include "ui/town_commands.h"
#include "ui/town_map.h"
#include "ui/town_undo.h"
#include "bench_timing.h"

namespace {

using namespace pellumar;
using bench::milliseconds;
using bench::median;
using bench::report;
using bench::residentMB;

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int rows = 1000, columns = 1000, repeats = 5;
  if (argc >= 3) {
    rows = std::atoi(argv[1]);
    columns = std::atoi(argv[2]);
    if (argc >= 4) repeats = std::max(1, std::atoi(argv[3]));
  }
  QApplication app(argc, argv);
  bool ok = true;

  const bench::ScratchFolder scratch(true);
  const auto& folder = scratch.path();
  std::filesystem::copy_file(PELLUMAR_DATA_DIR "/Default_Pellumar.setup", folder / "Default_Pellumar.setup");
  std::filesystem::copy_file(PELLUMAR_DATA_DIR "/Default_Pellumar.conf", folder / "Default_Pellumar.conf");
  const std::string file = (folder / "town.setup").string();
  {
    UniformGenerator rng;
    rng.seed(1);
    const HouseSetup generated = generateTown(TownShape{rows, columns, 1, 0}, rng);
    saveHouseSetupFile(file, generated.grid, generated.houses);
  }
  malloc_trim(0);
  const double fileMB = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
  std::printf("town: %d x %d houses, one container each; file %.1f MB\n", rows, columns, fileMB);

  {
    auto dialogs = std::make_unique<ui::ScriptedDialogs>();
    ui::ScriptedDialogs* said = dialogs.get();
    ui::MainWindow window(std::move(dialogs), std::make_unique<ui::ScriptedLauncher>());
    window.resize(1400, 1000);
    window.show();  // loads the default files
    auto* tabs = window.control<QTabWidget>(QStringLiteral("tabControl1"));
    tabs->setCurrentWidget(window.control<QWidget>(QStringLiteral("HouseSetup_TP"))->parentWidget()->parentWidget());
    ui::TownMap& map = *window.houseSetup().map();
    QApplication::processEvents();
    map.repaint();
    malloc_trim(0);
    const double small = residentMB();

    const double load = milliseconds([&] { window.town().loadTown(QString::fromStdString(file)); });
    QApplication::processEvents();
    malloc_trim(0);
    const double loaded = residentMB();
    const double ratio = (loaded - small) / fileMB;
    std::printf("%-48s %9.2f ms (once)\n", "load through the window", load);
    std::printf("%-48s %9.1f MB above the default town: %.2f x the file, %s (goal <= 1.5 x)\n",
                "window memory with the town", loaded - small, ratio, ratio <= 1.5 ? "ok" : "OVER");
    ok = ok && ratio <= 1.5;

    std::vector<double> draw;
    for (int i = 0; i < repeats; ++i)
      draw.push_back(milliseconds([&] {
        map.refresh();
        map.repaint();
      }));
    ok = report("map on the page: measure painted and drawn", draw, 100) && ok;

    // Every house, male adults; Ctrl+Z's undo after each.
    window.control<QRadioButton>(QStringLiteral("ReleaseEverywhere_RB"))->setChecked(true);
    window.control<QRadioButton>(QStringLiteral("ReleaseMales_RB"))->setChecked(true);
    auto* place = window.control<QPushButton>(QStringLiteral("ReleasePlace_BT"));
    std::vector<double> releases, undos, redos;
    for (int i = 0; i < repeats; ++i) {
      releases.push_back(milliseconds([&] {
        place->click();
        QApplication::processEvents();
      }));
      undos.push_back(milliseconds([&] {
        window.townUndo().undoLast();
        QApplication::processEvents();
      }));
      redos.push_back(milliseconds([&] {
        window.townUndo().redoNext();
        QApplication::processEvents();
      }));
      window.townUndo().undoLast();
    }
    if (!said->warnings.isEmpty()) std::printf("warning: %s\n", said->warnings.join("\n").toStdString().c_str());
    ok = report("release of male adults to every house (window)", releases, 1000) && ok;
    ok = report("  and its undo (window)", undos, 1000) && ok;
    ok = report("  and its redo (window)", redos, 1000) && ok;
  }
  return ok ? 0 : 1;
}
