// The "House Setup" page, the grid boxes and ovitrap placement, driven
// through the window's commands and object names.
#include <QApplication>
#include <QPushButton>
#include <set>
#include <type_traits>
#include <vector>

#include "house/house_setup_file.h"
#include "house/house_setup_layout.h"
#include "random/uniform.h"
#include "ui/town_commands.h"
#include "window_fixture.h"

namespace pellumar::test {
namespace {

// The text boxes and the check boxes of a record's entries, as the house
// layout names them.
template <class Record>
std::vector<const char*> recordBoxes(bool flags) {
  std::vector<const char*> names;
  // Entries without a box name are skipped, and the bool test splits the rest: flags=true collects
  // the check-box names and flags=false the text-box names. This lets the helpers below blank or
  // restore each kind of box on its own.
  setup_layout::forEachEntry<Record>([&](const auto& e) {
    using Value = typename std::decay_t<decltype(e)>::Type;
    if (!e.box.empty() && std::is_same_v<Value, bool> == flags) names.push_back(e.box.data());
  });
  return names;
}

// Builds a receptacle with height `height`, surface 100 and watershed ratio 1, plus eggCohorts
// cohorts. Each cohort's first argument grows by 10 per cohort: eggCohorts=2 gives 10 and 20, and
// the egg tests read these back through Eggs_Number_TB. The cohort count field is set to match the
// vector.
Receptacle container(double height, int eggCohorts = 0) {
  Receptacle r;
  r.Height = height;
  r.Surface = 100;
  r.Watershed_Ratio = 1;
  for (int i = 0; i < eggCohorts; ++i) r.Initial_Egg_Cohorts.push_back(Eggs_Cohort(10.0 * (i + 1), 0, 0.5, i, true, 0));
  r.Number_of_Initial_Egg_Cohorts = eggCohorts;
  return r;
}

// Number_of_Containers is taken from the size before the vector is moved into the building, since
// a moved-from vector may be left empty.
Building house(std::vector<Receptacle> containers) {
  Building b;
  b.Number_of_Containers = static_cast<int>(containers.size());
  b.Containers = std::move(containers);
  return b;
}

// Lists heights in container order, so a removal test can see which container went: {1, 2, 3}
// losing index 1 gives {1, 3}.
std::vector<double> heights(const Building& b) {
  std::vector<double> h;
  for (const auto& c : b.Containers) h.push_back(c.Height);
  return h;
}

// Adds town-loading helpers, blank-field checks and spin-box shortcuts to WindowTest. Each command
// that asks for a file or an answer reads it from the scripted dialogs. Its queue (openAnswers,
// yesNoAnswers, saveAnswers) is therefore filled before the click or call that asks.
class HouseSetupPageTest : public WindowTest {
 protected:
  // Writes a town and loads it through "House Setup" › "Load file".
  void loadTown(const GridSize& grid, const std::vector<Building>& houses, const char* name = "town.setup") {
    // The file name is queued before the click because the load command asks the scripted dialogs
    // for it. On failure, every warning is printed, one per line.
    writeFile(dir.file(name), formatHouseSetup(grid, houses));
    dialogs->openAnswers << QString::fromStdString(dir.file(name));
    click("HouseSetup_LoadFile_BT");
    ASSERT_TRUE(dialogs->warnings.isEmpty()) << dialogs->warnings.join("\n").toStdString();
  }
  // An empty town of rows x columns.
  void loadEmptyTown(int rows, int columns) {
    // The header count is rows x columns and every house is a default Building, so 3 x 4 gives 12
    // empty houses.
    loadTown(GridSize{rows * columns, rows, columns}, std::vector<Building>(rows * columns));
  }
  // Every container box back to the text the page starts with.
  void restoreContainerFields() {
    // Text boxes get back the initial text their control row holds, and check boxes are cleared.
    // Tests call this before adding a container, so an earlier edit or blanking does not leak into
    // the new one.
    for (const char* b : recordBoxes<Receptacle>(false))
      box(b)->setText(QString::fromUtf8(window->controls().control(b)->row->initial));
    for (const char* b : recordBoxes<Receptacle>(true)) check(b)->setChecked(false);
  }
  void expectContainerFieldsBlank() {
    // A blanked text box holds a single space, not an empty string; BlankedBoxIsReportedAsEmpty
    // shows the page still reports such a box as empty.
    for (const char* b : recordBoxes<Receptacle>(false)) EXPECT_EQ(box(b)->text(), " ") << b;
    for (const char* b : recordBoxes<Receptacle>(true)) EXPECT_FALSE(check(b)->isChecked()) << b;
  }
  // The same check over the egg-cohort boxes, which the page blanks when the shown container has
  // no cohort.
  void expectEggFieldsBlank() {
    for (const char* b : recordBoxes<Eggs_Cohort>(false)) EXPECT_EQ(box(b)->text(), " ") << b;
    for (const char* b : recordBoxes<Eggs_Cohort>(true)) EXPECT_FALSE(check(b)->isChecked()) << b;
  }
  // Returns each house's Number_of_Containers in house order. Along the way it flags any house
  // whose count differs from its vector size, so every comparison of counts also checks that the
  // two stay in step.
  std::vector<int> containerCounts() {
    std::vector<int> n;
    for (const auto& b : houses()) {
      EXPECT_EQ(b.Number_of_Containers, static_cast<int>(b.Containers.size()));
      n.push_back(b.Number_of_Containers);
    }
    return n;
  }
  // Shortcuts for the house index, the container index within that house and the cohort index
  // within that container. The tests expect the container and egg spins at -1 when there is
  // nothing to show.
  QSpinBox* houseSpin() { return spin("AddContainer_House_nUD"); }
  QSpinBox* containerSpin() { return spin("AddContainer_Container_nUD"); }
  QSpinBox* eggSpin() { return spin("Eggs_nUD"); }
  // Sets both grid boxes, queues the answer to "Do you want all houses erased?" and applies the
  // boxes directly, without a focus change. true answers Yes, which empties every house; false
  // keeps houses by index.
  void setGrid(const char* rows, const char* columns, bool eraseAll) {
    box("Rows_TB")->setText(rows);
    box("Columns_TB")->setText(columns);
    dialogs->yesNoAnswers << eraseAll;
    window->town().applyGridBoxes();
  }
};

// --- Grid size --------------------------------------------------------------

TEST_F(HouseSetupPageTest, ShrinkAndGrowWithNoKeepHousesByIndex) {
  open();
  // The shipped town that open() loads has 30 houses on 5 rows and 6 columns; several tests below
  // start from it.
  ASSERT_EQ(houses().size(), 30u);  // the shipped 5 x 6 town
  const std::vector<Building> before = houses();
  // Moving off house 0 first lets the test show that a grid change sends the house spin box back
  // to 0.
  houseSpin()->setValue(4);

  // Answering No to 2 x 3 = 6 keeps houses 0 to 5 exactly as they were and drops houses 6 to 29.
  setGrid("2", "3", false);
  EXPECT_EQ(dialogs->questions, QStringList{"Do you want all houses erased?"});
  // Below the question, what each answer does.
  EXPECT_TRUE(dialogs->questionDetails[0].contains("Yes empties every house. No keeps the first 6 houses and places "
                                                   "each by its number"))
      << dialogs->questionDetails[0].toStdString();
  ASSERT_EQ(houses().size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(houses()[i], before[i]) << "house " << i;
  EXPECT_EQ(box("HousesTB")->text(), "6");
  EXPECT_EQ(box("HousesTB")->focusPolicy(), Qt::NoFocus);  // a figure, not a box to type in
  EXPECT_EQ(grid().houses, 6);
  EXPECT_EQ(grid().rows, 2);
  EXPECT_EQ(grid().columns, 3);
  // The house spin box's maximum is the last index, houses - 1: 6 houses give 5.
  EXPECT_EQ(houseSpin()->maximum(), 5);
  EXPECT_EQ(houseSpin()->value(), 0);  // back to the first house, shown
  EXPECT_EQ(box("House_NumberContainers_TB")->text(), QString::number(before[0].Number_of_Containers));

  // Growing to 3 x 3 = 9 keeps the first 6 houses and appends default, empty buildings as houses 6
  // to 8.
  setGrid("3", "3", false);
  ASSERT_EQ(houses().size(), 9u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(houses()[i], before[i]) << "house " << i;
  for (int i = 6; i < 9; ++i) EXPECT_EQ(houses()[i], Building()) << "house " << i;
  EXPECT_EQ(houseSpin()->maximum(), 8);

  // Leaving a box without changing it asks nothing.
  const std::vector<Building> kept = houses();
  // The boxes already say 3 x 3, so applying them again changes nothing. The question count stays
  // at the 2 asked by the two real changes.
  window->town().applyGridBoxes();
  EXPECT_EQ(dialogs->questions.size(), 2);
  EXPECT_EQ(houses(), kept);
}

TEST_F(HouseSetupPageTest, YesEmptiesEveryHouse) {
  open();
  // Three sizes in turn, each answered Yes. The house count always equals rows x columns (35, then
  // 6, then 16), and every house is a default Building.
  for (auto [rows, columns] : {std::pair{"5", "7"}, std::pair{"2", "3"}, std::pair{"4", "4"}}) {
    setGrid(rows, columns, true);
    ASSERT_EQ(houses().size(), static_cast<size_t>(grid().houses));
    EXPECT_EQ(grid().houses, QString(rows).toInt() * QString(columns).toInt());
    for (const auto& b : houses()) EXPECT_EQ(b, Building());
  }
  EXPECT_EQ(dialogs->questions.size(), 3);
  // With every house empty, the container spin box sits at -1 and the container boxes are blanked.
  EXPECT_EQ(containerSpin()->value(), -1);
  expectContainerFieldsBlank();
}

TEST_F(HouseSetupPageTest, LeavingAGridBoxAsksOnlyWhenTheGridChangedAndEnterKeepsTheTown) {
  open();
  // Focus-out events need a shown, active window. The assertion after the first setFocus checks
  // that the off-screen platform really gave the focus; without it, the no-question checks would
  // pass without testing anything.
  window->show();
  QApplication::setActiveWindow(window.get());
  const std::vector<Building> town = houses();
  auto containers = [this] {
    std::size_t n = 0;
    for (const auto& b : houses()) n += b.Containers.size();
    return n;
  };
  // The shipped town holds 69 containers in all; the lambda sums them so that any erase would
  // show.
  ASSERT_EQ(containers(), 69u);
  // Clicking into a grid box and leaving it unchanged: no question.
  box("Rows_TB")->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(box("Rows_TB")->hasFocus()) << "the off-screen window did not take the focus";
  box("DaysTB")->setFocus(Qt::MouseFocusReason);
  EXPECT_TRUE(dialogs->questions.isEmpty());
  EXPECT_EQ(houses(), town);
  // A real change asks, with No as the default: Enter keeps the houses.
  box("Rows_TB")->setFocus(Qt::OtherFocusReason);
  // Only a changed box asks, and the question comes when focus leaves Rows_TB for Columns_TB. No
  // answer is queued, so the kept houses show the dialog's default No being taken.
  box("Rows_TB")->setText("2");
  box("Columns_TB")->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(dialogs->questions, QStringList{"Do you want all houses erased?"});
  EXPECT_EQ(dialogs->questionDefaults, QList{ui::UserDialogs::Answer::No});
  // 2 x 6 = 12 houses, the first 12 of the shipped town, unchanged.
  ASSERT_EQ(houses().size(), 12u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(houses()[i], town[i]) << "house " << i;
  box("DaysTB")->setFocus(Qt::TabFocusReason);  // columns left unchanged
  // Leaving an unchanged Columns_TB adds no second question.
  EXPECT_EQ(dialogs->questions.size(), 1);
}

TEST_F(HouseSetupPageTest, GridBoxThatDoesNotConvertChangesNothing) {
  open();
  const std::vector<Building> before = houses();
  struct Case {
    const char* rows;
    const char* columns;
    const char* box;     // the box the message names
    const char* needs;   // what it says is allowed
  };
  // Each case names the box the warning blames and the range it states. The stated limits match
  // 100,000,000 houses divided by the other box and rounded down: 100,000,000 / 6 = 16,666,666, /
  // 5 = 20,000,000 and / 20,000 = 5,000. "x", "" and "2.5" fail before any range applies.
  for (const Case& c : {Case{"x", "6", "rows", "a whole number"}, Case{"", "6", "rows", "a whole number"},
                        Case{"2.5", "6", "rows", "a whole number"},
                        Case{"-2", "6", "rows", "a whole number from 1 to 16,666,666"},
                        Case{"0", "6", "rows", "a whole number from 1 to 16,666,666"},
                        Case{"5", "0", "columns", "a whole number from 1 to 20,000,000"},
                        Case{"20000", "20000", "rows", "a whole number from 1 to 5,000"}}) {
    SCOPED_TRACE(std::string(c.rows) + " x " + c.columns);
    // Cleared each round, so the size check of 1 counts only this case's warning.
    dialogs->warnings.clear();
    box("Rows_TB")->setText(c.rows);
    box("Columns_TB")->setText(c.columns);
    window->town().applyGridBoxes();
    ASSERT_EQ(dialogs->warnings.size(), 1);
    const QString& w = dialogs->warnings[0];
    EXPECT_TRUE(w.contains(QString("General \u203A Number of houses (rows x columns), %1").arg(c.box)))
        << w.toStdString();
    EXPECT_TRUE(w.contains(c.needs)) << w.toStdString();
    EXPECT_TRUE(dialogs->questions.isEmpty());
    EXPECT_EQ(houses(), before);
    // The grid stays 5 x 6 after every refused case.
    EXPECT_EQ(grid().rows, 5);
    EXPECT_EQ(grid().columns, 6);
  }
  // A negative box leaves the total blank instead of showing a negative town.
  box("Rows_TB")->setText("-2");
  // Setting the text alone updates the live total in HousesTB without applying the grid; a
  // negative row count leaves that total empty.
  EXPECT_EQ(box("HousesTB")->text(), "");
}

// Start and both saves write nothing while a grid box differs from the
// town's grid, whether or not the box was ever left.
TEST_F(HouseSetupPageTest, WritersRefuseAGridTheTownDoesNotHave) {
  open();
  // A marker stands where Start writes Pellumar.setup, so the test can tell whether Start
  // overwrote it.
  writeFile(dir.file("Pellumar.setup"), "old");
  struct Case {
    const char* rows;
    const char* columns;
    const char* says;
  };
  // The last case converts cleanly but differs from the town's 5 x 6 grid, and is still refused.
  for (const Case& c : {Case{"-2", "6", "a whole number from 1 to"}, Case{"0", "6", "a whole number from 1 to"},
                        Case{"7", "6", "shows 7 x 6, but the town has 5 rows and 6 columns (30 houses)"}}) {
    SCOPED_TRACE(c.rows);
    box("Rows_TB")->setText(c.rows);  // as a screen reader or automation sets it: no focus change
    box("Columns_TB")->setText(c.columns);
    dialogs->warnings.clear();
    // Start and both saves are tried in one pass, each expected to warn once, giving three
    // warnings. A save name is queued before each save click in case its dialog is reached.
    click("StartBT");
    dialogs->saveAnswers << QString::fromStdString(dir.file("town.setup"));
    click("HouseSetup_SaveFile_BT");
    dialogs->saveAnswers << QString::fromStdString(dir.file("saved.conf"));
    click("ConfFile_SaveFile_BT");
    ASSERT_EQ(dialogs->warnings.size(), 3);
    for (const QString& w : dialogs->warnings) {
      EXPECT_TRUE(w.contains("General \u203A Number of houses (rows x columns)")) << w.toStdString();
      EXPECT_TRUE(w.contains(c.says)) << w.toStdString();
    }
    // Start's warning comes first and adds that the engine was not started.
    EXPECT_TRUE(dialogs->warnings[0].contains("the engine was not started")) << dialogs->warnings[0].toStdString();
    EXPECT_TRUE(dialogs->questions.isEmpty());
    EXPECT_EQ(readFile(dir.file("Pellumar.setup")), "old");
    // Start also writes Pellumar.conf, as the other tests show, so neither file may appear here.
    EXPECT_FALSE(std::filesystem::exists(dir.file("Pellumar.conf")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("town.setup")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("saved.conf")));
    EXPECT_TRUE(launcher->started.isEmpty());
    EXPECT_EQ(houses().size(), 30u);
  }
  // Put back, the grid writes again, header and houses agreeing.
  box("Rows_TB")->setText("5");
  // With rows back at 5, the boxes match the town again. The file Start writes reads back with
  // header {30, 5, 6} (houses, rows, columns) and the same houses.
  click("StartBT");
  const HouseSetup back = readHouseSetupFile(dir.file("Pellumar.setup"));
  EXPECT_EQ(back.grid, (GridSize{30, 5, 6}));
  EXPECT_EQ(back.houses, houses());
}

// --- Containers -------------------------------------------------------------

TEST_F(HouseSetupPageTest, AddContainerTargets) {
  open();
  struct Case {
    const char* target;
    std::vector<int> gaining;  // houses that get one container; {-1} means every house
    int notices, warnings;
    int shownHouse;  // house spin afterwards (it starts at 2)
  };
  // Each case is the text typed into the target box. "all" adds to every house. "All" is neither
  // the keyword nor a number, so it draws a warning. 30 and 999 lie past house 29, so they draw a
  // notice and add nothing. A negative number goes to house 0, and a leading space is accepted.
  // The house spin box moves to the target only when a single house gained.
  const Case cases[] = {
      {"all", {-1}, 0, 0, 2},
      {"All", {}, 0, 1, 2},     // not the keyword, and not a number
      {"999", {}, 1, 0, 2},     // past the last house
      {"30", {}, 1, 0, 2},
      {"-3", {0}, 0, 0, 0},     // below 0 means the first house
      {"29", {29}, 0, 0, 29},
      {" 7", {7}, 0, 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // Each round starts alike: house 2 shown, boxes restored, and height 42 to mark the new
    // container.
    houseSpin()->setValue(2);
    restoreContainerFields();
    box("Container_Height_TB")->setText("42");
    dialogs->notices.clear();
    dialogs->warnings.clear();
    // The expected counts are today's counts bumped per case: {-1} adds one to every entry, and
    // {29} adds one to entry 29 only.
    std::vector<int> expected = containerCounts();
    for (int h : c.gaining) {
      if (h < 0) {
        for (int& n : expected) ++n;
      } else {
        ++expected[h];
      }
    }
    box("AddContainer_toHouse_TB")->setText(c.target);
    click("AddContainer_BT");
    EXPECT_EQ(containerCounts(), expected);
    EXPECT_EQ(dialogs->notices.size(), c.notices);
    ASSERT_EQ(dialogs->warnings.size(), c.warnings);
    if (c.warnings) {
      EXPECT_TRUE(dialogs->warnings[0].contains("House Setup \u203A Add Container \u203A to House"))
          << dialogs->warnings[0].toStdString();
    }
    if (c.notices) {
      EXPECT_EQ(dialogs->notices[0], QString("There is no house %1: the houses are numbered 0 to 29. "
                                             "No container was added.").arg(c.target));
    }
    EXPECT_EQ(houseSpin()->value(), c.shownHouse);
    const Building& shown = houses()[c.shownHouse];
    EXPECT_EQ(box("House_NumberContainers_TB")->text(), QString::number(shown.Number_of_Containers));
    // The container spin box's maximum is the shown house's count minus one.
    EXPECT_EQ(containerSpin()->maximum(), shown.Number_of_Containers - 1);
    if (!c.gaining.empty() && c.gaining[0] >= 0) {
      // A single house: the view moves to its new container.
      EXPECT_EQ(containerSpin()->value(), shown.Number_of_Containers - 1);
      EXPECT_EQ(box("Container_Height_TB")->text(), "42");
    }
  }
}

TEST_F(HouseSetupPageTest, NewContainerFromTheInitialFields) {
  open();
  // With every box at its initial text, the new container holds the values the page starts with.
  // expected lists those and leaves the other fields at their defaults.
  restoreContainerFields();
  box("AddContainer_toHouse_TB")->setText("3");
  click("AddContainer_BT");
  Receptacle expected;
  expected.Height = 19;
  expected.Surface = 226.98;
  expected.Monthly_Turnover = 0.1;
  expected.Sun_Exposure = 0.25;
  expected.Daily_Food_Loss = 0.1;
  expected.Daily_Food_Gain = 1.8;
  expected.Watershed_Ratio = 1;
  expected.Initial_Larval_Food = 18;
  ASSERT_FALSE(houses()[3].Containers.empty());
  EXPECT_EQ(houses()[3].Containers.back(), expected);
  EXPECT_EQ(houses()[3].Containers.back().Container_Type, 1);
  EXPECT_EQ(box("Container_Surfacearea_TB")->text(), "226.98");
  EXPECT_EQ(box("Container_NumberEggCohorts_TB")->text(), "0");
  // A new container has no cohorts, so the egg spin box is at -1 and the egg boxes are blanked.
  EXPECT_EQ(eggSpin()->value(), -1);
  expectEggFieldsBlank();

  // Every box is converted before anything is added, the last one too.
  const std::vector<Building> before = houses();
  // Each of three boxes in turn holds text that does not convert, including the last box
  // converted. "1.5" is used for filling method, a whole-number box, and "abc" for the others.
  // Neither a single-house nor an "all" target may change the town, so no partial add happens. 3
  // boxes x 2 targets give 6 warnings.
  for (const char* bad : {"Container_Height_TB", "Container_Fillingmethod_TB", "Container_InitialLarvalFood_TB"}) {
    restoreContainerFields();
    box(bad)->setText(bad == std::string("Container_Fillingmethod_TB") ? "1.5" : "abc");
    for (const char* target : {"3", "all"}) {
      box("AddContainer_toHouse_TB")->setText(target);
      click("AddContainer_BT");
      EXPECT_EQ(houses(), before) << bad << " to " << target;
    }
  }
  EXPECT_EQ(dialogs->warnings.size(), 6);
  EXPECT_TRUE(dialogs->warnings.last().contains("House Setup \u203A Add Container \u203A Initial larval food"))
      << dialogs->warnings.last().toStdString();
}

TEST_F(HouseSetupPageTest, ViewFollowsTheHouseSpinBox) {
  open();
  // Three houses in 1 row: house 0 holds heights 1 and 2 (the second with two cohorts), house 1 is
  // empty, and house 2 holds one container of height 5.
  loadTown({3, 1, 3}, {house({container(1), container(2, 2)}), house({}), house({container(5)})});
  houseSpin()->setValue(0);
  // Container 1 of house 0 shows height 2 and 2 cohorts, so the egg spin box runs to index 1.
  containerSpin()->setValue(1);
  EXPECT_EQ(box("Container_Height_TB")->text(), "2");
  EXPECT_EQ(box("Container_NumberEggCohorts_TB")->text(), "2");
  EXPECT_EQ(eggSpin()->maximum(), 1);

  houseSpin()->setValue(1);  // no containers
  EXPECT_EQ(box("House_NumberContainers_TB")->text(), "0");
  // An empty house puts both the value and the minimum of the container spin box at -1.
  EXPECT_EQ(containerSpin()->value(), -1);
  EXPECT_EQ(containerSpin()->minimum(), -1);
  expectContainerFieldsBlank();
  expectEggFieldsBlank();
  EXPECT_EQ(box("Container_NumberEggCohorts_TB")->text(), "0");

  houseSpin()->setValue(2);
  // Moving to a house that has containers selects container 0.
  EXPECT_EQ(containerSpin()->value(), 0);
  EXPECT_EQ(box("House_NumberContainers_TB")->text(), "1");
  EXPECT_EQ(box("Container_Height_TB")->text(), "5");
  EXPECT_EQ(houseSpin()->maximum(), 2);
}

TEST_F(HouseSetupPageTest, RemoveContainers) {
  open();
  loadTown({3, 1, 3}, {house({container(1), container(2), container(3)}), house({container(7)}), house({})});

  // The middle one: the view shows what now has that number, so "Save
  // changes" writes the neighbour's own values back.
  containerSpin()->setValue(1);
  click("Container_Remove_BT");
  // heights shows which container went: {1, 2, 3} minus index 1 leaves {1, 3}, and the count field
  // follows to 2.
  EXPECT_EQ(heights(houses()[0]), (std::vector<double>{1, 3}));
  EXPECT_EQ(houses()[0].Number_of_Containers, 2);
  EXPECT_EQ(box("House_NumberContainers_TB")->text(), "2");
  EXPECT_EQ(containerSpin()->value(), 1);
  EXPECT_EQ(containerSpin()->maximum(), 1);
  EXPECT_EQ(box("Container_Height_TB")->text(), "3");
  click("Container_SaveChanges_TB");
  EXPECT_EQ(heights(houses()[0]), (std::vector<double>{1, 3}));

  // The last of the list: the spin box drops to the one before.
  click("Container_Remove_BT");
  EXPECT_EQ(heights(houses()[0]), (std::vector<double>{1}));
  EXPECT_EQ(containerSpin()->value(), 0);
  EXPECT_EQ(box("Container_Height_TB")->text(), "1");

  // The only one.
  houseSpin()->setValue(1);
  click("Container_Remove_BT");
  EXPECT_TRUE(houses()[1].Containers.empty());
  EXPECT_EQ(houses()[1].Number_of_Containers, 0);
  EXPECT_EQ(box("House_NumberContainers_TB")->text(), "0");
  EXPECT_EQ(containerSpin()->value(), -1);
  expectContainerFieldsBlank();

  // None there: nothing happens.
  const std::vector<Building> before = houses();
  // Houses 1 and 2 are both empty now. Every container and egg command there must leave the town
  // unchanged; the whole-town comparison also shows no other house was touched.
  for (int h : {1, 2}) {
    houseSpin()->setValue(h);
    click("Container_Remove_BT");
    click("Container_SaveChanges_TB");
    click("AddNewEggsCohort_BT");
    click("Eggs_Remove_BT");
  }
  EXPECT_EQ(houses(), before);
}

TEST_F(HouseSetupPageTest, SaveChangesKeepsTypeAndCohortsAndConvertsFirst) {
  open();
  // A container whose type and release date are not among the boxes the page edits, plus one
  // cohort, loaded as a 1 x 1 town.
  Receptacle trap = container(4, 1);
  trap.Container_Type = 101;
  trap.Release_Date = 12;
  loadTown({1, 1, 1}, {house({trap})});
  box("Container_Height_TB")->setText("9.5");
  box("Container_Fillingmethod_TB")->setText("2");
  check("Container_Covered_CB")->setChecked(true);
  box("Container_InitialLarvalFood_TB")->setText("");  // the last box fails
  // One warning, and the container is unchanged: the height, filling method and covered edits made
  // before the failing box are not applied either.
  click("Container_SaveChanges_TB");
  ASSERT_EQ(dialogs->warnings.size(), 1);
  EXPECT_EQ(houses()[0].Containers[0], trap);

  box("Container_InitialLarvalFood_TB")->setText("3");
  click("Container_SaveChanges_TB");
  // expected starts from trap, so type 101, release date 12 and the cohort must survive the save;
  // only the four edited fields change.
  Receptacle expected = trap;
  expected.Height = 9.5;
  expected.Filling_Method = 2;
  expected.Covered = true;
  expected.Initial_Larval_Food = 3;
  EXPECT_EQ(houses()[0].Containers[0], expected);
}

// --- Egg cohorts ------------------------------------------------------------

TEST_F(HouseSetupPageTest, AddAndRemoveEggCohorts) {
  open();
  // Container 0 has two cohorts (numbers 10 and 20) and container 1 has one (number 10).
  loadTown({1, 1, 1}, {house({container(1, 2), container(2, 1)})});
  EXPECT_EQ(box("Container_NumberEggCohorts_TB")->text(), "2");
  EXPECT_EQ(eggSpin()->maximum(), 1);

  // The constructor below shows where each box lands: number 33, level laid 1.5, PhysDev 0.25, age
  // 6, mature false, genotype 3. Wolbachia and release date are set afterwards.
  box("Eggs_Number_TB")->setText("33");
  box("Eggs_PhysDev_TB")->setText("0.25");
  box("Eggs_ReleaseDate_TB")->setText("4");
  box("Eggs_Level_Laid_TB")->setText("1.5");
  box("Eggs_Age_TB")->setText("6");
  box("Eggs_Genotype_TB")->setText("3");
  box("Eggs_Wolbachia_TB")->setText("1");
  check("Eggs_Mature_CB")->setChecked(false);
  click("AddNewEggsCohort_BT");
  const auto& cohorts = houses()[0].Containers[0].Initial_Egg_Cohorts;
  ASSERT_EQ(cohorts.size(), 3u);
  EXPECT_EQ(houses()[0].Containers[0].Number_of_Initial_Egg_Cohorts, 3);
  Eggs_Cohort added(33, 1.5, 0.25, 6, false, 3);
  added.Wolbachia = 1;
  added.Release_Date = 4;
  EXPECT_EQ(cohorts[2], added);
  EXPECT_EQ(box("Container_NumberEggCohorts_TB")->text(), "3");
  EXPECT_EQ(eggSpin()->maximum(), 2);
  EXPECT_EQ(eggSpin()->value(), 2);  // on the new cohort
  EXPECT_EQ(box("Eggs_Number_TB")->text(), "33");

  // A box that does not convert adds nothing.
  box("Eggs_Age_TB")->setText("1.5");
  // Age is a whole-number box, so "1.5" fails: no cohort is added and one warning is given.
  click("AddNewEggsCohort_BT");
  EXPECT_EQ(cohorts.size(), 3u);
  EXPECT_EQ(dialogs->warnings.size(), 1);

  // Removing the only cohort of container 1 leaves the egg page blank.
  containerSpin()->setValue(1);
  // Container 1's only cohort shows number 10, as built by container(2, 1).
  EXPECT_EQ(box("Container_NumberEggCohorts_TB")->text(), "1");
  EXPECT_EQ(box("Eggs_Number_TB")->text(), "10");
  click("Eggs_Remove_BT");
  EXPECT_TRUE(houses()[0].Containers[1].Initial_Egg_Cohorts.empty());
  EXPECT_EQ(houses()[0].Containers[1].Number_of_Initial_Egg_Cohorts, 0);
  EXPECT_EQ(box("Container_NumberEggCohorts_TB")->text(), "0");
  EXPECT_EQ(eggSpin()->value(), -1);
  expectEggFieldsBlank();
  click("Eggs_Remove_BT");  // nothing left to remove
  click("Eggs_SaveChanges_BT");
  EXPECT_TRUE(houses()[0].Containers[1].Initial_Egg_Cohorts.empty());

  // Removing the middle cohort shows the one that moved up.
  containerSpin()->setValue(0);
  // Removing index 1 from {10, 20, 33} leaves {10, 33}. The spin box stays at 1, which now shows
  // the added cohort with 33.
  eggSpin()->setValue(1);
  click("Eggs_Remove_BT");
  ASSERT_EQ(cohorts.size(), 2u);
  EXPECT_EQ(cohorts[1], added);
  EXPECT_EQ(eggSpin()->value(), 1);
  EXPECT_EQ(box("Eggs_Number_TB")->text(), "33");
}

TEST_F(HouseSetupPageTest, EggSaveChangesConvertsFirst) {
  open();
  loadTown({1, 1, 1}, {house({container(1, 1)})});
  const Eggs_Cohort before = houses()[0].Containers[0].Initial_Egg_Cohorts[0];
  box("Eggs_Number_TB")->setText("99");
  // "w" does not convert, so the 99 typed into Eggs_Number_TB is not saved either. Once Wolbachia
  // holds "2", one save stores both values.
  box("Eggs_Wolbachia_TB")->setText("w");
  click("Eggs_SaveChanges_BT");
  EXPECT_EQ(houses()[0].Containers[0].Initial_Egg_Cohorts[0], before);
  ASSERT_EQ(dialogs->warnings.size(), 1);
  EXPECT_TRUE(dialogs->warnings[0].contains("Add eggs \u203A Wolbachia")) << dialogs->warnings[0].toStdString();
  box("Eggs_Wolbachia_TB")->setText("2");
  click("Eggs_SaveChanges_BT");
  EXPECT_EQ(houses()[0].Containers[0].Initial_Egg_Cohorts[0].Number, 99);
  EXPECT_EQ(houses()[0].Containers[0].Initial_Egg_Cohorts[0].Wolbachia, 2);
}

// --- Ovitraps ---------------------------------------------------------------

TEST_F(HouseSetupPageTest, OvitrapPatterns) {
  open();
  using Texts = std::vector<std::pair<const char*, const char*>>;
  struct Case {
    const char* name;
    const char* radio;
    Texts texts;
    std::set<int> selected;
  };
  // All 12 houses of the 3 x 4 town.
  const std::set<int> every{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  // Selected sets are house indexes, row x 4 + column. Row 1, columns 0 to 2 is therefore houses
  // 4, 5 and 6, and a region with a low row above its high row selects nothing. Probability 1
  // selects every house and 0 selects none.
  const Case cases[] = {
      {"everywhere", "OvitrapsPatternEverywhere_RB", {}, every},
      {"random 1", "OvitrapsPatternRandom_RB", {{"OvitrapsPatternRandomProba_TB", "1"}}, every},
      {"random 0", "OvitrapsPatternRandom_RB", {{"OvitrapsPatternRandomProba_TB", "0"}}, {}},
      {"region", "OvitrapsPatternDefine_RB",
       {{"OvitrapsPatternDefine_RowLo_TB", "1"},
        {"OvitrapsPatternDefine_RowHi_TB", "1"},
        {"OvitrapsPatternDefine_ColLo_TB", "0"},
        {"OvitrapsPatternDefine_ColHi_TB", "2"}},
       {4, 5, 6}},
      {"region upside down", "OvitrapsPatternDefine_RB",
       {{"OvitrapsPatternDefine_RowLo_TB", "2"},
        {"OvitrapsPatternDefine_RowHi_TB", "1"},
        {"OvitrapsPatternDefine_ColLo_TB", "0"},
        {"OvitrapsPatternDefine_ColHi_TB", "3"}},
       {}},
  };
  loadEmptyTown(3, 4);
  // The region's upper bounds follow the grid.
  EXPECT_EQ(box("OvitrapsPatternDefine_RowHi_TB")->text(), "2");
  EXPECT_EQ(box("OvitrapsPatternDefine_ColHi_TB")->text(), "3");
  seed(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case reloads an empty town, so containers from the previous case do not add up.
    loadEmptyTown(3, 4);
    radio(c.radio)->setChecked(true);
    for (auto [name, text] : c.texts) box(name)->setText(text);
    dialogs->notices.clear();
    // House 5 is shown so that the page's count afterwards tells whether it received traps.
    houseSpin()->setValue(5);
    // The placement puts 5 traps in each selected house. The region case therefore reports "15 in
    // 3 houses", and an empty selection gets the "none" wording.
    click("button1");
    ASSERT_EQ(dialogs->notices.size(), 1);
    EXPECT_EQ(dialogs->notices[0],
              c.selected.empty() ? QString("You have successfully added the ovitraps: none, since the pattern selected no house.")
                                 : QString("You have successfully added the ovitraps: %1 in %2 houses.")
                                       .arg(5 * c.selected.size())
                                       .arg(c.selected.size()));
    EXPECT_TRUE(dialogs->warnings.isEmpty());
    for (int i = 0; i < 12; ++i) {
      const Building& b = houses()[i];
      const int n = c.selected.count(i) ? 5 : 0;
      ASSERT_EQ(b.Containers.size(), static_cast<size_t>(n)) << "house " << i;
      EXPECT_EQ(b.Number_of_Containers, n);
      for (const auto& trap : b.Containers) {
        // Every trap carries type 101, release date 365, height 15 and surface 201.06, the values
        // the ovitrap boxes start with.
        EXPECT_EQ(trap.Container_Type, 101);
        EXPECT_EQ(trap.Release_Date, 365);
        EXPECT_EQ(trap.Height, 15);
        EXPECT_EQ(trap.Surface, 201.06);
      }
    }
    // The page shows the new count of the house it names.
    EXPECT_EQ(box("House_NumberContainers_TB")->text(), c.selected.count(5) ? "5" : "0");
    // 5 traps give a container maximum of 4; none gives -1.
    EXPECT_EQ(containerSpin()->maximum(), c.selected.count(5) ? 4 : -1);
  }
}

TEST_F(HouseSetupPageTest, OvitrapBoxThatDoesNotConvertPlacesNothing) {
  open();
  loadEmptyTown(2, 2);
  struct Case {
    const char* radio;
    const char* box;
    const char* text;
  };
  // One bad box per case, under the pattern that reads it. "3.5" and "" fail as whole numbers, and
  // "high", "half" and "x" fail as numbers at all.
  for (const Case& c : {Case{"OvitrapsPatternEverywhere_RB", "OvitrapHeight_TB", "high"},
                        Case{"OvitrapsPatternEverywhere_RB", "OvitrapsReleaseDate_TB", "3.5"},
                        Case{"OvitrapsPatternEverywhere_RB", "OvitrapsNumberPerHouse_TB", ""},
                        Case{"OvitrapsPatternRandom_RB", "OvitrapsPatternRandomProba_TB", "half"},
                        Case{"OvitrapsPatternDefine_RB", "OvitrapsPatternDefine_ColHi_TB", "x"}}) {
    SCOPED_TRACE(c.box);
    radio(c.radio)->setChecked(true);
    const QString old = box(c.box)->text();
    box(c.box)->setText(c.text);
    dialogs->warnings.clear();
    click("button1");
    // The old text goes back after the click, so the next case has only its own bad box.
    box(c.box)->setText(old);
    EXPECT_EQ(containerCounts(), std::vector<int>(4, 0));
    ASSERT_EQ(dialogs->warnings.size(), 1);
    EXPECT_TRUE(dialogs->warnings[0].contains("Traditional \u203A Ovitraps")) << dialogs->warnings[0].toStdString();
    EXPECT_TRUE(dialogs->notices.isEmpty());
  }
  // None per house still reports success.
  box("OvitrapsNumberPerHouse_TB")->setText("0");
  // Zero per house adds no container but still gives the success notice.
  click("button1");
  EXPECT_EQ(containerCounts(), std::vector<int>(4, 0));
  EXPECT_EQ(dialogs->notices.size(), 1);
}

// Random ovitraps are drawn from a generator seeded with the seed box: the
// same houses as pellumar-cli setup ovitraps --random P --seed S.
TEST_F(HouseSetupPageTest, RandomOvitrapsFollowTheSeedAsTheCommandLineDoes) {
  open();
  loadEmptyTown(6, 7);
  radio("OvitrapsPatternRandom_RB")->setChecked(true);
  // Under the random pattern, the seed box is enabled.
  EXPECT_TRUE(box("OvitrapsPatternRandomSeed_TB")->isEnabled());
  box("OvitrapsPatternRandomProba_TB")->setText("0.4");
  box("OvitrapsPatternRandomSeed_TB")->setText("77");
  box("OvitrapsNumberPerHouse_TB")->setText("1");
  click("button1");
  ASSERT_TRUE(dialogs->warnings.isEmpty()) << dialogs->warnings.join("\n").toStdString();
  // The command line reads town.setup, which loadEmptyTown wrote, with options matching the page's
  // boxes. Its output must hold exactly the houses the page made.
  const ProgramRun r = cli("setup ovitraps '" + dir.file("town.setup") + "' '" + dir.file("cli.setup") +
                           "' --random 0.4 --seed 77 --per-house 1 --height 15 --surface 201.06 --release-date 365");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(readHouseSetupFile(dir.file("cli.setup")).houses, houses());
  // A seed outside its range draws nothing.
  box("OvitrapsPatternRandomSeed_TB")->setText("0");
  // A seed of 0 lies below the range the warning states, so the town stays as it was.
  const auto before = houses();
  click("button1");
  ASSERT_EQ(dialogs->warnings.size(), 1);
  EXPECT_TRUE(dialogs->warnings[0].contains("a whole number from 1 to 2147483646")) << dialogs->warnings[0].toStdString();
  EXPECT_EQ(houses(), before);
}

// What placement did is said: a count that cannot be, and a region that
// reaches past the grid.
TEST_F(HouseSetupPageTest, OvitrapPlacementSaysWhatItDid) {
  open();
  loadEmptyTown(5, 6);
  // A negative count per house is refused with a warning that quotes the text, and no trap is
  // placed.
  box("OvitrapsNumberPerHouse_TB")->setText("-4");
  click("button1");
  ASSERT_EQ(dialogs->warnings.size(), 1);
  EXPECT_TRUE(dialogs->warnings[0].contains("Traditional \u203A Ovitraps \u203A Number of ovitraps per house: holds "
                                            "\"-4\", but it needs a whole number from 0 up"))
      << dialogs->warnings[0].toStdString();
  EXPECT_TRUE(dialogs->notices.isEmpty());
  EXPECT_EQ(containerCounts(), std::vector<int>(30, 0));

  box("OvitrapsNumberPerHouse_TB")->setText("2");
  radio("OvitrapsPatternDefine_RB")->setChecked(true);
  // Rows 0 to 99 and columns 4 to 5 on a 5 x 6 grid clip to rows 0 to 4. That is 5 x 2 = 10
  // houses, and at 2 each, 20 traps, as the notice says.
  box("OvitrapsPatternDefine_RowLo_TB")->setText("0");
  box("OvitrapsPatternDefine_RowHi_TB")->setText("99");
  box("OvitrapsPatternDefine_ColLo_TB")->setText("4");
  box("OvitrapsPatternDefine_ColHi_TB")->setText("5");
  click("button1");
  ASSERT_EQ(dialogs->notices.size(), 1);
  EXPECT_EQ(dialogs->notices[0],
            "You have successfully added the ovitraps: 20 in 10 houses.\n\nThe region (rows 0 to 99, columns 4 "
            "to 5) lies partly outside the grid of 5 rows and 6 columns (rows 0 to 4, columns 0 to 5); it "
            "selected 10 houses.");
  // A low row of 7 is past the last row, 4, so the region lies wholly outside the grid: nothing is
  // selected, and the notice says so.
  box("OvitrapsPatternDefine_RowLo_TB")->setText("7");
  click("button1");
  EXPECT_TRUE(dialogs->notices.last().contains("none, since the pattern selected no house"));
  EXPECT_TRUE(dialogs->notices.last().contains("lies outside the grid of 5 rows and 6 columns"))
      << dialogs->notices.last().toStdString();
}

// A box the page blanked (" ") is reported as empty, not as holding a blank.
TEST_F(HouseSetupPageTest, BlankedBoxIsReportedAsEmpty) {
  open();
  loadTown({1, 1, 1}, {house({container(3)})});
  // The loaded container has no cohort, so the egg boxes hold " "; adding a cohort then reports
  // the number box as empty.
  expectEggFieldsBlank();
  click("AddNewEggsCohort_BT");
  ASSERT_EQ(dialogs->warnings.size(), 1);
  EXPECT_TRUE(dialogs->warnings[0].contains("Add eggs \u203A Number of eggs: is empty, but it needs a decimal number"))
      << dialogs->warnings[0].toStdString();
}

TEST_F(HouseSetupPageTest, SavedSetupCarriesTheOvitraps) {
  open();
  loadEmptyTown(2, 3);
  // 2 per house under the pattern the page starts with, so each of the 6 houses should gain 2
  // traps.
  box("OvitrapsNumberPerHouse_TB")->setText("2");
  click("button1");
  dialogs->saveAnswers << QString::fromStdString(dir.file("traps.setup"));
  click("HouseSetup_SaveFile_BT");
  ASSERT_TRUE(dialogs->warnings.isEmpty()) << dialogs->warnings.join("\n").toStdString();
  const std::string text = readFile(dir.file("traps.setup"));
  // Prefixing "\n" lets a match on the first line count too. The trailing "\n" keeps a line from
  // matching only the start of a longer one, so each listed line must appear whole.
  for (const char* l : {"NUMBER_OF_HOUSES = 6", "NUMBER_OF_COLUMNS = 3", "NUMBER_OF_ROWS = 2",
                        "NUMBER_OF_CONTAINERS = 2", "CONTAINER_TYPE = 101", "RELEASE_DATE = 365",
                        "HEIGHT = 15.000000", "SURFACE = 201.060000", "FILLING_METHOD = 2",
                        "MONTHLY_TURNOVER = 0.100000", "SUNEXPOSURE = 0.000000",
                        "DAILY_FOOD_GAIN = 1.723000", "INITIAL_LARVAL_FOOD = 17.230000",
                        "WATERSHED_RATIO = 1.000000"})
    EXPECT_NE(("\n" + text).find("\n" + std::string(l) + "\n"), std::string::npos) << l;
  const HouseSetup back = readHouseSetupFile(dir.file("traps.setup"));
  EXPECT_EQ(back.houses, houses());
  // Cancel writes nothing.
  std::filesystem::remove(dir.file("traps.setup"));
  // No save name is queued this time, so the dialog gives none and nothing is written.
  click("HouseSetup_SaveFile_BT");
  EXPECT_FALSE(std::filesystem::exists(dir.file("traps.setup")));
}

// --- Loading ----------------------------------------------------------------

// The editor reads the default town while its window is built: the first
// load of the default takes that read, with the same outcome as reading
// then, and a later "Load default" reads the file again.
TEST_F(HouseSetupPageTest, DefaultTownReadAheadLoadsAsAReadThen) {
  // The default file is read directly, as the reference for what the read-ahead load must give.
  const std::vector<Building> shipped = readHouseSetupFile("Default_Pellumar.setup").houses;
  // Builds a window as the fixture does, keeping a raw pointer to the dialogs the window now owns.
  // It reads the default town ahead and hands that read to the town commands before
  // loadDefaultFiles, so the first default load takes it.
  auto openReadingAhead = [this] {
    auto d = std::make_unique<ui::ScriptedDialogs>();
    dialogs = d.get();
    window = std::make_unique<ui::MainWindow>(std::move(d), std::make_unique<ui::ScriptedLauncher>());
    window->town().takeDefaultTownReadAhead(ui::TownCommands::readDefaultTownAhead());
    window->loadDefaultFiles();
  };
  openReadingAhead();
  EXPECT_TRUE(dialogs->warnings.isEmpty()) << dialogs->warnings.join("\n").toStdString();
  EXPECT_EQ(houses(), shipped);
  EXPECT_EQ(box("HousesTB")->text(), "30");
  // The default file is replaced after the window opened. Load default then shows 2 houses, so it
  // reads the file again instead of reusing the earlier read.
  saveHouseSetupFile("Default_Pellumar.setup", GridSize{2, 1, 2}, {house({container(1)}), house({})});
  click("HouseSetup_LoadDefault_BT");
  EXPECT_EQ(houses().size(), 2u);

  // A default town that cannot be read says what a read then would say.
  writeFile(dir.file("Default_Pellumar.setup"), "NUMBER_OF_HOUSES = ?\n");
  // With the default unreadable, a normal open records exactly one warning; the read-ahead window
  // must give the same list.
  open();
  const QStringList then = dialogs->warnings;
  ASSERT_EQ(then.size(), 1);
  openReadingAhead();
  EXPECT_EQ(dialogs->warnings, then);
}

TEST_F(HouseSetupPageTest, FailedLoadLeavesTownAndPageAsTheyWere) {
  open();
  // The view is placed on house 1, container 1, so that any reset of the page after a failed load
  // would show.
  houseSpin()->setValue(1);
  containerSpin()->setValue(1);
  const std::vector<Building> before = houses();
  const std::string fileBefore = doc().townFile;
  const QString height = box("Container_Height_TB")->text();
  // Two houses promised, one given.
  std::string text = formatHouseSetup({2, 1, 2}, {house({container(1)}), house({})});
  // Cutting the text at "# HOUSE 1" leaves a header that promises 2 houses with only house 0 after
  // it.
  text = text.substr(0, text.find("# HOUSE 1"));
  writeFile(dir.file("short.setup"), text);
  // A truncated file and a missing one. Each warns once and names the file, and the truncated one
  // also gives a line. The town, the town file name, the grid boxes and the view all stay as they
  // were.
  for (const char* name : {"short.setup", "missing.setup"}) {
    SCOPED_TRACE(name);
    dialogs->warnings.clear();
    dialogs->openAnswers << QString::fromStdString(dir.file(name));
    click("HouseSetup_LoadFile_BT");
    ASSERT_EQ(dialogs->warnings.size(), 1);
    EXPECT_TRUE(dialogs->warnings[0].contains(name)) << dialogs->warnings[0].toStdString();
    if (name == std::string("short.setup")) {
      EXPECT_TRUE(dialogs->warnings[0].contains(", line ")) << dialogs->warnings[0].toStdString();
    }
    EXPECT_EQ(houses(), before);
    EXPECT_EQ(doc().townFile, fileBefore);
    EXPECT_EQ(box("Rows_TB")->text(), "5");
    EXPECT_EQ(box("Columns_TB")->text(), "6");
    EXPECT_EQ(houseSpin()->value(), 1);
    EXPECT_EQ(houseSpin()->maximum(), 29);
    EXPECT_EQ(containerSpin()->value(), 1);
    EXPECT_EQ(box("Container_Height_TB")->text(), height);
  }
  // "Load default" brings the shipped town back after a successful load elsewhere.
  dialogs->warnings.clear();
  // A successful 1 x 1 load first, then Load default brings back the shipped 30 houses.
  loadEmptyTown(1, 1);
  click("HouseSetup_LoadDefault_BT");
  EXPECT_EQ(houses(), before);
}

TEST_F(HouseSetupPageTest, LoadKeepsTheHouseSpinBoxWhenItFits) {
  open();
  houseSpin()->setValue(3);
  containerSpin()->setValue(0);
  // 4 houses: index 3 still fits, so the house spin box keeps it and shows house 3's container 0,
  // height 8.
  loadTown({4, 2, 2}, {house({}), house({}), house({}), house({container(8), container(9)})});
  EXPECT_EQ(houseSpin()->value(), 3);
  EXPECT_EQ(box("House_NumberContainers_TB")->text(), "2");
  EXPECT_EQ(box("Container_Height_TB")->text(), "8");
  // 2 houses: index 3 no longer fits, so the spin box drops to 1, the last house. That house is
  // empty, so the container boxes are blank.
  loadTown({2, 1, 2}, {house({container(6)}), house({})});
  EXPECT_EQ(houseSpin()->value(), 1);
  EXPECT_EQ(houseSpin()->maximum(), 1);
  expectContainerFieldsBlank();
}

TEST_F(HouseSetupPageTest, TownWithoutHousesLeavesThePageEmptyAndUsable) {
  open();
  // A header of 0 houses, once with a 0 x 0 grid and once with 3 x 4. HousesTB shows rows x
  // columns (0, then 12) even though no house was read.
  for (GridSize grid : {GridSize{0, 0, 0}, GridSize{0, 3, 4}}) {
    SCOPED_TRACE(grid.rows);
    loadTown(grid, {});
    EXPECT_TRUE(houses().empty());
    EXPECT_EQ(box("HousesTB")->text(), QString::number(grid.rows * grid.columns));
    EXPECT_EQ(box("House_NumberContainers_TB")->text(), "0");
    EXPECT_EQ(containerSpin()->value(), -1);
    expectContainerFieldsBlank();
    expectEggFieldsBlank();

    dialogs->notices.clear();
    // Three targets yield two identical "no houses" notices, and the town stays empty.
    for (const char* target : {"0", "all", "5"}) {
      restoreContainerFields();
      box("AddContainer_toHouse_TB")->setText(target);
      click("AddContainer_BT");
    }
    EXPECT_TRUE(houses().empty());
    EXPECT_EQ(dialogs->notices, QStringList(2, "The town has no houses. No container was added."));
    // Every other command on an empty town must neither change it nor warn, and placing ovitraps
    // reports none.
    click("Container_SaveChanges_TB");
    click("Container_Remove_BT");
    click("AddNewEggsCohort_BT");
    click("Eggs_SaveChanges_BT");
    click("Eggs_Remove_BT");
    houseSpin()->setValue(1);
    containerSpin()->setValue(1);
    eggSpin()->setValue(1);
    click("button1");
    EXPECT_TRUE(houses().empty());
    EXPECT_TRUE(dialogs->notices.last().startsWith("You have successfully added the ovitraps: none"));
    EXPECT_TRUE(dialogs->warnings.isEmpty()) << dialogs->warnings.join("\n").toStdString();
  }
  // The saved file reads back as the same empty town.
  dialogs->saveAnswers << QString::fromStdString(dir.file("none.setup"));
  // The empty town saved this way reads back with no houses.
  click("HouseSetup_SaveFile_BT");
  EXPECT_TRUE(readHouseSetupFile(dir.file("none.setup")).houses.empty());
}

}  // namespace
}  // namespace pellumar::test

namespace pellumar::test {
namespace {

// A file whose house count is not rows x columns: the town is kept as read,
// the user is told, and what Start writes reads back as the same town.
TEST_F(HouseSetupPageTest, HeaderCountOtherThanTheGridStillWritesAReadableFile) {
  open();
  // The header says 5 houses on a 2 x 2 grid, and five houses follow. The town loads with a
  // notice, while HousesTB shows rows x columns, 4.
  loadTown(GridSize{5, 2, 2}, {house({container(1)}), house({}), house({}), house({}), house({container(2)})});
  ASSERT_EQ(dialogs->notices.size(), 1);
  EXPECT_TRUE(dialogs->notices[0].contains("5 houses on a grid of 2 rows and 2 columns"));
  EXPECT_EQ(box("HousesTB")->text(), "4");
  click("StartBT");  // no engine here: the files are written all the same
  HouseSetup back = readHouseSetupFile(dir.file("Pellumar.setup"));
  // The written file keeps the header's 5 and all 5 houses, with house 4 still holding its
  // container.
  EXPECT_EQ(back.grid, (GridSize{5, 2, 2}));
  ASSERT_EQ(back.houses.size(), 5u);
  EXPECT_EQ(back.houses[4].Containers.size(), 1u);
}

}  // namespace
}  // namespace pellumar::test

namespace pellumar::test {
namespace {

// Keys that differ from the layout load, with a notice naming their lines.
TEST_F(HouseSetupPageTest, MisspeltKeysLoadWithANotice) {
  open();
  std::string text = formatHouseSetup({1, 1, 1}, {house({container(1)})});
  // Replaces the first "SURFACE" with the same-length "SRUFACE", 7 characters. The load then
  // succeeds with a notice naming the key instead of a warning.
  text.replace(text.find("SURFACE"), 7, "SRUFACE");
  writeFile(dir.file("misspelt.setup"), text);
  dialogs->openAnswers << QString::fromStdString(dir.file("misspelt.setup"));
  click("HouseSetup_LoadFile_BT");
  EXPECT_TRUE(dialogs->warnings.isEmpty());
  ASSERT_EQ(dialogs->notices.size(), 1);
  EXPECT_TRUE(dialogs->notices[0].contains("found the key \"SRUFACE\" where SURFACE was expected"))
      << dialogs->notices[0].toStdString();
  EXPECT_EQ(houses().size(), 1u);
  // A load with a notice still counts as loaded: the town file becomes the misspelt one.
  EXPECT_EQ(doc().townFile, dir.file("misspelt.setup"));
}

}  // namespace
}  // namespace pellumar::test
