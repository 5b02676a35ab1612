// The town at scale, off-screen: the memory a loaded town takes, the map's
// first draw and its repaints after zoom and pan, and a release to every
// house (with its undo and redo).
//
//   bench_town [ROWS COLS [REPEATS]]
//
// Defaults: a 1000 x 1000 town, one container a house and no egg cohorts
// (as `pellumar-cli setup generate --rows 1000 --cols 1000 --containers 1
// --egg-cohorts 0` writes it), 7 repeats of each step. Goals: the map draws
// in under 100 ms, a release to every house takes under 1 s, and the town
// takes at most 1.5 times its file's size above the small default town.
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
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
#include "house/release.h"
#include "house/town_generator.h"
#include "ui/town_map.h"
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
  int rows = 1000, columns = 1000, repeats = 7;
  if (argc >= 3) {
    rows = std::atoi(argv[1]);
    columns = std::atoi(argv[2]);
    if (argc >= 4) repeats = std::max(1, std::atoi(argv[3]));
  }
  QApplication app(argc, argv);
  bool ok = true;

  const bench::ScratchFolder scratch(false);
  const auto& folder = scratch.path();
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

  // Memory: the small default town loaded, then the large one in its place.
  HouseSetup town = readHouseSetupFile(PELLUMAR_DATA_DIR "/Default_Pellumar.setup");
  malloc_trim(0);
  const double small = residentMB();
  town = HouseSetup();
  town = readHouseSetupFile(file);
  const double loaded = residentMB();
  malloc_trim(0);
  const double trimmed = residentMB();
  const double ratio = (trimmed - small) / fileMB;
  std::printf("%-44s %9.1f MB above the default town (%.1f MB before returning freed memory): "
              "%.2f x the file, %s (goal <= 1.5 x)\n",
              "memory of the loaded town", trimmed - small, loaded - small, ratio, ratio <= 1.5 ? "ok" : "OVER");
  ok = ok && ratio <= 1.5;

  // The map: first draw (painting the measure and the first paint), then
  // repaints after a zoom and after a pan.
  {
    ui::TownMap map;
    map.resize(900, 800);
    QImage screen(map.size(), QImage::Format_RGB32);
    auto paint = [&] { map.render(&screen); };
    // The window has painted before it shows a town: fonts are set up.
    paint();
    std::vector<double> first, refresh, zoom, pan;
    for (int i = 0; i < repeats; ++i) {
      first.push_back(milliseconds([&] {
        map.setTown(&town);
        paint();
      }));
      refresh.push_back(milliseconds([&] { map.refresh(); }));
    }
    std::printf("%-44s %9.2f ms (the very first, memory still to be mapped)\n", "map: first draw of the town", first[0]);
    ok = first[0] < 100 && ok;
    ok = report("map: draw of a town set anew", first, 100) && ok;
    ok = report("map: measure painted anew (refresh)", refresh, 100) && ok;
    for (int i = 0; i < repeats; ++i)
      zoom.push_back(milliseconds([&] {
        map.zoomAt(QPointF(450, 400), i % 2 ? 0.5 : 2.0);
        paint();
      }));
    map.zoomAt(QPointF(450, 400), 8);
    for (int i = 0; i < repeats; ++i)
      pan.push_back(milliseconds([&] {
        map.panBy(QPointF(i % 2 ? -37 : 37, 21));
        paint();
      }));
    ok = report("map: repaint after a zoom", zoom, 100) && ok;
    ok = report("map: repaint after a pan (zoomed in)", pan, 100) && ok;
    map.resetView();
    QString error;
    const double png = milliseconds([&] { map.exportTo(QString::fromStdString((folder / "town.png").string()), &error); });
    std::printf("%-44s %9.2f ms (once)\n", "map: PNG export", png);
  }

  // A release to every house, taken back each time.
  for (const ReleaseStageRow& stage : {stageRow(ReleaseStage::MaleAdults), stageRow(ReleaseStage::Larvae)}) {
    Release r;
    r.stage = stage.stage;
    r.numberPerHouse = 50;
    r.genotype = 1;
    r.when = ReleaseSeries{30, 7, 1};
    std::vector<double> times, undos, redos;
    for (int i = 0; i < repeats; ++i) {
      // As the window's history keeps it: redo runs the release again.
      BulkUndo record;
      times.push_back(milliseconds([&] { release(town.houses, town.grid, r, &record); }));
      record.again = [r](std::vector<Building>& houses, GridSize& grid, BulkUndo& rec) {
        release(houses, grid, r, &rec);
      };
      undos.push_back(milliseconds([&] { undo(town, record); }));
      redos.push_back(milliseconds([&] { redo(town, record); }));
      undo(town, record);
    }
    const std::string what = "release of " + std::string(stage.plural) + " to every house";
    ok = report(what.c_str(), times, 1000) && ok;
    ok = report("  and its undo", undos, 1000) && ok;
    ok = report("  and its redo", redos, 1000) && ok;
  }
  return ok ? 0 : 1;
}
