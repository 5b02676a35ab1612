// The "House Setup" page on a large town, off-screen: moving the house spin
// box (the view refreshes) and "Add this Container" to every house.
//
//   bench_house_page [ROWS COLS CONTAINERS EGG_COHORTS [REPEATS]]
//
// Defaults: a 100 x 100 town, 10 containers a house, 2 egg cohorts each,
// 7 repeats of each step (the first "Add this Container" after a load: 3,
// each on a fresh load). Goal: the median of each step under 50 ms.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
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
#include "ui/main_window.h"
#include "ui/scripted_services.h"
#include "ui/house_setup_page.h"
#include "ui/town_commands.h"
#include "bench_timing.h"

namespace {

using namespace pellumar;
using bench::milliseconds;
using bench::median;

void report(const char* what, const std::vector<double>& times, bool* ok) {
  const double m = median(times);
  std::printf("%-40s median %8.3f ms   min %8.3f   max %8.3f   %s\n", what, m,
              *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()),
              m < 50 ? "ok (< 50 ms)" : "SLOW (goal < 50 ms)");
  if (m >= 50) *ok = false;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  TownShape shape{100, 100, 10, 2};
  int repeats = 7;
  if (argc >= 5) {
    shape = TownShape{std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4])};
    if (argc >= 6) repeats = std::max(1, std::atoi(argv[5]));
  }
  QApplication app(argc, argv);

  // The town, in a folder of its own that becomes the working folder.
  const bench::ScratchFolder scratch(true);
  const auto& folder = scratch.path();
  int status = 0;
  {
    UniformGenerator rng;
    rng.seed(7);
    const HouseSetup town = generateTown(shape, rng);
    saveHouseSetupFile((folder / "town.setup").string(), town.grid, town.houses);
    std::printf("town: %d x %d, %d containers a house, %d egg cohorts each; file %.1f MB\n", shape.rows,
                shape.columns, shape.containersPerHouse, shape.eggCohortsPerContainer,
                std::filesystem::file_size(folder / "town.setup") / 1e6);

    auto dialogs = std::make_unique<ui::ScriptedDialogs>();
    ui::ScriptedDialogs* d = dialogs.get();
    ui::MainWindow window(std::move(dialogs), std::make_unique<ui::ScriptedLauncher>());
    window.loadDefaultFiles();  // no default files here: the window opens on built-in values
    d->warnings.clear();
    const QString file = QString::fromStdString((folder / "town.setup").string());
    auto load = [&] {
      d->openAnswers << file;
      window.town().loadTownFile();
    };
    const std::vector<Building>& loaded = window.document().town.houses;
    const double loadMs = milliseconds(load);
    if (!d->warnings.isEmpty() || loaded.size() != town.houses.size()) {
      std::fprintf(stderr, "the town did not load: %s\n", qPrintable(d->warnings.join("\n")));
      status = 2;
    } else {
      std::printf("%-40s %8.1f ms (once)\n", "load through \"Load file\"", loadMs);
      bool ok = true;
      auto* houseSpin = window.control<QSpinBox>(QStringLiteral("AddContainer_House_nUD"));
      auto* containerSpin = window.control<QSpinBox>(QStringLiteral("AddContainer_Container_nUD"));
      const int houses = static_cast<int>(loaded.size());

      // (a) Moving the house spin box to another house.
      std::vector<double> move;
      for (int i = 0; i < repeats; ++i) {
        const int target = (houses / 2 + 7919 * (i + 1)) % houses;
        const int next = target == houseSpin->value() ? (target + 1) % houses : target;
        move.push_back(milliseconds([&] { houseSpin->setValue(next); }));
      }
      report("house spin box to another house", move, &ok);

      // (b) "Add this Container" to every house, from the container shown.
      // The first press after a load grows every house's container list
      // past the room the reader gave it, so it is timed on its own: once on
      // the town as loaded above (the process has never held that much
      // memory, so the new lists fault in fresh pages), then on reloads.
      auto* target = window.control<QLineEdit>(QStringLiteral("AddContainer_toHouse_TB"));
      auto* add = window.control<QPushButton>(QStringLiteral("AddContainer_BT"));
      auto press = [&] { add->click(); };
      std::vector<double> first, again;
      for (int i = 0; i < 3 && status == 0; ++i) {
        if (i > 0) load();
        containerSpin->setValue(0);
        target->setText(QStringLiteral("all"));
        const std::size_t before = loaded.back().Containers.size();
        first.push_back(milliseconds(press));
        if (i == 0) std::printf("%-40s %8.3f ms\n", "\"Add this Container\" all, first ever", first[0]);
        if (!(d->warnings.isEmpty() && d->notices.isEmpty()) || loaded.back().Containers.size() != before + 1) status = 2;
      }
      const std::size_t firstBefore = loaded.front().Containers.size();
      const std::size_t lastBefore = loaded.back().Containers.size();
      for (int i = 0; i < repeats && status == 0; ++i) again.push_back(milliseconds(press));
      if (status != 0 || !(d->warnings.isEmpty() && d->notices.isEmpty()) || loaded.front().Containers.size() != firstBefore + repeats ||
          loaded.back().Containers.size() != lastBefore + repeats) {
        std::fprintf(stderr, "\"Add this Container\" did not add to every house: %s\n",
                     qPrintable((d->warnings + d->notices).join("\n")));
        status = 2;
      } else {
        report("\"Add this Container\" all, first press", first, &ok);
        report("\"Add this Container\" all, next presses", again, &ok);
      }
      if (status == 0 && !ok) status = 1;
    }
  }
  return status;
}
