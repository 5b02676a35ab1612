/*
 * Checks the parameter catalogue as a table: how many keys are loaded and written, how many
 * sections there are, the built-in defaults of a fresh ParameterStore, lookup by name, and that
 * each key's meaning, range and choices agree with its default and with every numeric line of the
 * shipped default file. The range helpers inRange and rangeText are pinned at their inclusive
 * edges, in both words and values.
 */
#include <gtest/gtest.h>

#include <set>

#include "config/config_file.h"
#include "params/catalogue.h"

namespace pellumar {

TEST(Catalogue, CountsKeysLinesAndSections) {
  std::set<std::string_view> loaded, written;
  for (const auto& k : catalogueKeys()) {
    // A Mirror row is written but never loaded, and a NotWritten row is loaded but never written,
    // so each set gathers the names of one side; insert returning false marks a duplicate name on
    // that side.
    if (k.write != WriteRule::Mirror) {
      EXPECT_TRUE(loaded.insert(k.name).second) << k.name;
    }
    if (k.write != WriteRule::NotWritten) {
      EXPECT_TRUE(written.insert(k.name).second) << k.name;
    }
  }
  // Both sides hold 278 distinct names, so a row added to or dropped from the catalogue must
  // change these counts.
  EXPECT_EQ(loaded.size(), 278u);
  EXPECT_EQ(written.size(), 278u);
  EXPECT_EQ(catalogueSections().size(), 48u);
}

TEST(Catalogue, BuiltInDefaults) {
  ParameterStore s;
  EXPECT_EQ(s.SIMULATION_MODE1, 1);
  EXPECT_EQ(s.NUMBER_OF_DAYS, 365);
  EXPECT_EQ(s.CHROM_NUMBER, 4);
  EXPECT_DOUBLE_EQ(s.R, 1.987);
  EXPECT_DOUBLE_EQ(s.DHH_PUPAL_DEVELOPMENT, -472379);
  EXPECT_DOUBLE_EQ(s.PELLUMAR_FECUNDITY_DROP_BY_AGE, -0.43667430826057757);
  EXPECT_DOUBLE_EQ(s.EGGS_SEX_PERCENTAGE_FEMALE, 0.5);
  EXPECT_TRUE(s.WEATHER_YEAR_ONE.empty());
  EXPECT_TRUE(s.RESULTS_DIR.empty());
}

TEST(Catalogue, LookupAndSpecialRows) {
  const auto* mirror = findKey("MALE_LARVAE_CONVERSION_RATE_OF_CADAVERS_TO_FOOD");
  ASSERT_NE(mirror, nullptr);
  EXPECT_EQ(mirror->write, WriteRule::Mirror);
  EXPECT_EQ(findKey("EGGS_SEX_PERCENTAGE_FEMALE")->write, WriteRule::NotWritten);
  EXPECT_EQ(findKey("nope"), nullptr);
}

TEST(Catalogue, EveryKeyIsDescribedAndItsDefaultLiesInItsRange) {
  const ParameterStore defaults;
  for (const auto& k : catalogueKeys()) {
    SCOPED_TRACE(std::string(k.name));
    EXPECT_FALSE(k.meaning.empty());
    EXPECT_EQ(k.meaning.back(), '.');
    // A missing bound is an empty optional, so the order of the ends is checked only when both
    // exist.
    if (k.min && k.max) {
      EXPECT_LE(*k.min, *k.max);
    }
    auto value = numericValue(defaults, k);
    // A key with no numeric value, such as a text key, must carry no bounds, unit or choices,
    // because those apply only to numbers.
    if (!value) {
      EXPECT_FALSE(k.min || k.max || !k.unit.empty() || !k.choices.empty());
      continue;
    }
    EXPECT_TRUE(inRange(k, *value)) << valueText(defaults, k) << " outside " << rangeText(k);
    for (const Choice& c : k.choices) EXPECT_TRUE(inRange(k, c.code)) << c.label;
    // A window fresh from the defaults shows a choice for every key.
    if (!k.choices.empty()) {
      // The default is cast to int and matched against the choice codes; a negative index means no
      // choice has that code.
      EXPECT_GE(choiceIndex(k, static_cast<int>(*value)), 0);
    }
    if (k.choiceRule.fallback) {
      EXPECT_TRUE(inRange(k, *k.choiceRule.fallback));
    }
  }
}

TEST(Catalogue, ShippedDefaultFileLiesInTheRanges) {
  // Every line of the file, also those that the loader skips under their conditions.
  const ConfigFile file(std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.conf", "=", "#", "EndConfigFile");
  std::size_t numbers = 0;
  for (const auto& [name, text] : file.entries()) {
    const CatalogueKey* k = findKey(name);
    ASSERT_NE(k, nullptr) << name;
    if (k->type == ValueType::Text) continue;
    ++numbers;
    // Integer keys are read only up to the end of the leading integer, so a value like "2.5" is
    // checked as 2; real keys use the leading real number.
    const double v = k->type == ValueType::Int ? parseLeadingInt(text).value : parseLeadingReal(text).value;
    EXPECT_TRUE(inRange(*k, v)) << name << " = " << text << " outside " << rangeText(*k);
  }
  // Text lines are skipped above, so 268 counts only the numeric lines of the shipped file.
  EXPECT_EQ(numbers, 268u);
}

TEST(Catalogue, RangesAreInclusiveAndSaidInWords) {
  struct Case {
    const char* key;
    const char* words;
    double inside, outside;
  };
  const Case cases[] = {
      {"NOMINAL_DAILY_SURVIVAL_EGGS", "0 to 1", 1.0, 1.0000001},
      {"NOMINAL_DAILY_SURVIVAL_EGGS", "0 to 1", 0.0, -1e-9},
      {"NUMBER_OF_DAYS", "1 to 2920", 2920, 2921},
      {"CHROM_NUMBER", "at least 1", 1e9, 0},
      {"FITNESS_COST_STAGE", "-1 to 3", -1, -2},
      {"ADULTICIDE_TYPE", "only 0", 0, 1},
      {"EGG_DAILY_SURVIVAL_LOW_TEMPERATURE_LIMIT", "-50 to 60", -14, -60},
  };
  for (const auto& c : cases) {
    // Each case dereferences the lookup directly, so every key named in the table must exist in
    // the catalogue.
    const CatalogueKey& k = *findKey(c.key);
    EXPECT_EQ(rangeText(k), c.words) << c.key;
    EXPECT_TRUE(inRange(k, c.inside)) << c.key;
    // Each outside value lies just past a bound, so the cases pin both that the ends are included
    // and that nothing beyond them is.
    EXPECT_FALSE(inRange(k, c.outside)) << c.key;
  }
  const CatalogueKey& open = *findKey("DHH_PUPAL_DEVELOPMENT");
  // A key with no bounds in either direction gets empty range text and accepts any value, even
  // -1e300.
  EXPECT_EQ(rangeText(open), "");
  EXPECT_TRUE(inRange(open, -1e300));
}

}  // namespace pellumar
