#pragma once
// A straightforward stdio implementation of the house setup layout: one
// fscanf or fprintf per value. The benchmarks measure ours against it, in
// one process (bench_house_setup) and as a whole program (stdio_setup).
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "house/house_model.h"

namespace stdio_setup {

using namespace pellumar;

inline void skipPastEquals(FILE* f) {
  int c;
  while ((c = getc(f)) != EOF && c != '=') {
  }
}
inline int scanInt(FILE* f) {
  int v = 0;
  skipPastEquals(f);
  if (std::fscanf(f, "%d", &v) != 1) throw std::runtime_error("stdio reader: bad integer");
  return v;
}
inline double scanReal(FILE* f) {
  double v = 0;
  skipPastEquals(f);
  if (std::fscanf(f, "%lf", &v) != 1) throw std::runtime_error("stdio reader: bad real");
  return v;
}

inline HouseSetup stdioRead(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) throw std::runtime_error("cannot open " + path);
  HouseSetup s;
  s.grid.houses = scanInt(f);
  s.grid.columns = scanInt(f);
  s.grid.rows = scanInt(f);
  s.houses.resize(static_cast<std::size_t>(std::max(s.grid.houses, 0)));
  for (Building& b : s.houses) {
    skipPastEquals(f);
    b.Number_of_Containers = scanInt(f);
    b.Containers.resize(static_cast<std::size_t>(std::max(b.Number_of_Containers, 0)));
    for (Receptacle& r : b.Containers) {
      skipPastEquals(f);
      r.Container_Type = scanInt(f);
      r.Release_Date = scanInt(f);
      r.Height = scanReal(f);
      r.Surface = scanReal(f);
      r.Covered = scanInt(f) != 0;
      r.Monthly_Turnover = scanReal(f);
      r.Sun_Exposure = scanReal(f);
      r.Daily_Food_Loss = scanReal(f);
      r.Daily_Food_Gain = scanReal(f);
      r.Cover_Reduction = scanReal(f);
      r.Filling_Method = scanInt(f);
      r.Draw_Down = scanReal(f);
      r.Watershed_Ratio = scanReal(f);
      r.Initial_Water_Level = scanReal(f);
      r.Initial_Larval_Food = scanReal(f);
      r.Number_of_Initial_Egg_Cohorts = scanInt(f);
      r.Initial_Egg_Cohorts.resize(static_cast<std::size_t>(std::max(r.Number_of_Initial_Egg_Cohorts, 0)));
      for (Eggs_Cohort& e : r.Initial_Egg_Cohorts) {
        e.Number = scanReal(f);
        e.Level_Laid = scanReal(f);
        e.Physiological_Development = scanReal(f);
        e.Age = scanInt(f);
        e.Mature = scanInt(f) != 0;
        e.Release_Date = scanInt(f);
        e.Genotype = scanInt(f);
        e.Wolbachia = scanInt(f);
      }
      r.Number_of_Initial_Larval_Cohorts = scanInt(f);
      r.Initial_Larval_Cohorts.resize(static_cast<std::size_t>(std::max(r.Number_of_Initial_Larval_Cohorts, 0)));
      for (Larvae_Cohort& l : r.Initial_Larval_Cohorts) {
        l.Number = scanReal(f);
        l.Physiological_Development = scanReal(f);
        l.Age = scanInt(f);
        l.Mature = scanInt(f) != 0;
        l.Release_Date = scanInt(f);
        l.Average_Weight = scanReal(f);
        l.Genotype = scanInt(f);
        l.Wolbachia = scanInt(f);
        l.Sex = l.Genotype % 2 != 0;
      }
      r.Number_of_Initial_Pupal_Cohorts = scanInt(f);
      r.Initial_Pupal_Cohorts.resize(static_cast<std::size_t>(std::max(r.Number_of_Initial_Pupal_Cohorts, 0)));
      for (Pupae_Cohort& p : r.Initial_Pupal_Cohorts) {
        p.Number = scanReal(f);
        p.Physiological_Development = scanReal(f);
        p.Age = scanInt(f);
        p.Average_Weight = scanReal(f);
        p.Average_Lipid_Reserve = scanReal(f);
        p.Mature = scanInt(f) != 0;
        p.Genotype = scanInt(f);
        p.Wolbachia = scanInt(f);
        p.Release_Date = scanInt(f);
        p.Sex = p.Genotype % 2 != 0;
      }
    }
    b.Number_of_Female_Adult_Cohorts = scanInt(f);
    b.Female_Adult_Cohorts.resize(static_cast<std::size_t>(std::max(b.Number_of_Female_Adult_Cohorts, 0)));
    for (Female_Adult_Cohort& a : b.Female_Adult_Cohorts) {
      a.Number = scanReal(f);
      a.Physiological_Development = scanReal(f);
      a.Age = scanInt(f);
      a.Average_Weight = scanReal(f);
      a.Mature = scanInt(f) != 0;
      a.Nulliparous = scanInt(f) != 0;
      a.Genotype = scanInt(f);
      a.Wolbachia = scanInt(f);
      a.Release_Date = scanInt(f);
    }
    b.Number_of_Male_Adult_Cohorts = scanInt(f);
    b.Male_Adult_Cohorts.resize(static_cast<std::size_t>(std::max(b.Number_of_Male_Adult_Cohorts, 0)));
    for (Male_Adult_Cohort& m : b.Male_Adult_Cohorts) {
      m.Number = scanReal(f);
      m.Physiological_Development = scanReal(f);
      m.Age = scanInt(f);
      m.Average_Weight = scanReal(f);
      m.Mature = scanInt(f) != 0;
      m.Genotype = scanInt(f);
      m.Wolbachia = scanInt(f);
      m.Release_Date = scanInt(f);
    }
  }
  std::fclose(f);
  return s;
}

