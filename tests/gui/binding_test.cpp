// Every bound control of every page: shown after a load, written by a save.
#include <QTabWidget>
#include <map>
#include <set>

#include "params/catalogue.h"
#include "window_fixture.h"

namespace pellumar::test {
namespace {

using ui::Bind;

// The switches that make the loader read key.
std::string enablingLines(const CatalogueKey& key) {
  // For each condition that governs reading (Reach::Read), one switch line is written. A plain
  // condition uses its first code. A negated condition uses that code plus one, so for codes {2}
  // the line is "X = 2" plain and "X = 3" negated.
  std::string lines;
  for (const Condition& c : key.conditions)
    if (c.reach == Reach::Read)
      lines += std::string(c.switchKey->name) + " = " + std::to_string(c.negated ? c.codes[0] + 1 : c.codes[0]) + "\n";
  return lines;
}

// The code of the choice a radio button shows.
int codeOf(const CatalogueKey& key, const QAbstractButton* button) {
  // Newlines in the button text become spaces before comparing, so a button showing "Linear\nfrom
  // age" matches the label "Linear from age".
  for (const Choice& c : key.choices)
    if (QString::fromUtf8(c.label.data(), c.label.size()) == QString(button->text()).replace('\n', ' ')) return c.code;
  ADD_FAILURE() << "no choice for " << button->objectName().toStdString();
  // On no match a failure is recorded and -99 comes back, so the calling test carries on.
  return -99;
}

std::string line(std::string_view key, const std::string& value) {
  // The expected saved line: key, value and the catalogue's trailer for that key, e.g.
  // "SIMULATION_MODE2 = 1 #DETERMINISTIC=0, STOCHASTIC=1".
  return std::string(key) + " = " + value + std::string(findKey(key)->trailer);
}

TEST_F(WindowTest, EveryBoundControlLoadsAndSaves) {
  auto& w = open();
  int n = 0;
  for (const auto& c : w.controls().all()) {
    const ui::ControlRow& row = *c.row;
    // Lists are skipped here; ComboCodeTables and the choice-rule test cover them.
    if (row.bind == Bind::None || row.kind == ui::Kind::ComboBox) continue;
    // n also makes each control's values distinct. For the 7th control an Int key loads 107 and
    // saves 5007, and a Real key loads 7.125 and saves 7.375. Fractions in eighths are exact in
    // binary, so the text round-trips.
    ++n;
    SCOPED_TRACE(std::string(row.name));
    const CatalogueKey& key = *findKey(row.key);
    const std::string prefix = enablingLines(key);
    auto* edit = qobject_cast<QLineEdit*>(c.widget);
    auto* button = qobject_cast<QAbstractButton*>(c.widget);
    switch (row.bind) {
      case Bind::Number: {
        const bool whole = key.type == ValueType::Int;
        const std::string in = whole ? std::to_string(100 + n) : std::to_string(n) + ".125";
        const std::string out = whole ? std::to_string(5000 + n) : std::to_string(n) + ".375";
        // The prefix sets the switches that make the loader read this key.
        loadText(prefix + std::string(row.key) + " = " + in + "\n");
        EXPECT_EQ(edit->text().toStdString(), in);
        edit->setText(QString::fromStdString(out));
        const std::string saved = saveText();
        EXPECT_TRUE(hasLine(saved, line(row.key, out)));
        // A control bound to two keys writes the same typed value to both.
        if (!row.key2.empty()) {
          EXPECT_TRUE(hasLine(saved, line(row.key2, out)));
        }
        break;
      }
      case Bind::Text: {
        loadText(std::string(row.key) + " = w" + std::to_string(n) + ".dly\n");
        EXPECT_EQ(edit->text().toStdString(), "w" + std::to_string(n) + ".dly");
        edit->setText("typed.dly");
        EXPECT_TRUE(hasLine(saveText(), line(row.key, "typed.dly")));
        break;
      }
      case Bind::CheckWhenOne:
      case Bind::CheckNonZero:
      case Bind::CheckInverted: {
        // The loaded value that should check the box: 1 for CheckWhenOne, 0 for CheckInverted, and
        // 2 for CheckNonZero, showing that any non-zero value counts. Saves write only 1 or 0,
        // inverted for CheckInverted.
        const std::string on = row.bind == Bind::CheckInverted ? "0" : row.bind == Bind::CheckNonZero ? "2" : "1";
        loadText(prefix + std::string(row.key) + " = " + on + "\n");
        EXPECT_TRUE(button->isChecked());
        EXPECT_TRUE(hasLine(saveText(), line(row.key, row.bind == Bind::CheckInverted ? "0" : "1")));
        button->setChecked(false);
        EXPECT_TRUE(hasLine(saveText(), line(row.key, row.bind == Bind::CheckInverted ? "1" : "0")));
        break;
      }
      case Bind::Choice: {
        // Each radio button loads its own choice code, must end up checked, and must save that
        // code back.
        const int code = codeOf(key, button);
        loadText(prefix + std::string(row.key) + " = " + std::to_string(code) + "\n");
        EXPECT_TRUE(button->isChecked());
        EXPECT_TRUE(hasLine(saveText(), line(row.key, std::to_string(code))));
        break;
      }
      default: break;
    }
  }
  // Over 250 exercised controls guards against the loop silently skipping most rows.
  EXPECT_GT(n, 250);
}

TEST_F(WindowTest, ComboCodeTables) {
  open();
  struct Case {
    const char* combo;
    const char* key;
    int value, index, saved;
  };
  // Each case gives the loaded value, the list index expected and the value saved. Order matters:
  // a code with no item keeps the selection the previous case left. SimulationMode 0 shows index 1
  // and saves 0, so item order differs from code order. FoodInput 2 stays at index 2 from the
  // preceding 0 case and saves that item's code, 0.
  const Case cases[] = {
      {"comboBox_SimulationMode", "SIMULATION_MODE1", 0, 1, 0},
      {"comboBox_SimulationMode", "SIMULATION_MODE1", 1, 0, 1},
      {"comboBox_SimulationMode", "SIMULATION_MODE1", 5, 0, 1},
      {"comboBox_ReproductionMode", "REPRODUCTION_MODE", 0, 0, 0},
      {"comboBox_ReproductionMode", "REPRODUCTION_MODE", 4, 1, 1},
      {"comboBox_FoodInput", "FOOD_INPUT_METHOD", 1, 0, 1},
      {"comboBox_FoodInput", "FOOD_INPUT_METHOD", 3, 1, 3},
      {"comboBox_FoodInput", "FOOD_INPUT_METHOD", 0, 2, 0},
      {"comboBox_FoodInput", "FOOD_INPUT_METHOD", 2, 2, 0},  // no item: selection stays
      {"comboBox_FCStage", "FITNESS_COST_STAGE", 2, 2, 2},
      {"comboBox_FCStage", "FITNESS_COST_STAGE", 3, 3, 3},
      {"comboBox_FCStage", "FITNESS_COST_STAGE", 7, -1, 7},  // cannot be shown: kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.combo) + " " + std::to_string(c.value));
    loadText(std::string(c.key) + " = " + std::to_string(c.value) + "\n");
    EXPECT_EQ(combo(c.combo)->currentIndex(), c.index);
    const std::string saved = saveText();
    EXPECT_TRUE(hasLine(saved, line(c.key, std::to_string(c.saved))));
    // The specific-age key follows the stage: 1 only when stage 3 is saved, otherwise 0.
    if (std::string(c.key) == "FITNESS_COST_STAGE") {
      EXPECT_TRUE(hasLine(saved, line("FITNESS_COST_STAGE_SPECIFIC_AGE", c.saved == 3 ? "1" : "0")));
    }
  }
}

// The catalogue's choices and their rules predict what the binding shows and
// writes for every code, with or without a choice.
TEST_F(WindowTest, ChoicesAndTheirRulesDescribeTheBinding) {
  auto& w = open();
  for (const auto& key : catalogueKeys()) {
    if (key.choices.empty()) continue;
    // A key's choices are shown either as one list or as a radio group; the group's buttons are
    // mapped by the code each shows.
    std::map<int, QAbstractButton*> buttons;  // radio group: code -> button
    QComboBox* list = nullptr;
    for (const auto& c : w.controls().all())
      if (c.row->key == key.name) {
        if (c.row->kind == ui::Kind::ComboBox) list = qobject_cast<QComboBox*>(c.widget);
        else buttons[codeOf(key, qobject_cast<QAbstractButton*>(c.widget))] = qobject_cast<QAbstractButton*>(c.widget);
      }
    auto choiceIndex = [&](int code) {
      for (std::size_t i = 0; i < key.choices.size(); ++i)
        if (key.choices[i].code == code) return static_cast<int>(i);
      return -1;
    };
    const int before = key.choices.front().code;
    for (int code = -2; code <= 8; ++code) {
      SCOPED_TRACE(std::string(key.name) + " = " + std::to_string(code));
      // Loading the first choice's code first resets the selection. Under OtherCode::Leave an
      // unknown code then keeps index 0.
      loadText(enablingLines(key) + std::string(key.name) + " = " + std::to_string(before) + "\n");
      loadText(enablingLines(key) + std::string(key.name) + " = " + std::to_string(code) + "\n");
      // Expected selection: the code's position among the choices. Failing that, index 0 under
      // Leave or the fallback's position under Fallback. Under any other rule it stays -1, meaning
      // nothing chosen.
      int shown = choiceIndex(code);  // -1: nothing chosen
      if (shown < 0 && key.choiceRule.other == OtherCode::Leave) shown = 0;
      if (shown < 0 && key.choiceRule.other == OtherCode::Fallback) shown = choiceIndex(*key.choiceRule.fallback);
      if (list) {
        EXPECT_EQ(list->currentIndex(), shown);
      } else {
        for (std::size_t i = 0; i < key.choices.size(); ++i)
          EXPECT_EQ(buttons.at(key.choices[i].code)->isChecked(), static_cast<int>(i) == shown) << i;
      }
      // Written is the shown choice's code, else the fallback, else the loaded code. Under Clear
      // with nothing shown the loaded code is kept: loading 7 with no such choice must save 7.
      const int written = shown >= 0 ? key.choices[shown].code : key.choiceRule.fallback.value_or(code);
      const int kept = key.choiceRule.other == OtherCode::Clear && shown < 0 ? code : written;
      EXPECT_TRUE(hasLine(saveText(), line(key.name, std::to_string(kept))));
    }
  }
}

TEST_F(WindowTest, BoundKeysAreTheCatalogueMinusKeysWithoutControl) {
  auto& w = open();
  std::map<std::string, std::set<std::string>> owners;  // key -> containers binding it
  for (const auto& c : w.controls().all()) {
    if (c.row->bind == Bind::None) continue;
    // Radio buttons are owned by their parent group, so a group's buttons count once. Any other
    // control is owned by its own name, which must not appear twice.
    const std::string owner = c.row->kind == ui::Kind::RadioButton
                                  ? std::string(c.row->parent)
                                  : std::string(c.row->name);
    const bool added = owners[std::string(c.row->key)].insert(owner).second;
    if (owner == std::string(c.row->name)) {
      EXPECT_TRUE(added) << c.row->name;
    }
    if (!c.row->key2.empty()) owners[std::string(c.row->key2)].insert(owner);
  }
  // Each bound key, including a second key a control writes, has exactly one owning control or
  // group.
  for (const auto& [key, who] : owners) EXPECT_EQ(who.size(), 1u) << key << " is bound more than once";
  const std::set<std::string> withoutControl = {
      "SIMULATION_MODE2", "DEVELOPMENT_MODE", "NOPUPATION", "MARK_RELEASE_RECAPTURE", "ADULTICIDE_TYPE",
      "FITNESS_COST_STAGE_SPECIFIC_AGE", "RESULTS_DIR", "GNUPLOT_DIR", "R", "FEMALE_DAILY_RECAPTURE_RATE",
      "MALE_DAILY_RECAPTURE_RATE", "MINIMUM_DEVELOPMENTAL_TEMPERATURE", "DEGREE_HOURS_TO_BE_REACHED",
      "EGGS_SEX_PERCENTAGE_FEMALE", "MALE_LARVAE_CONVERSION_RATE_OF_CADAVERS_TO_FOOD"};
  std::set<std::string> expected;
  for (const auto& k : catalogueKeys())
    if (!withoutControl.count(std::string(k.name))) expected.insert(std::string(k.name));
  std::set<std::string> bound;
  for (const auto& [key, who] : owners) bound.insert(key);
  // The bound keys must equal the whole catalogue minus the listed keys that have no control.
  EXPECT_EQ(bound, expected);
}

TEST_F(WindowTest, ForcedAndUnshownKeys) {
  open();
  loadText("DEVELOPMENT_MODE = 1\nNOPUPATION = 1\nADULTICIDE_TYPE = 3\nR = 2.5\n"
           "MINIMUM_DEVELOPMENTAL_TEMPERATURE = 13\nFEMALE_MAXIMUM_AGE_1 = 25\nFEMALE_MAXIMUM_AGE_2 = 35\n");
  const std::string saved = saveText();
  // On save, DEVELOPMENT_MODE, NOPUPATION, ADULTICIDE_TYPE and the temperature are written as 0
  // whatever was loaded. R keeps 2.5. Both maximum ages take the first one's 25. SIMULATION_MODE2
  // is written as 1 although it was never loaded.
  for (const char* l : {"DEVELOPMENT_MODE = 0 #FOCKSDEVEL=0, DEGREEDAYDEVEL=1", "NOPUPATION = 0",
                        "ADULTICIDE_TYPE = 0", "R = 2.5", "MINIMUM_DEVELOPMENTAL_TEMPERATURE = 0",
                        "FEMALE_MAXIMUM_AGE_1 = 25", "FEMALE_MAXIMUM_AGE_2 = 25", "SIMULATION_MODE2 = 1 #DETERMINISTIC=0, STOCHASTIC=1"})
    EXPECT_TRUE(hasLine(saved, l)) << l;
}

TEST_F(WindowTest, GeneDrivePageFollowsTheApproach) {
  auto& w = open();
  auto* tabs = w.control<QTabWidget>("tabControl1");
  EXPECT_EQ(tabs->tabText(5), "Gene Drive");  // the default file keeps Neutral
  // Tab 5's text and state follow the chosen approach: the EU button enables it and adds "*",
  // Neutral disables it.
  radio("EURB")->setChecked(true);
  EXPECT_TRUE(tabs->isTabEnabled(5));
  EXPECT_EQ(tabs->tabText(5), "Gene Drive Parameters*");
  radio("NeutralRB")->setChecked(true);
  EXPECT_FALSE(tabs->isTabEnabled(5));
  EXPECT_EQ(tabs->tabText(5), "Gene Drive Parameters");
  // A letter on the disabled page still blocks the save.
  box("EU_Fitness_cost_Dominance_TB")->setText("x");
  // An empty saveText means no file was written; the warning names the page holding the bad box.
  EXPECT_EQ(saveText(), "");
  EXPECT_TRUE(dialogs->warnings.last().contains("Gene Drive Parameters"));
}

TEST_F(WindowTest, CodesWithoutAButtonKeepTheGroup) {
  writeFile(dir.file("Default_Pellumar.conf"), "TRADITIONAL_CONTROL_METHOD = 1\n");
  open();
  // With code 1, neither insecticide button is checked, yet the code survives the save unchanged.
  EXPECT_FALSE(radio("Insecticide_None_RB")->isChecked());
  EXPECT_FALSE(radio("Insecticide_Adulticide_RB")->isChecked());
  EXPECT_TRUE(hasLine(saveText(), line("TRADITIONAL_CONTROL_METHOD", "1")));
  radio("Medea_RB")->setChecked(true);
  // Code 2 has no button, so the Medea button stays checked and the save writes 4, not the loaded
  // 2.
  loadText("GENETIC_CONTROL_METHOD = 2\n");
  EXPECT_TRUE(radio("Medea_RB")->isChecked());
  EXPECT_TRUE(hasLine(saveText(), line("GENETIC_CONTROL_METHOD", "4")));
}

TEST_F(WindowTest, RescueBoxesFollowTheCheckBox) {
  open();
  radio("FKR_RB")->setChecked(true);
  check("IsRescue_CB")->setChecked(false);
  EXPECT_FALSE(box("RescueFitnessCost_TB")->isEnabled());
  EXPECT_FALSE(box("RescueFitnessCostDominance_TB")->isEnabled());
  box("RescueFitnessCost_TB")->setText("0.25");
  const std::string saved = saveText();
  // A disabled box's text is still written, alongside IS_RESCUE = 0.
  EXPECT_TRUE(hasLine(saved, "RESCUE_ALLELE_HOMOZYGOUS_FITNESS_COST = 0.25"));
  EXPECT_TRUE(hasLine(saved, "IS_RESCUE = 0"));
  check("IsRescue_CB")->setChecked(true);
  EXPECT_TRUE(box("RescueFitnessCost_TB")->isEnabled());
  // Re-enabling the box keeps the text typed while it was disabled.
  EXPECT_EQ(box("RescueFitnessCost_TB")->text(), "0.25");
}

TEST_F(WindowTest, AgeDependence) {
  open();
  struct Case {
    int code;
    const char* checked;
    bool maxAge, senescence;
  };
  for (const char* sex : {"Female", "Male"}) {
    const std::string key = std::string(sex) == "Female" ? "FEMALE_AGE_DEPENDENT_SURVIVAL" : "MALE_AGE_DEPENDENT_SURVIVAL";
    // Codes 7 and -1 have no button, show None and save 0. The 2 case after 7 checks that state is
    // rebuilt from an unknown code. The maximum-age box is enabled for codes 1 and 2, the
    // senescence box only for 2.
    const Case cases[] = {{2, "LinearFromAge", true, true}, {1, "Linear", true, false},
                          {0, "None", false, false},         {7, "None", false, false},
                          {2, "LinearFromAge", true, true},  {-1, "None", false, false}};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(sex) + " " + std::to_string(c.code));
      loadText(key + " = " + std::to_string(c.code) + "\n");
      const std::string s(sex);
      EXPECT_TRUE(radio((s + "AgeDependence" + c.checked + "_RB").c_str())->isChecked());
      EXPECT_EQ(box((s + "AdultMaximumAge_TB").c_str())->isEnabled(), c.maxAge);
      EXPECT_EQ(box((s + "AdultSenescenceAge_TB").c_str())->isEnabled(), c.senescence);
      EXPECT_TRUE(hasLine(saveText(), line(key, std::to_string(c.code == 1 || c.code == 2 ? c.code : 0))));
    }
    // Switching by hand: from "Linear from age" to "(None)" keeps the texts.
    const std::string s(sex);
    radio((s + "AgeDependenceLinearFromAge_RB").c_str())->setChecked(true);
    box((s + "AdultMaximumAge_TB").c_str())->setText("44");
    // Switching to None by hand disables the maximum-age box but keeps its text, and the save
    // still writes that text to both age keys.
    radio((s + "AgeDependenceNone_RB").c_str())->setChecked(true);
    EXPECT_FALSE(box((s + "AdultMaximumAge_TB").c_str())->isEnabled());
    EXPECT_EQ(box((s + "AdultMaximumAge_TB").c_str())->text(), "44");
    const std::string saved = saveText();
    const std::string upper = s == "Female" ? "FEMALE" : "MALE";
    EXPECT_TRUE(hasLine(saved, upper + "_MAXIMUM_AGE_1 = 44"));
    EXPECT_TRUE(hasLine(saved, upper + "_MAXIMUM_AGE_2 = 44"));
    EXPECT_TRUE(hasLine(saved, line(key, "0")));
  }
}

