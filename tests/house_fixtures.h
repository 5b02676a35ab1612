#pragma once
// A small town in which every kind of block appears, with distinct values
// that survive the six-decimal rounding of the file unchanged.
#include <string>
#include <type_traits>

#include "house/house_model.h"
#include "house/house_setup_layout.h"

namespace pellumar::test {

inline HouseSetup sampleTown() {
  HouseSetup s;
  s.grid = GridSize{3, 1, 3};
  s.houses.resize(3);

  Receptacle bucket;
  bucket.Container_Type = 1;
  bucket.Release_Date = 0;
  bucket.Height = 19;
  bucket.Surface = 226.98;
  bucket.Covered = true;
  bucket.Monthly_Turnover = 0.1;
  bucket.Sun_Exposure = 0.25;
  bucket.Daily_Food_Loss = 0.1;
  bucket.Daily_Food_Gain = 1.8;
  bucket.Cover_Reduction = 0.5;
  bucket.Filling_Method = 1;
  bucket.Draw_Down = -1.5;
  bucket.Watershed_Ratio = 2;
  bucket.Initial_Water_Level = 3.25;
  bucket.Initial_Larval_Food = 18;
  Eggs_Cohort eggs(75, 1.5, 0.25, 3, true, 2);
  eggs.Wolbachia = 1;
  eggs.Release_Date = 12;
  bucket.Initial_Egg_Cohorts = {eggs, Eggs_Cohort(40, 0, 1, 0, false, 0)};
  bucket.Number_of_Initial_Egg_Cohorts = 2;
  Larvae_Cohort larva(true, 20, 0.125, 4, 3);
  larva.Physiological_Development = 0.5;
  larva.Mature = true;
  larva.Release_Date = 5;
  larva.Wolbachia = 2;
  bucket.Initial_Larval_Cohorts = {larva};
  bucket.Number_of_Initial_Larval_Cohorts = 1;
  Pupae_Cohort pupa(false, 8, 1.25, 2);
  pupa.Physiological_Development = 0.75;
  pupa.Age = 2;
  pupa.Average_Lipid_Reserve = 0.2;
  pupa.Mature = true;
  pupa.Wolbachia = 1;
  pupa.Release_Date = 7;
  bucket.Initial_Pupal_Cohorts = {pupa};
  bucket.Number_of_Initial_Pupal_Cohorts = 1;

  Receptacle trap;
  trap.Container_Type = 101;
  trap.Release_Date = 365;
  trap.Height = 15;
  trap.Surface = 201.06;
  trap.Monthly_Turnover = 0.1;
  trap.Daily_Food_Loss = 0.1;
  trap.Daily_Food_Gain = 1.723;
  trap.Filling_Method = 2;
  trap.Watershed_Ratio = 1;
  trap.Initial_Larval_Food = 17.23;

  s.houses[0].Containers = {bucket, trap};
  s.houses[0].Number_of_Containers = 2;
  s.houses[0].Female_Adult_Cohorts = {Female_Adult_Cohort(false, 12, 2.25, 0, 1, 0.5, 6, true, 3)};
  s.houses[0].Female_Adult_Cohorts[0].Wolbachia = 1;
  s.houses[0].Number_of_Female_Adult_Cohorts = 1;
  s.houses[0].Male_Adult_Cohorts = {Male_Adult_Cohort(9, 1.5, 0, 0.25, 4, true, 2),
                                    Male_Adult_Cohort(3, 1.25, 1, 0, 1, false, 0)};
  s.houses[0].Number_of_Male_Adult_Cohorts = 2;
  // House 1 has nothing; house 2 has one plain container.
  Receptacle pot;
  pot.Container_Type = 3;
  pot.Height = 8.5;
  pot.Surface = 50;
  s.houses[2].Containers = {pot};
  s.houses[2].Number_of_Containers = 1;
  return s;
}

// A record of a kind whose every entry holds a value of its own, apart for
// each seed, that survives the six decimals of the file; what the record
// derives follows, as on reading.
template <class Record>
Record filledRecord(int seed) {
  Record r;
  int k = 0;
  setup_layout::forEachEntry<Record>([&](const auto& e) {
    using Value = typename std::decay_t<decltype(e)>::Type;
    ++k;
    if constexpr (std::is_same_v<Value, bool>) r.*e.member = (seed + k) % 2 == 1;
    else if constexpr (std::is_same_v<Value, int>) r.*e.member = seed * 100 + k;
    else r.*e.member = seed * 100 + k + 0.25;
  });
  setup_layout::Records<Record>::derive(r);
  return r;
}

// 1-based line on which needle first appears in text.
inline long lineOf(const std::string& text, const std::string& needle) {
  auto at = text.find(needle);
  if (at == std::string::npos) return -1;
  long line = 1;
  for (std::size_t i = 0; i < at; ++i) line += text[i] == '\n';
  return line;
}

// text with its first occurrence of from replaced by to.
inline std::string replaceFirst(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace pellumar::test
