/*
 * Checks that each cohort constructor puts its positional arguments into the right fields, since
 * the order differs between kinds, and that fields it does not take start at zero or false.
 */
#include <gtest/gtest.h>

#include "house/house_model.h"

namespace pellumar {
namespace {

TEST(HouseModel, CohortConstructorsSetTheirFieldsInTheirOwnOrder) {
  Eggs_Cohort e(75, 2.5, 0.5, 3, true, 4);
  EXPECT_EQ(e.Number, 75);
  EXPECT_EQ(e.Level_Laid, 2.5);
  EXPECT_EQ(e.Physiological_Development, 0.5);
  EXPECT_EQ(e.Age, 3);
  EXPECT_TRUE(e.Mature);
  EXPECT_EQ(e.Genotype, 4);
  // Larvae take sex, number, weight, age and genotype; development and maturity are not arguments
  // and start at zero and false.
  Larvae_Cohort l(false, 20, 0.3, 2, 6);
  EXPECT_FALSE(l.Sex);
  EXPECT_EQ(l.Number, 20);
  EXPECT_EQ(l.Average_Weight, 0.3);
  EXPECT_EQ(l.Age, 2);
  EXPECT_EQ(l.Genotype, 6);
  EXPECT_EQ(l.Physiological_Development, 0.0);
  EXPECT_FALSE(l.Mature);

  // Pupae take sex, number, weight and genotype, with no age, so age starts at 0.
  Pupae_Cohort p(true, 8, 1.2, 5);
  EXPECT_TRUE(p.Sex);
  EXPECT_EQ(p.Number, 8);
  EXPECT_EQ(p.Average_Weight, 1.2);
  EXPECT_EQ(p.Genotype, 5);
  EXPECT_EQ(p.Age, 0);
  EXPECT_EQ(p.Average_Lipid_Reserve, 0.0);

  // Females take nulliparity first, then number, weight, fecundity, genotype, development, age,
  // maturity and release date.
  Female_Adult_Cohort f(false, 12, 2.2, 30, 1, 0.4, 6, true, 9);
  EXPECT_FALSE(f.Nulliparous);
  EXPECT_EQ(f.Number, 12);
  EXPECT_EQ(f.Average_Weight, 2.2);
  EXPECT_EQ(f.Fecundity, 30);
  EXPECT_EQ(f.Genotype, 1);
  EXPECT_EQ(f.Physiological_Development, 0.4);
  EXPECT_EQ(f.Age, 6);
  EXPECT_TRUE(f.Mature);
  EXPECT_EQ(f.Release_Date, 9);

  // num, avgWt, genotype, physdev, age, Mature, Release_Date
  Male_Adult_Cohort m(9, 1.5, 2, 0.25, 4, true, 7);
  EXPECT_EQ(m.Number, 9);
  EXPECT_EQ(m.Average_Weight, 1.5);
  EXPECT_EQ(m.Genotype, 2);
  EXPECT_EQ(m.Physiological_Development, 0.25);
  EXPECT_EQ(m.Age, 4);
  EXPECT_TRUE(m.Mature);
  EXPECT_EQ(m.Release_Date, 7);
}

}  // namespace
}  // namespace pellumar
