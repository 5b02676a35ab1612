// What the catalogue tells the window: the state controls start with, each
// bound control's tool tip, and values outside their advised range.
#include <QLabel>
#include <QPalette>
#include <QTabWidget>
#include <map>
#include <random>

#include "params/catalogue.h"
#include "window_fixture.h"

namespace pellumar::test {
namespace {

TEST_F(WindowTest, ControlsStartFromTheCatalogue) {
  auto d = std::make_unique<ui::ScriptedDialogs>();
  window = std::make_unique<ui::MainWindow>(std::move(d), std::make_unique<ui::ScriptedLauncher>());
  // Before any file is read, as the built-in defaults have them.
  EXPECT_EQ(box("ChromNumber_TB")->text(), "4");
  EXPECT_EQ(box("EPSOutput_Freq_TB")->text(), "0");
  EXPECT_EQ(box("Insecticide_Start_TB")->text(), "365");
  EXPECT_EQ(box("YearOneWeatherFile_TB")->text(), "");
  EXPECT_FALSE(check("DefaultDestination_CB")->isChecked());
  EXPECT_TRUE(radio("Sticky_Border_RB")->isChecked());
  EXPECT_EQ(combo("comboBox_FoodInput")->currentText(), "Random (daily)");
  // Labels and codes of choices are the catalogue's.
  EXPECT_EQ(radio("ToreRB")->text(), "Torus");
  EXPECT_EQ(combo("comboBox_SimulationMode")->itemText(1), "Halvex");
}

TEST_F(WindowTest, ToolTipsDescribeTheKeyAfterTheControlsOwnTip) {
  auto& w = open();
  const QString days = box("DaysTB")->toolTip();
  EXPECT_TRUE(days.startsWith("NUMBER_OF_DAYS\n")) << days.toStdString();
  for (const char* part : {"\nUnit: days\n", "\nDefault: 365\n", "\nAdvised range: 1 to 2920"})
    EXPECT_TRUE(days.contains(part)) << part;
  EXPECT_TRUE(days.contains(QString::fromUtf8(findKey("NUMBER_OF_DAYS")->meaning.data())));
  EXPECT_TRUE(radio("ToreRB")->toolTip().startsWith("Opposite borders are connected\n\nDISPERSAL_MODE\n"));
  EXPECT_TRUE(box("FemaleAdultMaximumAge_TB")->toolTip().startsWith("FEMALE_MAXIMUM_AGE_1 and FEMALE_MAXIMUM_AGE_2\n"));
  EXPECT_TRUE(box("YearTwoWeatherFile_TB")->toolTip().contains("Default: (empty)"));
  for (const auto& c : w.controls().all())
    if (c.row->bind != ui::Bind::None) {
      EXPECT_TRUE(c.widget->toolTip().contains(QString::fromUtf8(c.row->key.data(), c.row->key.size())))
          << c.row->name;
    }
}

// Outside its range a value is marked, and written all the same; Start says
// which values those are.
TEST_F(WindowTest, ValuesOutsideTheirRangeAreMarkedNotRefused) {
  open();
  QLineEdit* days = box("DaysTB");
  const QColor normal = days->palette().color(QPalette::Base);
  days->setText("5000");
  EXPECT_NE(days->palette().color(QPalette::Base), normal);
  EXPECT_TRUE(days->toolTip().endsWith("\n\nThis value lies outside the advised range (1 to 2920).")) << days->toolTip().toStdString();
  days->setText("2920");  // bounds are inclusive
  EXPECT_EQ(days->palette().color(QPalette::Base), normal);
  EXPECT_FALSE(days->toolTip().contains("outside"));
  days->setText("abc");  // not a number: the conversion speaks, not the range
  EXPECT_EQ(days->palette().color(QPalette::Base), normal);

  // A loaded value is marked too, and a code that no button shows counts.
  loadText("NUMBER_OF_DAYS = 3000\nNOMINAL_DAILY_SURVIVAL_EGGS = 1.5\nFITNESS_COST_STAGE = 7\n");
  EXPECT_NE(days->palette().color(QPalette::Base), normal);
  EXPECT_NE(box("EggNominalSurvival_TB")->palette().color(QPalette::Base), normal);
  click("StartBT");  // no engine here: the files are written all the same
  EXPECT_TRUE(hasValue(readFile(dir.file("Pellumar.conf")), "NUMBER_OF_DAYS", "3000"));
  const QString said = window->statusLog()->entries().join("\n");
  EXPECT_TRUE(said.contains("3 values lie outside their advised range: General \u203A Number of days: 3000 (advised 1 "
                            "to 2920), Ecological Parameters \u203A Eggs \u203A Nominal daily survival: 1.5 (advised 0 "
                            "to 1), Gene Drive \u203A Fitness costs are applied at stage: 7 (advised -1 to 3)."))
      << said.toStdString();
}

// A rule enables its controls with their captions.
TEST_F(WindowTest, InterlocksTakeTheCaptionsAlong) {
  auto& w = open();
  auto caption = [&](const char* name) { return w.controls().control(name)->caption; };
  radio("FKR_RB")->setChecked(true);
  check("IsRescue_CB")->setChecked(false);
  EXPECT_FALSE(caption("RescueFitnessCost_TB")->isEnabled());
  check("IsRescue_CB")->setChecked(true);
  EXPECT_TRUE(caption("RescueFitnessCost_TB")->isEnabled());
  // "rows [0] to [4]": the "to" captions the box after it.
  EXPECT_EQ(caption("OvitrapsPatternDefine_RowHi_TB")->text(), "to");
  EXPECT_FALSE(caption("OvitrapsPatternDefine_RowHi_TB")->isEnabled());
  radio("OvitrapsPatternDefine_RB")->setChecked(true);
  for (const char* name : {"OvitrapsPatternDefine_RowLo_TB", "OvitrapsPatternDefine_RowHi_TB",
                           "OvitrapsPatternDefine_ColLo_TB", "OvitrapsPatternDefine_ColHi_TB"}) {
    EXPECT_TRUE(box(name)->isEnabled()) << name;
    EXPECT_TRUE(caption(name)->isEnabled()) << name;
  }
  EXPECT_FALSE(box("OvitrapsPatternRandomProba_TB")->isEnabled());
  radio("OvitrapsPatternRandom_RB")->setChecked(true);
  EXPECT_TRUE(box("OvitrapsPatternRandomProba_TB")->isEnabled());
  EXPECT_FALSE(caption("OvitrapsPatternDefine_ColHi_TB")->isEnabled());
}

// Which parameter controls are enabled follows the switches exactly as the
// window has always had it (the table below), through clicks and loads in
// any order; the "Gene Drive" page keeps its built title until it first
// changes its state.
TEST_F(WindowTest, ControlsAreEnabledExactlyAsTheirSwitchesSay) {
  auto& w = open();
  const std::map<std::string, std::vector<const char*>> enabledBy = {
      {"GeneDriveParameters_TP", {"EURB", "MDRB", "Medea_RB", "FKR_RB"}},
      {"RescueFitnessCost_TB", {"IsRescue_CB"}},
      {"RescueFitnessCostDominance_TB", {"IsRescue_CB"}},
      {"FemaleAdultMaximumAge_TB", {"FemaleAgeDependenceLinear_RB", "FemaleAgeDependenceLinearFromAge_RB"}},
      {"FemaleAdultSenescenceAge_TB", {"FemaleAgeDependenceLinearFromAge_RB"}},
      {"MaleAdultMaximumAge_TB", {"MaleAgeDependenceLinear_RB", "MaleAgeDependenceLinearFromAge_RB"}},
      {"MaleAdultSenescenceAge_TB", {"MaleAgeDependenceLinearFromAge_RB"}},
  };
  const auto& controls = w.controls();
  // Disabled by its row, whatever the switches say (the simulation mode list).
  auto fixedOff = [&](const ui::BuiltControl* c) {
    for (; c; c = controls.control(QString::fromUtf8(c->row->parent.data(), c->row->parent.size())))
      if ((c->row->flags & ui::Disabled) && !enabledBy.count(std::string(c->row->name))) return true;
    return false;
  };
  auto ruleOn = [&](const std::string& name) {
    for (const char* b : enabledBy.at(name))
      if (qobject_cast<QAbstractButton*>(controls.widget(b))->isChecked()) return true;
    return false;
  };
  auto* tabs = qobject_cast<QTabWidget*>(controls.widget("tabControl1"));
  int geneDrive = -1;  // the page may sit in a scroll area that is the tab
  for (QWidget* p = controls.widget("GeneDriveParameters_TP"); p && geneDrive < 0; p = p->parentWidget())
    geneDrive = tabs->indexOf(p);
  ASSERT_GE(geneDrive, 0);
  QString title = "Gene Drive";
  bool pageOn = false;
  auto check = [&](const std::string& step) {
    SCOPED_TRACE(step);
    if (ruleOn("GeneDriveParameters_TP") != pageOn) {
      pageOn = !pageOn;
      title = pageOn ? "Gene Drive Parameters*" : "Gene Drive Parameters";
    }
    EXPECT_EQ(ui::withoutTabMark(tabs->tabText(geneDrive)), title);
    EXPECT_EQ(tabs->isTabEnabled(geneDrive), pageOn);
    for (const auto& c : controls.all()) {
      if (c.row->bind == ui::Bind::None && !enabledBy.count(std::string(c.row->name))) continue;
      bool on = !fixedOff(&c);
      for (const auto& [name, buttons] : enabledBy)
        if (QWidget* target = controls.widget(QString::fromStdString(name)); target == c.widget || target->isAncestorOf(c.widget))
          on = on && ruleOn(name);
      EXPECT_EQ(c.widget->isEnabled(), on) << c.row->name;
    }
  };
  check("opened");

  std::mt19937 random(24);
  const char* buttons[] = {"NeutralRB", "EURB", "MDRB", "Medea_RB", "FKR_RB", "IsRescue_CB",
                           "FemaleAgeDependenceNone_RB", "FemaleAgeDependenceLinear_RB",
                           "FemaleAgeDependenceLinearFromAge_RB", "MaleAgeDependenceNone_RB",
                           "MaleAgeDependenceLinear_RB", "MaleAgeDependenceLinearFromAge_RB"};
  for (int step = 0; step < 150; ++step) {
    if (random() % 3 == 0) {
      const std::string text = "GENETIC_CONTROL_METHOD = " + std::to_string(random() % 7) +
                               "\nIS_RESCUE = " + std::to_string(random() % 3) +
                               "\nFEMALE_AGE_DEPENDENT_SURVIVAL = " + std::to_string(random() % 4) +
                               "\nMALE_AGE_DEPENDENT_SURVIVAL = " + std::to_string(random() % 4) + "\n";
      loadText(text);
      check("load " + text);
    } else {
      const char* name = buttons[random() % std::size(buttons)];
      qobject_cast<QAbstractButton*>(controls.widget(name))->click();
      check(std::string("click ") + name);
    }
  }
}

}  // namespace
}  // namespace pellumar::test
