// The town map, off-screen: cell colours, click and drag mapping, pan and
// zoom, a town that does not fit its grid, the exports and `pellumar map`.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QXmlStreamReader>
#include <sys/wait.h>

#include "house/house_edit.h"
#include "house/house_setup_file.h"
#include "house/release.h"
#include "test_support.h"
#include "ui/town_map.h"

namespace pellumar::test {
namespace {

// 2 rows x 3 columns; house h holds h containers, house 5 an ovitrap too.
HouseSetup smallTown() {
  HouseSetup t;
  t.grid = GridSize{6, 2, 3};
  t.houses.resize(6);
  for (std::size_t h = 0; h < 6; ++h)
    for (std::size_t k = 0; k < h; ++k) addRecord(t.houses, {h}, Receptacle());
  addRecord(t.houses, {5}, ovitrapContainer(365, 15, 201.06));
  return t;
}

struct MapTest : ::testing::Test {
  HouseSetup town = smallTown();
  ui::TownMap map;
  void SetUp() override {
    map.resize(320, 260);
    map.setTown(&town);
  }
  QRgb shown(int house) {
    const QImage image = map.grab().toImage();
    return image.pixel(map.centreOf(house).toPoint()) | 0xff000000u;
  }
};

TEST_F(MapTest, CellsTakeTheColourOfTheirValue) {
  const ui::TownPicture& p = map.picture();
  ASSERT_FALSE(p.cells.isNull());
  EXPECT_EQ(p.low, 0);
  EXPECT_EQ(p.high, 6);  // house 5: five containers and an ovitrap
  EXPECT_EQ(shown(0), ui::scaleColour(0));
  EXPECT_EQ(shown(5), ui::scaleColour(1));
  EXPECT_EQ(shown(3), ui::scaleColour(0.5));
  EXPECT_NE(shown(1), shown(2));

  map.setMeasure(TownMeasure::Ovitraps);
  EXPECT_EQ(shown(5), ui::scaleColour(1));
  EXPECT_EQ(shown(4), ui::scaleColour(0));

  // No house has a release: every cell is grey.
  map.setMeasure(TownMeasure::ReleaseDate);
  EXPECT_FALSE(map.picture().anyValue);
  EXPECT_EQ(shown(2), ui::kNoValueColour);
}

TEST_F(MapTest, RefreshShowsWhatTheTownBecame) {
  map.setMeasure(TownMeasure::Males);
  EXPECT_EQ(shown(1), ui::scaleColour(0));
  Male_Adult_Cohort males;
  males.Number = 40;
  males.Release_Date = 12;
  addRecord(town.houses, {1}, males);
  map.refresh();
  EXPECT_EQ(shown(1), ui::scaleColour(1));
  map.setMeasure(TownMeasure::ReleaseDate);
  EXPECT_EQ(shown(1), ui::colourOf(map.picture(), 12));
  EXPECT_EQ(shown(0), ui::kNoValueColour);
  EXPECT_NE(map.figuresText(1).indexOf("First release: day 12"), -1) << map.figuresText(1).toStdString();
}

TEST_F(MapTest, ClickSelectsAHouseAndADragARegion) {
  QSignalSpy house(&map, &ui::TownMap::houseSelected);
  QSignalSpy region(&map, &ui::TownMap::regionSelected);
  for (int h : {0, 4, 5}) {
    QTest::mouseClick(&map, Qt::LeftButton, {}, map.centreOf(h).toPoint());
    ASSERT_EQ(house.count(), 1) << h;
    EXPECT_EQ(house.takeFirst().at(0).toInt(), h);
  }
  QTest::mouseClick(&map, Qt::LeftButton, {}, QPoint(1, 1));  // beside the town
  EXPECT_EQ(house.count(), 0);

  // From house 1 (row 0, column 1) to house 5 (row 1, column 2).
  QTest::mousePress(&map, Qt::LeftButton, {}, map.centreOf(1).toPoint());
  QTest::mouseMove(&map, map.centreOf(5).toPoint());
  QTest::mouseRelease(&map, Qt::LeftButton, {}, map.centreOf(5).toPoint());
  ASSERT_EQ(region.count(), 1);
  EXPECT_EQ(region.takeFirst(), (QList<QVariant>{0, 1, 1, 2}));
  EXPECT_EQ(house.count(), 0);

  // A band that reaches past the town is clipped to the grid.
  QTest::mousePress(&map, Qt::LeftButton, {}, map.centreOf(3).toPoint());
  QTest::mouseMove(&map, QPoint(map.width() - 2, 2));
  QTest::mouseRelease(&map, Qt::LeftButton, {}, QPoint(map.width() - 2, 2));
  ASSERT_EQ(region.count(), 1);
  EXPECT_EQ(region.takeFirst(), (QList<QVariant>{0, 1, 0, 2}));
}

TEST_F(MapTest, CtrlBuildsASelectionOfHousesForARelease) {
  QSignalSpy changed(&map, &ui::TownMap::selectionChanged);
  QSignalSpy house(&map, &ui::TownMap::houseSelected);
  const QRgb plain = shown(2);
  for (int h : {4, 2, 0, 2}) QTest::mouseClick(&map, Qt::LeftButton, Qt::ControlModifier, map.centreOf(h).toPoint());
  EXPECT_EQ(map.selectedHouses(), (std::vector<std::size_t>{0, 4}));  // house 2 in and out again
  EXPECT_EQ(changed.count(), 4);
  EXPECT_EQ(changed.last().at(0).toInt(), 2);
  EXPECT_EQ(house.count(), 0);
  EXPECT_EQ(shown(2), plain);
  EXPECT_NE(shown(4), ui::scaleColour(4.0 / 6));  // marked as selected

  // Ctrl with a drag adds the houses of the region: row 1, columns 1 to 2.
  QTest::mousePress(&map, Qt::LeftButton, Qt::ControlModifier, map.centreOf(4).toPoint());
  QTest::mouseMove(&map, map.centreOf(5).toPoint());
  QTest::mouseRelease(&map, Qt::LeftButton, Qt::ControlModifier, map.centreOf(5).toPoint());
  EXPECT_EQ(map.selectedHouses(), (std::vector<std::size_t>{0, 4, 5}));

  // What the window passes to a release: exactly these houses get cohorts.
  Release r;
  r.numberPerHouse = 3;
  r.where.kind = HousePattern::Kind::Listed;
  r.where.houses = map.selectedHouses();
  release(town.houses, town.grid, r);
  for (std::size_t h = 0; h < 6; ++h)
    EXPECT_EQ(town.houses[h].Male_Adult_Cohorts.size(), h == 0 || h == 4 || h == 5 ? 1u : 0u) << h;

  map.refresh();  // same grid: the selection stays
  EXPECT_EQ(map.selectedHouses().size(), 3u);
  resizeGrid(town.houses, town.grid, 3, 3, ResizeMode::KeepByIndex);
  map.refresh();  // another grid: house numbers name other places, so it is dropped
  EXPECT_TRUE(map.selectedHouses().empty());
}

TEST_F(MapTest, WheelZoomsAboutTheCursorAndTheMiddleButtonPans) {
  const QPointF at = map.centreOf(4);
  const double before = map.cellSize();
  QWheelEvent wheel(at, map.mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&map, &wheel);
  EXPECT_NEAR(map.cellSize(), before * 1.5625, 1e-9);
  EXPECT_EQ(map.houseAt(at), 4);  // the house under the cursor stays there
  EXPECT_NEAR(map.centreOf(4).x(), at.x(), 1e-9);

  const QPointF house0 = map.centreOf(0);
  QTest::mousePress(&map, Qt::MiddleButton, {}, QPoint(100, 100));
  QTest::mouseMove(&map, QPoint(120, 90));
  QTest::mouseRelease(&map, Qt::MiddleButton, {}, QPoint(120, 90));
  auto movedBy = [&](QPointF d) {
    const QPointF now = map.centreOf(0) - house0;
    return std::abs(now.x() - d.x()) < 1e-9 && std::abs(now.y() - d.y()) < 1e-9;
  };
  EXPECT_TRUE(movedBy({20, -10}));

  // A refresh keeps the view the user made; resetting fits the town again.
  map.refresh();
  EXPECT_TRUE(movedBy({20, -10}));
  map.resetView();
  EXPECT_EQ(map.cellSize(), before);
}

TEST_F(MapTest, ATownThatDoesNotFitItsGridIsNotDrawn) {
  town.grid = GridSize{6, 2, 4};  // 8 cells for 6 houses
  map.refresh();
  EXPECT_TRUE(map.picture().cells.isNull());
  EXPECT_EQ(map.picture().problem.toStdString(),
            "The town has 6 houses but its grid is 2 x 4 = 8: the map cannot place them. "
            "Set the grid to the town's size first.");
  EXPECT_EQ(map.houseAt(QPointF(160, 120)), -1);
  QSignalSpy house(&map, &ui::TownMap::houseSelected);
  QTest::mouseClick(&map, Qt::LeftButton, {}, QPoint(160, 120));
  EXPECT_EQ(house.count(), 0);
  // No cell colour anywhere: the map shows the words.
  const QImage image = map.grab().toImage();
  for (int x = 0; x < image.width(); x += 7)
    for (int y = 0; y < image.height(); y += 7)
      ASSERT_NE(image.pixel(x, y) | 0xff000000u, ui::scaleColour(1)) << x << "," << y;
}

TEST_F(MapTest, HoverNamesTheHouseAndItsFigures) {
  const QString text = map.figuresText(5);
  for (const char* line : {"House 5 (row 1, column 2)", "Containers: 6, ovitraps: 1", "Egg cohorts: 0, eggs: 0",
                           "Female adult cohorts: 0, females: 0", "First release: none"})
    EXPECT_NE(text.indexOf(line), -1) << line << "\n" << text.toStdString();
  EXPECT_TRUE(map.figuresText(6).isEmpty());
}

TEST_F(MapTest, ExportsAPictureAndAWellFormedSvg) {
  TempDir dir;
  QString error;
  const QString png = QString::fromStdString(dir.file("town.png"));
  ASSERT_TRUE(map.exportTo(png, &error)) << error.toStdString();
  QImage image(png);
  ASSERT_FALSE(image.isNull());
  // Cells of 40 pixels from (8, 8): house 5 in the second row, third column.
  EXPECT_EQ(image.pixel(8 + 2 * 40 + 20, 8 + 40 + 20) | 0xff000000u, ui::scaleColour(1));
  EXPECT_EQ(image.pixel(8 + 20, 8 + 20) | 0xff000000u, ui::scaleColour(0));

  const QString svg = QString::fromStdString(dir.file("town.svg"));
  ASSERT_TRUE(map.exportTo(svg, &error)) << error.toStdString();
  QFile file(svg);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&file);
  int rects = 0;
  bool titled = false;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && (xml.name() == u"rect" || xml.name() == u"path")) ++rects;
    if (xml.isStartElement() && xml.name() == u"title") titled = xml.readElementText() == "Town map: Containers";
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_TRUE(titled);
  EXPECT_GE(rects, 6);  // the cells are drawn as shapes in a town this small