TEST_F(WindowTest, UnboundEmergenceBoxesKeepTheirTexts) {
  open();
  loadText("PELLUMAR_PHYSIOLOGICAL_DEVELOPMENT_THRESHOLD_FIRST = 0.5\n");
  // These boxes keep their built-in texts after a load.
  EXPECT_EQ(box("PupaeEmergence_Pellumar_PhysDevThreshold_First_TB")->text(), "0.89");
  EXPECT_EQ(box("PupaeEmergence_Pellumar_PhysDevThreshold_Last_TB")->text(), "1.17");
  EXPECT_EQ(box("PupaeEmergence_Pellumar_PhysDevThresholdShape_TB")->text(), "2.0126");
  box("PupaeEmergence_Pellumar_PhysDevThreshold_First_TB")->setText("0.1");
  // Typing in them does not change what is saved; the loaded 0.5 is written.
  EXPECT_TRUE(hasLine(saveText(), "PELLUMAR_PHYSIOLOGICAL_DEVELOPMENT_THRESHOLD_FIRST = 0.5"));
}

TEST_F(WindowTest, InsecticideBoxesAreConvertedUnderNone) {
  open();
  radio("Insecticide_None_RB")->setChecked(true);
  // An empty interval box blocks the save even under None, and its warning gives the page path of
  // the box.
  box("Insecticide_Every_TB")->setText("");
  EXPECT_EQ(saveText(), "");
  EXPECT_TRUE(dialogs->warnings.last().contains("Traditional \u203A Insecticide \u203A every:"));
  EXPECT_EQ(box("Insecticide_Every_TB")->alignment() & Qt::AlignLeft, Qt::AlignLeft);
}

}  // namespace
}  // namespace pellumar::test
