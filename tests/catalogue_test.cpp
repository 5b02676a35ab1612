#include <gtest/gtest.h>

#include <set>

#include "params/catalogue.h"

namespace pellumar {

TEST(Catalogue, CountsKeysLinesAndSections) {
  std::set<std::string_view> loaded, written;
  for (const auto& k : catalogueKeys()) {
    if (k.load != LoadRule::Never) {
      EXPECT_TRUE(loaded.insert(k.name).second) << k.name;
    }
    if (k.write != WriteRule::NotWritten) {
      EXPECT_TRUE(written.insert(k.name).second) << k.name;
    }
  }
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
  EXPECT_EQ(mirror->load, LoadRule::Never);
  EXPECT_EQ(findKey("EGGS_SEX_PERCENTAGE_FEMALE")->write, WriteRule::NotWritten);
  EXPECT_EQ(findKey("MEDEA_UNITS")->load, LoadRule::IfMedea);
  EXPECT_EQ(findKey("nope"), nullptr);
}

}  // namespace pellumar