  EXPECT_FALSE(map.exportTo(QString::fromStdString(dir.file("town.jpg")), &error));
  EXPECT_NE(error.indexOf(".png or .svg"), -1);
  writeFile(dir.file("kept.png"), "old");
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const bool root = ::geteuid() == 0;  // root writes anyway
  if (!root) {
    EXPECT_FALSE(map.exportTo(QString::fromStdString(dir.file("kept.png")), &error));
    EXPECT_EQ(readFile(dir.file("kept.png")), "old");
  }
}

int runEditor(const std::string& args) {
  const std::string cmd = std::string("'") + PELLUMAR_EDITOR + "' " + args + " >/dev/null 2>&1";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PellumarMap, WritesWithoutADisplayAndSaysWhatWentWrong) {
  TempDir dir;
  const HouseSetup t = smallTown();
  saveHouseSetupFile(dir.file("good.setup"), t.grid, t.houses);
  saveHouseSetupFile(dir.file("odd.setup"), GridSize{6, 3, 3}, t.houses);
  ScopedEnv noDisplay("DISPLAY", "");
  const std::string good = "map '" + dir.file("good.setup") + "' ";
  EXPECT_EQ(runEditor(good + "'" + dir.file("a.png") + "' --measure ovitraps"), 0);
  EXPECT_FALSE(QImage(QString::fromStdString(dir.file("a.png"))).isNull());
  EXPECT_EQ(runEditor(good + "'" + dir.file("a.svg") + "' --measure release-date"), 0);
  EXPECT_NE(readFile(dir.file("a.svg")).find("<svg"), std::string::npos);
  // The picture says what is wrong; the exit code warns.
  EXPECT_EQ(runEditor("map '" + dir.file("odd.setup") + "' '" + dir.file("odd.png") + "'"), 1);
  EXPECT_TRUE(std::filesystem::exists(dir.file("odd.png")));
  EXPECT_EQ(runEditor("map '" + dir.file("absent.setup") + "' '" + dir.file("b.png") + "'"), 2);
  EXPECT_EQ(runEditor(good + "'" + dir.file("b.gif") + "'"), 2);
  EXPECT_EQ(runEditor(good + "'" + dir.file("b.png") + "' --measure bees"), 2);
  EXPECT_FALSE(std::filesystem::exists(dir.file("b.png")));
}

}  // namespace
}  // namespace pellumar::test
