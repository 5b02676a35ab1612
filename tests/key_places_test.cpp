// Where the window shows each key, the catalogue's choices against the
// radio buttons and list items of the page tables, and the house layout's
// boxes against the House Setup page.
#include <gtest/gtest.h>

#include <map>
#include <type_traits>
#include <vector>

#include "house/house_setup_layout.h"
#include "pages/control_row.h"
#include "pages/key_places.h"
#include "params/catalogue.h"

namespace pellumar {
namespace {

using pages::Bind;

TEST(KeyPlaces, PagePathAndCaption) {
  struct Case {
    const char* key;
    const char* page;
    const char* caption;
  };
  const Case cases[] = {
      {"NUMBER_OF_DAYS", "General", "Number of days:"},
      {"GENETIC_CONTROL_METHOD", "General", "Genetic Approach"},             // radio group: its box
      {"FEMALE_AGE_DEPENDENT_SURVIVAL", "Ecological Parameters \u203A Female Adults \u203A Survival",
       "Age-dependence:"},                                                   // the label heading the buttons
      {"NOMINAL_DAILY_SURVIVAL_EGGS", "Ecological Parameters \u203A Eggs", "Nominal daily survival:"},
      {"DETAILED_LOG", "Output Options", "Detailed Log"},                    // check box: its own text
      {"MEDEA_CROSS_RESCUE", "Gene Drive \u203A MEDEA", "Cross-rescuing elements :"},
      {"FITNESS_COST_STAGE", "Gene Drive", "Fitness costs are applied at stage:"},
      {"WEATHER_YEAR_ONE", "Weather Files", "Set weather file for year 1"},  // the button beside it
      {"FEMALE_MAXIMUM_AGE_1", "Ecological Parameters \u203A Female Adults \u203A Survival", "Maximum age:"},
      {"PELLUMAR_FECUNDITY_RATIO_STANDARD_DEVIATION_MEAN", "Ecological Parameters \u203A Female Adults \u203A Reproduction",
       "Pellumar ratio of mean and  standard deviation of fecundity:"},
  };
  for (const auto& c : cases) {
    const pages::KeyPlace* p = pages::placeOf(c.key);
    ASSERT_NE(p, nullptr) << c.key;
    EXPECT_EQ(p->page, c.page) << c.key;
    EXPECT_EQ(p->caption, c.caption) << c.key;
  }
  for (const char* hidden : {"R", "FEMALE_MAXIMUM_AGE_2", "SIMULATION_MODE2", "RESULTS_DIR", "nope"})
    EXPECT_EQ(pages::placeOf(hidden), nullptr) << hidden;
  for (const auto& p : pages::keyPlaces()) {
    EXPECT_NE(findKey(p.key), nullptr) << p.key;
    EXPECT_FALSE(p.page.empty() || p.caption.empty()) << p.key;
  }
}

// The window takes codes and labels from the catalogue: a key with choices is
// shown by one list, or by one radio button per choice in one group.
TEST(KeyPlaces, EveryChoiceHasItsButtonOrList) {
  std::map<std::string_view, std::vector<const pages::ControlRow*>> rows;
  for (pages::PageTable table : pages::windowTables())
    for (const pages::ControlRow& row : table)
      if (row.bind == Bind::Choice) rows[row.key].push_back(&row);
  std::size_t keysWithChoices = 0;
  for (const auto& k : catalogueKeys()) {
    if (k.choices.empty()) continue;
    ++keysWithChoices;
    auto it = rows.find(k.name);
    ASSERT_NE(it, rows.end()) << k.name;
    const auto& found = it->second;
    if (found.front()->kind == pages::Kind::ComboBox) {
      EXPECT_EQ(found.size(), 1u) << k.name;
      continue;
    }
    EXPECT_EQ(found.size(), k.choices.size()) << k.name;
    for (const auto* r : found) {
      EXPECT_EQ(r->kind, pages::Kind::RadioButton) << r->name;
      EXPECT_EQ(r->parent, found.front()->parent) << r->name;
    }
  }
  EXPECT_EQ(keysWithChoices, rows.size());
}

// The House Setup page edits a record through the boxes the house layout
// names: each stands on the page once, on its record's tab, with the
// layout's caption and a check box for a flag.
TEST(KeyPlaces, EveryBoxOfTheHouseLayoutIsOnTheHouseSetupPage) {
  std::map<std::string_view, std::vector<const pages::ControlRow*>> rows;
  for (const pages::ControlRow& row : pages::houseSetupPageRows()) rows[row.name].push_back(&row);
  auto check = [&]<class Record>(Record*, std::string_view tab) {
    setup_layout::forEachEntry<Record>([&](const auto& e) {
      if (e.box.empty()) return;
      auto it = rows.find(e.box);
      ASSERT_NE(it, rows.end()) << e.box;
      ASSERT_EQ(it->second.size(), 1u) << e.box;
      const pages::ControlRow& row = *it->second.front();
      EXPECT_EQ(row.parent, tab) << e.box;
      EXPECT_EQ(row.caption, e.caption) << e.box;
      using Value = typename std::decay_t<decltype(e)>::Type;
      constexpr bool flag = std::is_same_v<Value, bool>;
      EXPECT_EQ(row.kind, flag ? pages::Kind::CheckBox : pages::Kind::TextBox) << e.box;
    });
  };
  check(static_cast<Receptacle*>(nullptr), "AddContainer_TP");
  check(static_cast<Eggs_Cohort*>(nullptr), "AddEggs_TP");
  check(static_cast<Larvae_Cohort*>(nullptr), "AddLarvae_TP");
  check(static_cast<Pupae_Cohort*>(nullptr), "AddPupae_TP");
  check(static_cast<Female_Adult_Cohort*>(nullptr), "AddFemaleAdultCohort_TP");
  check(static_cast<Male_Adult_Cohort*>(nullptr), "AddMaleAdultCohort_TP");
}

}  // namespace
}  // namespace pellumar
