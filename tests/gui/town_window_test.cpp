// The town in the window: every cohort tab, releases, the town's undo
// history, and the map on the "House Setup" page.
#include <QAction>
#include <QApplication>
#include <QUndoStack>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <functional>

#include "house/house_setup_file.h"
#include "house/release.h"
#include "ui/change_marks.h"
#include "ui/house_setup_page.h"
#include "ui/release_page.h"
#include "ui/town_map.h"
#include "ui/town_undo.h"
#include "window_fixture.h"

namespace pellumar::test {
namespace {

// One cohort tab: its controls, and the numbers of its list in a house
// (container 0 for immature cohorts) with the list's count field.
struct CohortTabCase {
  // Label passed to SCOPED_TRACE so a failure names the tab under test.
  const char* name;
  const char* houseSpin;  // adults: the tab's own house spin box
  // Null for the immature tabs; when set, the test types "2" into it so the adult cohort lands in
  // house 2.
  const char* toHouse;
  const char* cohortSpin;
  // Read-only box that should show the list's count after each add and remove, matching the first
  // member of what `list` returns.
  const char* countBox;
  const char* add;
  const char* save;
  const char* remove;
  const char* numberBox;
  const char* genotypeBox;
  const char* sexLabel;  // larvae and pupae
  // Row parent name that restoreBoxes matches, so only this tab's editable boxes are reset before
  // typing.
  const char* page;
  // Returns the house's declared count field paired with each cohort's Number. Comparing both at
  // once checks that the count stays in step with the list itself.
  std::function<std::pair<int, std::vector<double>>(const Building&)> list;
  std::function<int(const Building&, std::size_t)> genotype;
  std::function<bool(const Building&, std::size_t)> sex;  // immature only
};

// List and Count are member pointers: the loop reads owner.*List and takes each cohort's Number,
// then pairs the result with owner.*Count. With two cohorts of 40 and 60 and a count of 2, the
// result is {2, {40, 60}}.
template <auto List, auto Count>
std::pair<int, std::vector<double>> numbersIn(const auto& owner) {
  std::vector<double> n;
  for (const auto& c : owner.*List) n.push_back(c.Number);
  return {owner.*Count, n};
}

// Four cases share one test body. Larvae and pupae read container 0 of the house and carry a sex
// check. The adult cases read the building's own lists and leave sexLabel and sex null.
const CohortTabCase kTabs[] = {
    {"larvae", nullptr, nullptr, "Larvae_nUD", "Container_NumberLarvalCohorts_TB", "AddNewLarvaeCohort_BT",
     "Larvae_SaveChanges_BT", "Larvae_Remove_BT", "Larvae_Number_TB", "Larvae_Genotype_TB", "Larvae_Sex_LB", "AddLarvae_TP",
     [](const Building& b) {
       // Reads Containers[0] unchecked, so it may only be called on a house that has a container;
       // the tab test uses house 2, which holds two.
       return numbersIn<&Receptacle::Initial_Larval_Cohorts, &Receptacle::Number_of_Initial_Larval_Cohorts>(
           b.Containers[0]);
     },
     [](const Building& b, std::size_t i) { return b.Containers[0].Initial_Larval_Cohorts[i].Genotype; },
     [](const Building& b, std::size_t i) { return b.Containers[0].Initial_Larval_Cohorts[i].Sex; }},
    {"pupae", nullptr, nullptr, "Pupae_nUD", "Container_NumberPupalCohorts_TB", "AddNewPupaeCohort_BT",
     "Pupae_SaveChanges_BT", "Pupae_Remove_BT", "Pupae_Number_TB", "Pupae_Genotype_TB", "Pupae_Sex_LB", "AddPupae_TP",
     [](const Building& b) {
       return numbersIn<&Receptacle::Initial_Pupal_Cohorts, &Receptacle::Number_of_Initial_Pupal_Cohorts>(
           b.Containers[0]);
     },
     [](const Building& b, std::size_t i) { return b.Containers[0].Initial_Pupal_Cohorts[i].Genotype; },
     [](const Building& b, std::size_t i) { return b.Containers[0].Initial_Pupal_Cohorts[i].Sex; }},
    {"females", "AddFemaleAdultCohort_House_nUD", "AddFemaleAdultCohort_toHouse_TB", "FemaleAdultCohort_nUD",
     "House_NumberFemaleAdultCohorts_TB", "AddNewFemaleAdultCohort_BT", "FemaleAdultCohort_SaveChanges_BT",
     "FemaleAdultCohort_Remove_BT", "FemaleAdult_Number_TB", "FemaleAdult_Genotype_TB", nullptr, "AddFemaleAdultCohort_TP",
     [](const Building& b) {
       // Adult cohorts hang on the building itself, so no container is involved.
       return numbersIn<&Building::Female_Adult_Cohorts, &Building::Number_of_Female_Adult_Cohorts>(b);
     },
     [](const Building& b, std::size_t i) { return b.Female_Adult_Cohorts[i].Genotype; }, nullptr},
    {"males", "MaleAdult_House_nUD", "AddNewMaleAdultCohort_toHouse_TB", "MaleAdult_nUD",
     "House_NumberMaleAdultCohorts_TB", "AddNewMaleAdultCohort_BT", "MaleAdult_SaveChanges_BT",
     "MaleAdultCohort_Remove_TB", "MaleAdultCohort_Number_TB", "MaleAdultCohort_Genotype_TB", nullptr, "AddMaleAdultCohort_TP",
     [](const Building& b) {
       return numbersIn<&Building::Male_Adult_Cohorts, &Building::Number_of_Male_Adult_Cohorts>(b);
     },
     [](const Building& b, std::size_t i) { return b.Male_Adult_Cohorts[i].Genotype; }, nullptr},
};

// A 2 x 3 town; house h holds h % 3 containers (houses 0 and 3 none).
HouseSetup smallTown() {
  HouseSetup t;
  t.grid = GridSize{6, 2, 3};
  t.houses.resize(6);
  // With h % 3 the counts run 0, 1, 2, 0, 1, 2, so houses 0 and 3 have no container and house 2
  // has the most.
  for (std::size_t h = 0; h < 6; ++h)
    for (std::size_t k = 0; k < h % 3; ++k) {
      Receptacle r;
      // Heights 10, 11 make the containers of a house differ, so equality of house lists also
      // checks which container is which.
      r.Height = 10.0 + static_cast<double>(k);
      addRecord(t.houses, {h}, r);
    }
  return t;
}

class TownWindowTest : public WindowTest {
 protected:
  // Queues the file's path as the next open-dialog answer before clicking Load, so the dialog has
  // its answer waiting. Any warning from the load stops the test.
  void openWithTown(const HouseSetup& town) {
    open();
    writeFile(dir.file("town.setup"), formatHouseSetup(town.grid, town.houses));
    dialogs->openAnswers << QString::fromStdString(dir.file("town.setup"));
    click("HouseSetup_LoadFile_BT");
    ASSERT_TRUE(dialogs->warnings.isEmpty()) << dialogs->warnings.join("\n").toStdString();
  }
  // The map embedded in the House Setup page, as opposed to the separate window from mapWindow().
  ui::TownMap& map() { return *window->houseSetup().map(); }
  // The map at a size where every cell can be hit.
  void sizeMap() {
    // A fixed size plus resetView fits the whole 2 x 3 town in view, so centreOf gives a point
    // inside every cell.
    map().resize(330, 260);
    map().resetView();
  }
  // The shortcut only reaches the window once it is shown and active, hence the wait. Focus goes
  // to a push button so a line edit cannot take Ctrl+Z as its own text undo.
  void ctrlZ() {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Not from a text box: there Ctrl+Z undoes the typing.
    window->control<QPushButton>("ReleasePlace_BT")->setFocus();
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
  }
  void choose(const char* radioName) { radio(radioName)->setChecked(true); }
  // The boxes of a tab page back to their first text: a page blanks them
  // while it has nothing to show.
  void restoreBoxes(std::string_view page, bool keepToHouse = false) {
    for (const auto& c : window->controls().all())
      if (c.row->parent == page && c.row->kind == ui::Kind::TextBox && !(c.row->flags & ui::ReadOnly) &&
          !(keepToHouse && c.row->name.find("toHouse") != std::string_view::npos))
        static_cast<QLineEdit*>(c.widget)->setText(QString::fromUtf8(c.row->initial.data(), c.row->initial.size()));
  }
};

// Each tab gets a fresh window from openWithTown and is torn down with window.reset(), so no state
// leaks between tabs.
TEST_F(TownWindowTest, EveryCohortTabShowsAddsSavesAndRemoves) {
  for (const CohortTabCase& t : kTabs) {
    SCOPED_TRACE(t.name);
    openWithTown(smallTown());
    // House 2 container 0 for immature cohorts; the adult tab's own boxes for adults.
    spin("AddContainer_House_nUD")->setValue(2);
    restoreBoxes(t.page);
    if (t.toHouse) box(t.toHouse)->setText("2");
    box(t.numberBox)->setText("40");
    box(t.genotypeBox)->setText("3");
    // First cohort: number 40, genotype 3. The second add below gives number 60, genotype 2.
    click(t.add);
    ASSERT_TRUE(dialogs->warnings.isEmpty()) << dialogs->warnings.join("\n").toStdString();
    box(t.numberBox)->setText("60");
    box(t.genotypeBox)->setText("2");
    click(t.add);
    const Building& b = houses()[2];
    // Both cohorts were appended in order and the count field says 2.
    EXPECT_EQ(t.list(b), (std::pair<int, std::vector<double>>{2, {40, 60}}));
    EXPECT_EQ(box(t.countBox)->text(), "2");
    // After an add the cohort spin sits on the newest cohort, index 1.
    EXPECT_EQ(spin(t.cohortSpin)->value(), 1);  // on the new cohort
    if (t.houseSpin) {
      EXPECT_EQ(spin(t.houseSpin)->value(), 2);
    }
    if (t.sex) {
      // Sex follows the genotype's parity, and the tab says so.
      EXPECT_TRUE(t.sex(b, 0));
      EXPECT_FALSE(t.sex(b, 1));
      EXPECT_EQ(window->control<QLabel>(t.sexLabel)->text(), "Even genotype: sex flag 0");
    }

    // Showing the first cohort puts its values in the boxes.
    spin(t.cohortSpin)->setValue(0);
    // Selecting cohort 0 reloads its stored values into the boxes, overwriting what was typed for
    // cohort 1.
    EXPECT_EQ(box(t.numberBox)->text(), "40");
    EXPECT_EQ(box(t.genotypeBox)->text(), "3");

    // Save changes converts every box first: a bad box changes nothing.
    box(t.numberBox)->setText("45");
    // "x3" fails conversion. Because every box is converted before anything is written, the valid
    // 45 in the number box must not reach cohort 0 either.
    box(t.genotypeBox)->setText("x3");
    click(t.save);
    ASSERT_EQ(dialogs->warnings.size(), 1);
    EXPECT_TRUE(dialogs->warnings[0].contains("House Setup")) << dialogs->warnings[0].toStdString();
    EXPECT_TRUE(dialogs->warnings[0].contains("Genotype: holds \"x3\"")) << dialogs->warnings[0].toStdString();
    // Cohort 0 still holds 40 and genotype 3 after the refused save.
    EXPECT_EQ(t.list(b).second, (std::vector<double>{40, 60}));
    EXPECT_EQ(t.genotype(b, 0), 3);
    // ... and so does Add.
    click(t.add);
    // A second warning, and the count is still 2: Add refused the same bad box.
    EXPECT_EQ(dialogs->warnings.size(), 2);
    EXPECT_EQ(t.list(b).first, 2);

    // With the genotype valid again, Save writes both 45 and 5 into cohort 0.
    box(t.genotypeBox)->setText("5");
    click(t.save);
    EXPECT_EQ(t.list(b).second, (std::vector<double>{45, 60}));
    EXPECT_EQ(t.genotype(b, 0), 5);

    // Removing cohort 0 shifts 60 down to index 0, and the tab shows it.
    click(t.remove);
    EXPECT_EQ(t.list(b), (std::pair<int, std::vector<double>>{1, {60}}));
    EXPECT_EQ(box(t.countBox)->text(), "1");
    EXPECT_EQ(box(t.numberBox)->text(), "60");  // what now stands at number 0
    click(t.remove);
    EXPECT_EQ(t.list(b), (std::pair<int, std::vector<double>>{0, {}}));
    // An empty list leaves the number box holding a single space.
    EXPECT_EQ(box(t.numberBox)->text(), " ");
    // Save and Remove on an empty list must do nothing; the count stays 0.
    click(t.save);  // nothing to save into
    click(t.remove);
    EXPECT_EQ(t.list(b).first, 0);
    // Destroys the window so the next iteration's open() builds a new one.
    window.reset();
  }
}

TEST_F(TownWindowTest, AdultCohortsGoToTheirHouseImmatureOnesNeedAContainer) {
  openWithTown(smallTown());
  restoreBoxes("AddMaleAdultCohort_TP");
  // House 9 lies outside 0 to 5, so the add ends in a notice rather than a warning, and nothing
  // changes.
  box("AddNewMaleAdultCohort_toHouse_TB")->setText("9");
  click("AddNewMaleAdultCohort_BT");
  ASSERT_EQ(dialogs->notices.size(), 1);
  EXPECT_EQ(dialogs->notices[0], "There is no house 9: the houses are numbered 0 to 5. No cohort was added.");
  // House 3 has no container: the larval tab adds nothing.
  spin("AddContainer_House_nUD")->setValue(3);
  // House 3 holds no container, so the larval add leaves the town equal to a fresh smallTown and
  // raises no warning.
  click("AddNewLarvaeCohort_BT");
  EXPECT_EQ(houses(), smallTown().houses);
  EXPECT_TRUE(dialogs->warnings.isEmpty());
}

// Each stage is released through the window and through the core release() on a copy of the same
// town; the two towns must be equal.
TEST_F(TownWindowTest, ReleaseThroughTheWindowIsTheCoreRelease) {
  const HouseSetup start = smallTown();
  struct Case {
    const char* stage;
    ReleaseStage core;
    const char* where;
  };
  // Each stage is paired with a different location radio, so three placement kinds are covered.
  for (const Case& c : {Case{"ReleaseLarvae_RB", ReleaseStage::Larvae, "ReleaseRandom_RB"},
                        Case{"ReleaseFemales_RB", ReleaseStage::FemaleAdults, "ReleaseRegion_RB"},
                        Case{"ReleaseMales_RB", ReleaseStage::MaleAdults, "ReleaseEverywhere_RB"}}) {
    SCOPED_TRACE(c.stage);
    openWithTown(start);
    choose(c.stage);
    choose(c.where);
    box("ReleaseNumber_TB")->setText("25");
    box("ReleaseGenotype_TB")->setText("3");
    box("ReleaseWolbachia_TB")->setText("1");
    box("ReleaseAge_TB")->setText("2");
    box("ReleaseWeight_TB")->setText("0.75");
    box("ReleaseProbability_TB")->setText("0.6");
    // 2147483646 is the top of the seed range that the next test's warning names.
    box("ReleaseSeed_TB")->setText("2147483646");
    // Region rows 0 to 1 and columns 1 to 2. Only the Region case reads these boxes.
    for (auto [b, v] : {std::pair{"ReleaseRowLo_TB", "0"}, {"ReleaseRowHi_TB", "1"}, {"ReleaseColLo_TB", "1"},
                        {"ReleaseColHi_TB", "2"}})
      box(b)->setText(v);
    box("ReleaseDate_TB")->setText("30");
    box("ReleaseTimes_TB")->setText("3");
    box("ReleaseInterval_TB")->setText("7");
    click("ReleasePlace_BT");
    ASSERT_TRUE(dialogs->warnings.isEmpty()) << dialogs->warnings.join("\n").toStdString();

    Release r;
    r.stage = c.core;
    r.numberPerHouse = 25;
    r.genotype = 3;
    r.wolbachia = 1;
    r.age = 2;
    r.weight = 0.75;
    // Built from the date 30, interval 7 and times 3 typed above, in the order the braces give.
    r.when = ReleaseSeries{30, 7, 3};
    // Only the fields the chosen location uses are set. Random takes the probability 0.6 and the
    // seed; the males case keeps the default-constructed location.
    if (c.core == ReleaseStage::Larvae) {
      r.where.kind = HousePattern::Kind::Random;
      r.where.probability = 0.6;
      r.seed = 2147483646;
    } else if (c.core == ReleaseStage::FemaleAdults) {
      // The last four values match the region boxes typed above.
      r.where = HousePattern{HousePattern::Kind::Region, 0.5, 0, 1, 1, 2};
    }
    HouseSetup expected = start;
    // The expected town comes from the core call. For the random case it matches only if the
    // window passed the same seed and probability.
    const ReleaseReport report = release(expected.houses, expected.grid, r);
    EXPECT_EQ(houses(), expected.houses);
    ASSERT_GT(report.cohortsAdded, 0u);
    ASSERT_EQ(dialogs->notices.size(), 1);
    // Larvae need a container, so selected houses without one (0 and 3 here) are counted in the
    // notice.
    if (report.housesWithoutContainer > 0) {
      EXPECT_TRUE(dialogs->notices[0].contains(QString("%1 of the %2 selected houses have no container and were skipped.")
                                                   .arg(report.housesWithoutContainer)
                                                   .arg(report.housesSelected)))
          << dialogs->notices[0].toStdString();
    }

    // The release goes again as a whole: stage and date.
    box("ReleaseRemoveDate_TB")->setText("37");
    // 37 is 30 + 7, the second date of the series. Removing by stage and that date must give
    // exactly what removeRelease gives on the expected town.
    click("ReleaseRemove_BT");
    HouseSetup removed = expected;
    removeRelease(removed.houses, c.core, 37);
    EXPECT_EQ(houses(), removed.houses);
    window.reset();
  }
}

// Each case breaks one box, expects one warning that names the box's range and says nothing was
// released, then restores the box so the next case has only its own fault.
TEST_F(TownWindowTest, ReleaseBoxesOutsideTheirRangeReleaseNothing) {
  openWithTown(smallTown());
  // The Random location makes the window read the seed and probability boxes.
  choose("ReleaseRandom_RB");
  for (auto [name, text, says] : {std::tuple{"ReleaseSeed_TB", "0", "a whole number from 1 to 2147483646"},
                                  {"ReleaseProbability_TB", "1.5", "a probability from 0 to 1"},
                                  {"ReleaseNumber_TB", "-4", "a number from 0 up"},
                                  {"ReleaseTimes_TB", "0", "a whole number from 1 up"}}) {
    SCOPED_TRACE(name);
    const QString before = box(name)->text();
    box(name)->setText(text);
    dialogs->warnings.clear();
    click("ReleasePlace_BT");
    ASSERT_EQ(dialogs->warnings.size(), 1);
    EXPECT_TRUE(dialogs->warnings[0].contains(says)) << dialogs->warnings[0].toStdString();
    EXPECT_TRUE(dialogs->warnings[0].contains("Nothing was released.")) << dialogs->warnings[0].toStdString();
    EXPECT_EQ(houses(), smallTown().houses);
    box(name)->setText(before);
  }
}

// Every edit of the town is one step of its history: Ctrl+Z walks back
// through all of them to the town as loaded, Ctrl+Shift+Z forward again,
// and Edit › Undo names the step it takes back.
TEST_F(TownWindowTest, EveryTownEditIsUndoneAndRedoneInTurn) {
  const HouseSetup start = smallTown();
  openWithTown(start);
  struct Edit {
    const char* name;
    std::function<void()> run;
  };
  // Each edit must change the houses, which the loop below asserts, so every undo step can be told
  // apart.
  const Edit edits[] = {
      {"release", [&] { click("ReleasePlace_BT"); }},
      {"ovitraps everywhere", [&] { click("button1"); }},
      {"a male adult cohort removed", [&] {
         spin("MaleAdult_House_nUD")->setValue(4);
         click("MaleAdultCohort_Remove_TB");
       }},
      {"a female adult cohort added and changed", [&] {
         restoreBoxes("AddFemaleAdultCohort_TP");
         box("AddFemaleAdultCohort_toHouse_TB")->setText("2");
         click("AddNewFemaleAdultCohort_BT");
       }},
      {"its number changed", [&] {
         box("FemaleAdult_Number_TB")->setText("77");
         click("FemaleAdultCohort_SaveChanges_BT");
       }},
      {"a container removed", [&] {
         spin("AddContainer_House_nUD")->setValue(2);
         click("Container_Remove_BT");
       }},
      {"the release removed", [&] { click("ReleaseRemove_BT"); }},
      {"a container added", [&] {
         restoreBoxes("AddContainer_TP");
         click("AddContainer_BT");
       }},
      {"every house erased", [&] {
         // Queues a yes for the confirmation. Rows becoming 3 resizes 2 x 3 to 3 x 3, which is the
         // step the Undo action then names.
         dialogs->yesNoAnswers << true;
         box("Rows_TB")->setText("3");
         window->town().applyGridBoxes();
       }},
  };
  // states[0] is the town as loaded; each edit appends the town it left, so states[i] follows
  // edits[i-1].
  std::vector<HouseSetup> states{window->document().town};
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    e.run();
    ASSERT_TRUE(dialogs->warnings.isEmpty()) << dialogs->warnings.join("\n").toStdString();
    ASSERT_NE(houses(), states.back().houses);
    EXPECT_FALSE(status().contains("Problem")) << status().toStdString();
    states.push_back(window->document().town);
  }
  auto* undo = window->findChild<QAction*>("TownUndo_Action");
  EXPECT_EQ(undo->text(), "&Undo the resize from 2 x 3 to 3 x 3");
  window->marks().refresh();
  EXPECT_TRUE(window->isWindowModified());
  // Walks back from the last state. Each Ctrl+Z must restore states[i-1], grid included.
  for (std::size_t i = states.size() - 1; i > 0; --i) {
    SCOPED_TRACE(edits[i - 1].name);
    ctrlZ();
    EXPECT_EQ(houses(), states[i - 1].houses);
    EXPECT_EQ(grid(), states[i - 1].grid);
    EXPECT_TRUE(status().startsWith("Undid ")) << status().toStdString();
  }
  // Undoing the resize also puts the grid box back to 2.
  EXPECT_EQ(box("Rows_TB")->text(), "2");
  EXPECT_FALSE(undo->isEnabled());
  window->marks().refresh();
  // refresh() recomputes the marks; with all steps undone the town equals the loaded one, so the
  // window is unmodified.
  EXPECT_FALSE(window->isWindowModified());  // back to the town as loaded
  for (std::size_t i = 1; i < states.size(); ++i) {
    SCOPED_TRACE(edits[i - 1].name);
    // The window is already active from ctrlZ, so the redo shortcut reaches it.
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(houses(), states[i].houses);
    EXPECT_TRUE(status().startsWith("Redid ")) << status().toStdString();
  }
  EXPECT_EQ(box("Rows_TB")->text(), "3");
  // A new edit after an undo drops what could have been redone.
  ctrlZ();
  // A new edit after an undo must disable redo.
  click("ReleasePlace_BT");
  EXPECT_FALSE(window->findChild<QAction*>("TownRedo_Action")->isEnabled());
}

// The history stays within its memory bound: older steps go first, and a
// step too large for it alone is done without an undo; both say so.
TEST_F(TownWindowTest, TheUndoHistoryKeepsWithinItsBound) {
  openWithTown(smallTown());
  click("ReleasePlace_BT");
  // Bytes held by a single release step, the unit for the bounds set below.
  const std::size_t one = window->townUndo().bytes();
  ASSERT_GT(one, 0u);
  // A bound of 1.5 steps: the second release drops the first, leaving one step.
  window->townUndo().setMostBytes(one + one / 2);
  click("ReleasePlace_BT");
  EXPECT_TRUE(dialogs->notices.last().contains("Older steps were dropped from the undo history"))
      << dialogs->notices.last().toStdString();
  EXPECT_EQ(window->townUndo().stack().count(), 1);
  // Half a step: the release alone exceeds the bound, so it is applied with no undo entry and the
  // history ends empty.
  window->townUndo().setMostBytes(one / 2);
  click("ReleasePlace_BT");
  EXPECT_TRUE(dialogs->notices.last().contains("It cannot be undone")) << dialogs->notices.last().toStdString();
  EXPECT_FALSE(window->townUndo().canUndo());
  // Loading a town starts its history afresh.
  window->townUndo().setMostBytes(ui::TownUndo::kMostBytes);
  // Leaves an undoable step, so the false canUndo after the load shows that loading cleared it.
  click("ReleasePlace_BT");
  dialogs->openAnswers << QString::fromStdString(dir.file("town.setup"));
  click("HouseSetup_LoadFile_BT");
  EXPECT_FALSE(window->townUndo().canUndo());
}

TEST_F(TownWindowTest, MapClickShowsTheHouseAndADragFillsTheRegionBoxes) {
  openWithTown(smallTown());
  sizeMap();
  QTest::mouseClick(&map(), Qt::LeftButton, {}, map().centreOf(4).toPoint());
  EXPECT_EQ(spin("AddContainer_House_nUD")->value(), 4);
  EXPECT_EQ(spin("AddFemaleAdultCohort_House_nUD")->value(), 4);
  // House 4 holds 4 % 3 = 1 container.
  EXPECT_EQ(box("House_NumberContainers_TB")->text(), "1");
  EXPECT_EQ(map().markedHouse(), 4);
  // Every "to House" box follows, so a cohort added next goes where the map
  // shows; the map frames the house of the tab in front, always.
  for (const char* to : {"AddContainer_toHouse_TB", "AddFemaleAdultCohort_toHouse_TB", "AddNewMaleAdultCohort_toHouse_TB"})
    EXPECT_EQ(box(to)->text(), "4") << to;
  auto* tabs = window->control<QTabWidget>("HouseAdd_TC");
  tabs->setCurrentIndex(1);
  // keepToHouse leaves the "4" the map click put in the female tab's toHouse box.
  restoreBoxes("AddFemaleAdultCohort_TP", true);
  click("AddNewFemaleAdultCohort_BT");
  EXPECT_EQ(houses()[4].Number_of_Female_Adult_Cohorts, 1);
  EXPECT_EQ(houses()[0].Number_of_Female_Adult_Cohorts, 0);
  EXPECT_EQ(spin("AddFemaleAdultCohort_House_nUD")->value(), 4);
  EXPECT_EQ(status(), "Added female adult cohort 0 to house 4.");
  EXPECT_EQ(map().markedHouse(), 4);
  // The marked house follows the front tab's own house spin; switching back to tab 0 shows the
  // container tab's house 4 again.
  spin("AddFemaleAdultCohort_House_nUD")->setValue(1);
  EXPECT_EQ(map().markedHouse(), 1);
  tabs->setCurrentIndex(0);
  EXPECT_EQ(map().markedHouse(), 4);

  // From house 1 (row 0, column 1) to house 5 (row 1, column 2).
  QTest::mousePress(&map(), Qt::LeftButton, {}, map().centreOf(1).toPoint());
  QTest::mouseMove(&map(), map().centreOf(5).toPoint());
  QTest::mouseRelease(&map(), Qt::LeftButton, {}, map().centreOf(5).toPoint());
  // The drag fills both the ovitrap and the release region boxes with rows 0 to 1 and columns 1 to
  // 2.
  for (auto [name, value] : {std::pair{"OvitrapsPatternDefine_RowLo_TB", "0"}, {"OvitrapsPatternDefine_RowHi_TB", "1"},
                             {"OvitrapsPatternDefine_ColLo_TB", "1"}, {"OvitrapsPatternDefine_ColHi_TB", "2"},
                             {"ReleaseRowLo_TB", "0"}, {"ReleaseRowHi_TB", "1"}, {"ReleaseColLo_TB", "1"},
                             {"ReleaseColHi_TB", "2"}})
    EXPECT_EQ(box(name)->text(), value) << name;

  // Ctrl+click picks the houses "Houses selected on the map" releases into.
  for (int h : {0, 5}) QTest::mouseClick(&map(), Qt::LeftButton, Qt::ControlModifier, map().centreOf(h).toPoint());
  EXPECT_EQ(window->control<QLabel>("ReleaseMapSelection_LB")->text(), "2 selected on the House Setup map.");
  choose("ReleaseMapSelection_RB");
  choose("ReleaseMales_RB");
  click("ReleasePlace_BT");
  // The bool converts to 1 for houses 0 and 5 and to 0 elsewhere, so exactly those two got one
  // male cohort.
  for (std::size_t h = 0; h < 6; ++h) EXPECT_EQ(houses()[h].Number_of_Male_Adult_Cohorts, h == 0 || h == 5) << h;
}

// Without a mouse: Tab reaches the map; arrows move, Enter shows the house,
// Shift+arrows mark a region, Space gathers houses for a release.
TEST_F(TownWindowTest, TheMapWorksFromTheKeyboard) {
  openWithTown(smallTown());
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  // Index 6 must be the page holding the map, or the Tab presses below never reach it and the
  // assert fails.
  window->control<QTabWidget>("tabControl1")->setCurrentIndex(6);
  auto* measure = window->control<QWidget>("HouseMap_Window_BT");
  measure->setFocus();
  // At most six Tab presses from the measure button before giving up.
  for (int i = 0; i < 6 && !map().hasFocus(); ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_TRUE(map().hasFocus());
  EXPECT_EQ(map().cursorHouse(), 0);  // where the page is
  QTest::keyClick(&map(), Qt::Key_Right);
  QTest::keyClick(&map(), Qt::Key_Down);
  // On 3 columns, Right moves 0 to 1 and Down moves 1 to 4.
  EXPECT_EQ(map().cursorHouse(), 4);
  QTest::keyClick(&map(), Qt::Key_Return);
  EXPECT_EQ(spin("AddContainer_House_nUD")->value(), 4);
  EXPECT_EQ(map().markedHouse(), 4);
  // Shift+arrows: a region, into the region boxes as a drag puts it.
  QTest::keyClick(&map(), Qt::Key_Right, Qt::ShiftModifier);
  // From house 4, Shift+Right reaches 5 and Shift+Up reaches 2, spanning rows 0 to 1 and columns 1
  // to 2.
  QTest::keyClick(&map(), Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(box("ReleaseRowLo_TB")->text(), "0");
  EXPECT_EQ(box("ReleaseRowHi_TB")->text(), "1");
  EXPECT_EQ(box("ReleaseColLo_TB")->text(), "1");
  EXPECT_EQ(box("ReleaseColHi_TB")->text(), "2");
  // Space gathers the region for a release; an arrow alone then leaves it,
  // and Space on one house takes that house back out.
  QTest::keyClick(&map(), Qt::Key_Space);
  // Space adds every house of the region: 1, 2, 4 and 5.
  EXPECT_EQ(map().selectedHouses(), (std::vector<std::size_t>{1, 2, 4, 5}));
  // Left from house 2 lands on 1 and leaves the region, so Space toggles house 1 alone out of the
  // selection.
  QTest::keyClick(&map(), Qt::Key_Left);
  QTest::keyClick(&map(), Qt::Key_Space);
  EXPECT_EQ(map().selectedHouses(), (std::vector<std::size_t>{2, 4, 5}));
}

// A success replaces the complaint before it on the status line.
TEST_F(TownWindowTest, AStaleErrorGivesWayToWhatSucceeded) {
  openWithTown(smallTown());
  spin("AddContainer_House_nUD")->setValue(1);
  restoreBoxes("AddLarvae_TP");
  // An empty number box fails conversion, giving one warning and a problem on the status line.
  box("Larvae_Number_TB")->setText("");
  click("AddNewLarvaeCohort_BT");
  ASSERT_EQ(dialogs->warnings.size(), 1);
  EXPECT_TRUE(window->statusLog()->showsProblem());
  box("Larvae_Number_TB")->setText("12");
  click("AddNewLarvaeCohort_BT");
  EXPECT_EQ(status(), "Added larval cohort 0 to container 0 of house 1.");
  EXPECT_FALSE(window->statusLog()->showsProblem());
  click("Larvae_SaveChanges_BT");
  EXPECT_EQ(status(), "Changed larval cohort 0 of container 0 of house 1.");
  click("Larvae_Remove_BT");
  EXPECT_EQ(status(), "Removed larval cohort 0 from container 0 of house 1.");
  // A grid box mended back to the town's grid.
  box("Rows_TB")->setText("x");
  window->town().applyGridBoxes();
  EXPECT_TRUE(window->statusLog()->showsProblem());
  // Back to the town's own 2 rows, so no resize happens and the earlier problem is replaced.
  box("Rows_TB")->setText("2");
  window->town().applyGridBoxes();
  EXPECT_FALSE(window->statusLog()->showsProblem());
  EXPECT_TRUE(status().startsWith("The grid boxes show the town's grid, 2 x 3")) << status().toStdString();
}

TEST_F(TownWindowTest, MapColoursFollowEditsReleasesAndUndo) {
  openWithTown(smallTown());
  sizeMap();
  auto shown = [&](int house) {
    const QImage image = map().grab().toImage();
    return image.pixel(map().centreOf(house).toPoint()) | 0xff000000u;
  };
  // Containers: 0 to 2.
  EXPECT_EQ(shown(0), ui::scaleColour(0));
  EXPECT_EQ(shown(2), ui::scaleColour(1));
  EXPECT_EQ(shown(4), ui::scaleColour(0.5));
  // An edit on the page: house 0 gets 4 containers, the top of the scale.
  restoreBoxes("AddContainer_TP");
  // Four adds into house 0 make 4 the new top, so house 2's two containers fall to 0.5.
  for (int k = 0; k < 4; ++k) click("AddContainer_BT");
  EXPECT_EQ(shown(0), ui::scaleColour(1));
  EXPECT_EQ(shown(2), ui::scaleColour(0.5));
  EXPECT_EQ(shown(3), ui::scaleColour(0));

  // The measure chooser; a release of males into house 3, then its undo.
  combo("HouseMap_Measure_CB")->setCurrentText("Male adults");
  EXPECT_EQ(map().measure(), TownMeasure::Males);
  choose("ReleaseRegion_RB");
  // Row 1, column 0 on a 3-column grid is house 1 * 3 + 0 = 3.
  for (auto [b, v] : {std::pair{"ReleaseRowLo_TB", "1"}, {"ReleaseRowHi_TB", "1"}, {"ReleaseColLo_TB", "0"},
                      {"ReleaseColHi_TB", "0"}})
    box(b)->setText(v);
  click("ReleasePlace_BT");
  EXPECT_EQ(shown(3), ui::scaleColour(1));
  EXPECT_EQ(shown(0), ui::scaleColour(0));
  // Undo restores the town, and the map repaints house 3 at the bottom of the scale.
  window->townUndo().undoLast();
  EXPECT_EQ(shown(3), ui::scaleColour(0));
}

TEST_F(TownWindowTest, TheMapInItsOwnWindowWorksLikeThePageMap) {
  openWithTown(smallTown());
  click("HouseMap_Window_BT");
  ui::TownMap* big = window->houseSetup().mapWindow();
  ASSERT_NE(big, nullptr);
  EXPECT_TRUE(big->isWindow());
  big->resize(330, 260);
  big->resetView();
  QTest::mouseClick(big, Qt::LeftButton, {}, big->centreOf(5).toPoint());
  EXPECT_EQ(spin("AddContainer_House_nUD")->value(), 5);
  EXPECT_EQ(map().markedHouse(), 5);
  // Its selection is the one a release takes.
  QTest::mouseClick(big, Qt::LeftButton, Qt::ControlModifier, big->centreOf(1).toPoint());
  EXPECT_EQ(map().selectedHouses(), std::vector<std::size_t>{1});
  combo("HouseMap_Measure_CB")->setCurrentText("Larvae");
  EXPECT_EQ(big->measure(), TownMeasure::Larvae);
  EXPECT_EQ(map().measure(), TownMeasure::Larvae);
}

TEST_F(TownWindowTest, ATownWhoseHousesDoNotFitItsGridSaysSoOnTheMap) {
  HouseSetup town = smallTown();
  // A 4 x 4 grid gives 16 cells for 6 houses, so the map cannot place them.
  town.grid = GridSize{6, 4, 4};
  openWithTown(town);
  // Clears the notices the load produced; the check then rests on the map's own problem text and
  // its empty picture.
  dialogs->notices.clear();
  EXPECT_FALSE(map().picture().problem.isEmpty());
  EXPECT_TRUE(map().picture().cells.isNull());
}

}  // namespace
}  // namespace pellumar::test