inline void stdioWrite(const std::string& path, const HouseSetup& s) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) throw std::runtime_error("cannot create " + path);
  std::fprintf(f, "# PELLUMAR house setup file\n\n\n##\n##\n\n");
  std::fprintf(f, "NUMBER_OF_HOUSES = %d\nNUMBER_OF_COLUMNS = %d\nNUMBER_OF_ROWS = %d\n\n\n\n",
               s.grid.houses, s.grid.columns, s.grid.rows);
  int h = 0;
  for (const Building& b : s.houses) {
    std::fprintf(f, "# HOUSE %d\n\n\n\n", h);
    std::fprintf(f, "HOUSE_NUMBER = %d\n\n", h);
    std::fprintf(f, "NUMBER_OF_CONTAINERS = %d\n\n\n\n", b.Number_of_Containers);
    int c = 0;
    for (const Receptacle& r : b.Containers) {
      std::fprintf(f, "# CONTAINER %d\n\n\n\n", c);
      std::fprintf(f, "CONTAINER_NUMBER = %d\n\n", c);
      std::fprintf(f, "CONTAINER_TYPE = %d\n\n", r.Container_Type);
      std::fprintf(f, "RELEASE_DATE = %d\n\n\n\n", r.Release_Date);
      std::fprintf(f, "HEIGHT = %lf\n\n", r.Height);
      std::fprintf(f, "SURFACE = %lf\n\n", r.Surface);
      std::fprintf(f, "COVERED = %d\n\n", r.Covered ? 1 : 0);
      std::fprintf(f, "MONTHLY_TURNOVER = %lf\n\n", r.Monthly_Turnover);
      std::fprintf(f, "SUNEXPOSURE = %lf\n\n", r.Sun_Exposure);
      std::fprintf(f, "DAILY_FOOD_LOSS = %lf\n\n", r.Daily_Food_Loss);
      std::fprintf(f, "DAILY_FOOD_GAIN = %lf\n\n", r.Daily_Food_Gain);
      std::fprintf(f, "COVER_REDUCTION = %lf\n\n", r.Cover_Reduction);
      std::fprintf(f, "FILLING_METHOD = %d\n\n", r.Filling_Method);
      std::fprintf(f, "DRAW_DOWN = %lf\n\n", r.Draw_Down);
      std::fprintf(f, "WATERSHED_RATIO = %lf\n\n\n\n\n", r.Watershed_Ratio);
      std::fprintf(f, "INITIAL_WATER_LEVEL = %lf\n\n", r.Initial_Water_Level);
      std::fprintf(f, "INITIAL_LARVAL_FOOD = %lf\n\n\n\n\n", r.Initial_Larval_Food);
      std::fprintf(f, "NUMBER_OF_INITIAL_EGG_COHORTS = %d\n\n\n\n\n", r.Number_of_Initial_Egg_Cohorts);
      int i = 0;
      for (const Eggs_Cohort& e : r.Initial_Egg_Cohorts) {
        std::fprintf(f, "# EGG COHORT %d\n\n\n\n", i);
        std::fprintf(f, "NUMBER_OF_EGGS = %lf\n\n", e.Number);
        std::fprintf(f, "LEVEL_LAID = %lf\n\n", e.Level_Laid);
        std::fprintf(f, "PHYS_DEV = %lf\n\n", e.Physiological_Development);
        std::fprintf(f, "AGE = %d\n\n", e.Age);
        std::fprintf(f, "MATURE = %d\n\n", e.Mature ? 1 : 0);
        std::fprintf(f, "RELEASE_DATE = %d\n\n", e.Release_Date);
        std::fprintf(f, "GENOTYPE = %d\n\n", e.Genotype);
        std::fprintf(f, "WOLBACHIA = %d\n\n\n\n\n", e.Wolbachia);
        std::fprintf(f, "# end of EGG COHORT %d\n\n\n\n", i++);
      }
      std::fprintf(f, "NUMBER_OF_INITIAL_LARVAL_COHORTS = %d\n\n\n\n", r.Number_of_Initial_Larval_Cohorts);
      i = 0;
      for (const Larvae_Cohort& l : r.Initial_Larval_Cohorts) {
        std::fprintf(f, "# LARVAE COHORT %d\n\n\n\n", i);
        std::fprintf(f, "NUMBER_OF_LARVAE = %lf\n\n", l.Number);
        std::fprintf(f, "PHYS_DEV = %lf\n\n", l.Physiological_Development);
        std::fprintf(f, "AGE = %d\n\n", l.Age);
        std::fprintf(f, "MATURE = %d\n\n", l.Mature ? 1 : 0);
        std::fprintf(f, "RELEASE_DATE = %d\n\n", l.Release_Date);
        std::fprintf(f, "AVERAGE_LARVAL_WEIGHT = %lf\n\n", l.Average_Weight);
        std::fprintf(f, "GENOTYPE = %d\n\n", l.Genotype);
        std::fprintf(f, "WOLBACHIA = %d\n\n\n\n\n", l.Wolbachia);
        std::fprintf(f, "# end of LARVAE COHORT %d\n\n\n\n", i++);
      }
      std::fprintf(f, "NUMBER_OF_INITIAL_PUPAL_COHORTS = %d\n\n\n\n", r.Number_of_Initial_Pupal_Cohorts);
      i = 0;
      for (const Pupae_Cohort& p : r.Initial_Pupal_Cohorts) {
        std::fprintf(f, "# PUPAE COHORT %d\n\n\n\n", i);
        std::fprintf(f, "NUMBER_OF_PUPAE = %lf\n\n", p.Number);
        std::fprintf(f, "PHYS_DEV = %lf\n\n", p.Physiological_Development);
        std::fprintf(f, "AGE = %d\n\n", p.Age);
        std::fprintf(f, "AVERAGE_PUPAL_WEIGHT = %lf\n\n", p.Average_Weight);
        std::fprintf(f, "AVERAGE_LIPID_RESERVE = %lf\n\n", p.Average_Lipid_Reserve);
        std::fprintf(f, "MATURE = %d\n\n", p.Mature ? 1 : 0);
        std::fprintf(f, "GENOTYPE = %d\n\n", p.Genotype);
        std::fprintf(f, "WOLBACHIA = %d\n\n", p.Wolbachia);
        std::fprintf(f, "RELEASE_DATE = %d\n\n\n\n\n", p.Release_Date);
        std::fprintf(f, "# end of PUPAE COHORT %d\n\n\n\n", i++);
      }
      std::fprintf(f, "# end of CONTAINER %d\n\n\n\n", c++);
    }
    std::fprintf(f, "NUMBER_OF_FEMALE_ADULT_COHORTS = %d\n\n\n\n", b.Number_of_Female_Adult_Cohorts);
    int i = 0;
    for (const Female_Adult_Cohort& a : b.Female_Adult_Cohorts) {
      std::fprintf(f, "# FEMALE ADULT COHORT %d\n\n\n\n", i);
      std::fprintf(f, "NUMBER_OF_FEMALE_ADULTS = %lf\n\n", a.Number);
      std::fprintf(f, "PHYS_DEV = %lf\n\n", a.Physiological_Development);
      std::fprintf(f, "AGE = %d\n\n", a.Age);
      std::fprintf(f, "AVERAGE_ADULT_WEIGHT = %lf\n\n", a.Average_Weight);
      std::fprintf(f, "MATURE = %d\n\n", a.Mature ? 1 : 0);
      std::fprintf(f, "NULLIPAROUS = %d\n\n", a.Nulliparous ? 1 : 0);
      std::fprintf(f, "GENOTYPE = %d\n\n", a.Genotype);
      std::fprintf(f, "WOLBACHIA = %d\n\n", a.Wolbachia);
      std::fprintf(f, "RELEASE_DATE = %d\n\n\n\n\n", a.Release_Date);
      std::fprintf(f, "# end of FEMALE ADULT COHORT %d\n\n\n\n", i++);
    }
    std::fprintf(f, "NUMBER_OF_MALE_ADULT_COHORTS = %d\n\n\n\n", b.Number_of_Male_Adult_Cohorts);
    i = 0;
    for (const Male_Adult_Cohort& m : b.Male_Adult_Cohorts) {
      std::fprintf(f, "# MALE ADULT COHORT %d\n\n\n\n", i);
      std::fprintf(f, "NUMBER_OF_MALE_ADULTS = %lf\n\n", m.Number);
      std::fprintf(f, "PHYS_DEV = %lf\n\n", m.Physiological_Development);
      std::fprintf(f, "AGE = %d\n\n", m.Age);
      std::fprintf(f, "AVERAGE_ADULT_WEIGHT = %lf\n\n", m.Average_Weight);
      std::fprintf(f, "MATURE = %d\n\n", m.Mature ? 1 : 0);
      std::fprintf(f, "GENOTYPE = %d\n\n", m.Genotype);
      std::fprintf(f, "WOLBACHIA = %d\n\n", m.Wolbachia);
      std::fprintf(f, "RELEASE_DATE = %d\n\n\n\n\n", m.Release_Date);
      std::fprintf(f, "# end of MALE ADULT COHORT %d\n\n\n\n", i++);
    }
    std::fprintf(f, "# end of HOUSE %d\n\n\n\n", h++);
  }
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
}

}  // namespace stdio_setup
