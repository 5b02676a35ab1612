#pragma once
// The initial town handed to the engine: houses, their water containers and
// the cohorts in them. Plain records with value semantics; every count field
// sits beside the sequence it counts and the operations keep them equal (a
// negative count read from a file is the one tolerated exception: its
// sequence stays empty).
//
// The engine's own working values are not kept here: nothing in the editor
// reads or writes them, and keeping the per-day series would make every house
// grow with the number of simulated days.
#include <cstddef>
#include <string>
#include <vector>

namespace pellumar {

// The sex flag of a larval or pupal cohort, which the file does not carry:
// true for an odd genotype.
inline bool sexOfGenotype(int genotype) { return genotype % 2 != 0; }

struct Eggs_Cohort {
  double Number = 0.0;
  double Level_Laid = 0.0;
  double Physiological_Development = 0.0;
  int Age = 0;
  bool Mature = false;
  int Genotype = 0;
  int Wolbachia = 0;
  int Release_Date = 0;

  Eggs_Cohort() = default;
  Eggs_Cohort(double num, double level, double dev, int age, bool mature, int genotype)
      : Number(num), Level_Laid(level), Physiological_Development(dev), Age(age),
        Mature(mature), Genotype(genotype) {}
  bool operator==(const Eggs_Cohort&) const = default;
};

struct Larvae_Cohort {
  bool Sex = true;  // derived from the genotype on reading: odd is true
  double Number = 0.0;
  double Physiological_Development = 0.0;
  int Age = 0;
  bool Mature = false;
  int Release_Date = 0;
  double Average_Weight = 0.0;
  int Genotype = 0;
  int Wolbachia = 0;

  Larvae_Cohort() = default;
  Larvae_Cohort(bool sex, double num, double avgWeight, int age, int genotype)
      : Sex(sex), Number(num), Age(age), Average_Weight(avgWeight), Genotype(genotype) {}
  bool operator==(const Larvae_Cohort&) const = default;
};

struct Pupae_Cohort {
  double Number = 0.0;
  double Physiological_Development = 0.0;
  int Age = 0;
  double Average_Weight = 0.0;
  double Average_Lipid_Reserve = 0.0;
  bool Mature = false;
  bool Sex = true;  // derived from the genotype on reading: odd is true
  int Genotype = 0;
  int Wolbachia = 0;
  int Release_Date = 0;

  Pupae_Cohort() = default;
  Pupae_Cohort(bool sex, double num, double avgWeight, int genotype)
      : Number(num), Average_Weight(avgWeight), Sex(sex), Genotype(genotype) {}
  bool operator==(const Pupae_Cohort&) const = default;
};

struct Female_Adult_Cohort {
  double Number = 0.0;
  double Physiological_Development = 0.0;
  int Age = 0;
  double Average_Weight = 0.0;
  double Fecundity = 0.0;  // not carried by the house setup file
  bool Mature = false;
  bool Nulliparous = true;
  int Genotype = 0;
  int Wolbachia = 0;
  int Release_Date = 0;

  Female_Adult_Cohort() = default;
  Female_Adult_Cohort(bool nulliOrParous, double num, double avgWt, double fecundity,
                      int genotype, double Physiological_Development_Percent, int Age_,
                      bool Mature_, int Release_Date_)
      : Number(num), Physiological_Development(Physiological_Development_Percent), Age(Age_),
        Average_Weight(avgWt), Fecundity(fecundity), Mature(Mature_),
        Nulliparous(nulliOrParous), Genotype(genotype), Release_Date(Release_Date_) {}
  bool operator==(const Female_Adult_Cohort&) const = default;
};

// Note the order: Age before Physiological_Development, Mature before
// Average_Weight, unlike the female record.
struct Male_Adult_Cohort {
  double Number = 0.0;
  int Age = 0;
  double Physiological_Development = 0.0;
  bool Mature = false;
  double Average_Weight = 0.0;
  int Genotype = 0;
  int Wolbachia = 0;
  int Release_Date = 0;

  Male_Adult_Cohort() = default;
  Male_Adult_Cohort(double num, double avgWt, int genotype, double physdev, int age,
                    bool Mature_, int Release_Date_)
      : Number(num), Age(age), Physiological_Development(physdev), Mature(Mature_),
        Average_Weight(avgWt), Genotype(genotype), Release_Date(Release_Date_) {}
  bool operator==(const Male_Adult_Cohort&) const = default;
};

// One water container. Type 1 is an ordinary container, 101 an ovitrap;
// other codes belong to the engine and pass through unchanged.
// The container type of an ovitrap.
inline constexpr int kOvitrapType = 101;

struct Receptacle {
  int Container_Type = 1;  // kOvitrapType for an ovitrap
  int Release_Date = 0;
  double Height = 0.0;
  double Surface = 0.0;
  bool Covered = false;
  double Monthly_Turnover = 0.0;
  double Sun_Exposure = 0.0;
  double Daily_Food_Loss = 0.0;
  double Daily_Food_Gain = 0.0;
  double Initial_Larval_Food = 0.0;
  double Cover_Reduction = 0.0;
  int Filling_Method = 0;
  double Draw_Down = 0.0;
  double Watershed_Ratio = 0.0;
  double Initial_Water_Level = 0.0;

  int Number_of_Initial_Egg_Cohorts = 0;
  int Number_of_Initial_Larval_Cohorts = 0;
  int Number_of_Initial_Pupal_Cohorts = 0;
  std::vector<Eggs_Cohort> Initial_Egg_Cohorts;
  std::vector<Larvae_Cohort> Initial_Larval_Cohorts;
  std::vector<Pupae_Cohort> Initial_Pupal_Cohorts;

  bool operator==(const Receptacle&) const = default;
};

// One house.
struct Building {
  int Number_of_Containers = 0;
  std::vector<Receptacle> Containers;
  int Number_of_Female_Adult_Cohorts = 0;
  int Number_of_Male_Adult_Cohorts = 0;
  std::vector<Female_Adult_Cohort> Female_Adult_Cohorts;
  std::vector<Male_Adult_Cohort> Male_Adult_Cohorts;

  bool operator==(const Building&) const = default;
};

// Grid size as the header of a house setup file carries it. The house count
// is kept on its own: a file may disagree with rows x columns.
struct GridSize {
  int houses = 1;
  int rows = 1;
  int columns = 1;
  bool operator==(const GridSize&) const = default;
};

// A whole town: what a house setup file holds.
struct HouseSetup {
  GridSize grid;
  std::vector<Building> houses;
  // What the reader let pass but the user should know ("line 12: found the
  // key HIEGHT where HEIGHT was expected"): the first few, and how many in all.
  std::vector<std::string> warnings;
  std::size_t warningCount = 0;
};

}  // namespace pellumar
