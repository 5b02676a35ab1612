#pragma once
// The house setup file, entry by entry: the reader and the writer both run
// from these tables, so an entry is added, moved or renamed here only.
//
// An entry is its key, the record member that holds its value and the
// number of empty lines written after its line. The member's type says how
// the value is written and read: double as a real with six decimals, int as
// a whole number, bool as the flag 0 or 1 (any non-zero value reads as 1).
// The order of a table is the order of the file.
#include <string_view>
#include <tuple>

#include "house/house_model.h"

namespace pellumar::setup_layout {

template <class Record, class Value>
struct Entry {
  std::string_view key;
  Value Record::*member;
  int emptyAfter;
};

template <class Record, class Value>
constexpr Entry<Record, Value> entry(std::string_view key, Value Record::*member, int emptyAfter) {
  return {key, member, emptyAfter};
}

// A block written once per element of a list, after the entry that counts
// the list. Block i opens with the comment "# NAME i" and closes with
// "# end of NAME i", each followed by kCommentEmptyAfter empty lines.
struct BlockList {
  std::string_view name;
  const char* kind;            // names block i in reader messages: "kind i"
  std::string_view countKey;
  int countEmptyAfter;
  std::string_view numberKey;  // entry holding i: written, passed over on reading; empty for none
  int numberEmptyAfter;
  int listsInside;             // count entries within each block, for the least size of a block
};

inline constexpr int kCommentEmptyAfter = 3;

struct CommentLine {
  std::string_view text;
  int emptyAfter;
};

// The top of the file, then the house count and the grid entries.
inline constexpr CommentLine kHeader[] = {{"# PELLUMAR house setup file", 2}, {"##", 0}, {"##", 1}};

inline constexpr BlockList kHouses{"HOUSE", "house", "NUMBER_OF_HOUSES", 0, "HOUSE_NUMBER", 1, 3};

inline constexpr auto kGridEntries = std::tuple{
    entry("NUMBER_OF_COLUMNS", &GridSize::columns, 0),
    entry("NUMBER_OF_ROWS", &GridSize::rows, 3),
};

// A house holds its containers, then its female and then its male adult
// cohorts; it has no entries of its own.
inline constexpr auto kHouseEntries = std::tuple<>{};

inline constexpr BlockList kContainers{
    "CONTAINER", "container", "NUMBER_OF_CONTAINERS", 3, "CONTAINER_NUMBER", 1, 3};

// Followed by the egg, larval and pupal cohorts.
inline constexpr auto kContainerEntries = std::tuple{
    entry("CONTAINER_TYPE", &Receptacle::Container_Type, 1),
    entry("RELEASE_DATE", &Receptacle::Release_Date, 3),
    entry("HEIGHT", &Receptacle::Height, 1),
    entry("SURFACE", &Receptacle::Surface, 1),
    entry("COVERED", &Receptacle::Covered, 1),
    entry("MONTHLY_TURNOVER", &Receptacle::Monthly_Turnover, 1),
    entry("SUNEXPOSURE", &Receptacle::Sun_Exposure, 1),
    entry("DAILY_FOOD_LOSS", &Receptacle::Daily_Food_Loss, 1),
    entry("DAILY_FOOD_GAIN", &Receptacle::Daily_Food_Gain, 1),
    entry("COVER_REDUCTION", &Receptacle::Cover_Reduction, 1),
    entry("FILLING_METHOD", &Receptacle::Filling_Method, 1),
    entry("DRAW_DOWN", &Receptacle::Draw_Down, 1),
    entry("WATERSHED_RATIO", &Receptacle::Watershed_Ratio, 4),
    entry("INITIAL_WATER_LEVEL", &Receptacle::Initial_Water_Level, 1),
    entry("INITIAL_LARVAL_FOOD", &Receptacle::Initial_Larval_Food, 4),
};

inline constexpr BlockList kEggCohorts{
    "EGG COHORT", "egg cohort", "NUMBER_OF_INITIAL_EGG_COHORTS", 4, {}, 0, 0};

inline constexpr auto kEggEntries = std::tuple{
    entry("NUMBER_OF_EGGS", &Eggs_Cohort::Number, 1),
    entry("LEVEL_LAID", &Eggs_Cohort::Level_Laid, 1),
    entry("PHYS_DEV", &Eggs_Cohort::Physiological_Development, 1),
    entry("AGE", &Eggs_Cohort::Age, 1),
    entry("MATURE", &Eggs_Cohort::Mature, 1),
    entry("RELEASE_DATE", &Eggs_Cohort::Release_Date, 1),
    entry("GENOTYPE", &Eggs_Cohort::Genotype, 1),
    entry("WOLBACHIA", &Eggs_Cohort::Wolbachia, 4),
};

inline constexpr BlockList kLarvalCohorts{
    "LARVAE COHORT", "larval cohort", "NUMBER_OF_INITIAL_LARVAL_COHORTS", 3, {}, 0, 0};

// Sex has no entry: the reader derives it from the genotype.
inline constexpr auto kLarvalEntries = std::tuple{
    entry("NUMBER_OF_LARVAE", &Larvae_Cohort::Number, 1),
    entry("PHYS_DEV", &Larvae_Cohort::Physiological_Development, 1),
    entry("AGE", &Larvae_Cohort::Age, 1),
    entry("MATURE", &Larvae_Cohort::Mature, 1),
    entry("RELEASE_DATE", &Larvae_Cohort::Release_Date, 1),
    entry("AVERAGE_LARVAL_WEIGHT", &Larvae_Cohort::Average_Weight, 1),
    entry("GENOTYPE", &Larvae_Cohort::Genotype, 1),
    entry("WOLBACHIA", &Larvae_Cohort::Wolbachia, 4),
};

inline constexpr BlockList kPupalCohorts{
    "PUPAE COHORT", "pupal cohort", "NUMBER_OF_INITIAL_PUPAL_COHORTS", 3, {}, 0, 0};

// Sex has no entry: the reader derives it from the genotype.
inline constexpr auto kPupalEntries = std::tuple{
    entry("NUMBER_OF_PUPAE", &Pupae_Cohort::Number, 1),
    entry("PHYS_DEV", &Pupae_Cohort::Physiological_Development, 1),
    entry("AGE", &Pupae_Cohort::Age, 1),
    entry("AVERAGE_PUPAL_WEIGHT", &Pupae_Cohort::Average_Weight, 1),
    entry("AVERAGE_LIPID_RESERVE", &Pupae_Cohort::Average_Lipid_Reserve, 1),
    entry("MATURE", &Pupae_Cohort::Mature, 1),
    entry("GENOTYPE", &Pupae_Cohort::Genotype, 1),
    entry("WOLBACHIA", &Pupae_Cohort::Wolbachia, 1),
    entry("RELEASE_DATE", &Pupae_Cohort::Release_Date, 4),
};

inline constexpr BlockList kFemaleAdultCohorts{
    "FEMALE ADULT COHORT", "female adult cohort", "NUMBER_OF_FEMALE_ADULT_COHORTS", 3, {}, 0, 0};

// Fecundity is not carried.
inline constexpr auto kFemaleAdultEntries = std::tuple{
    entry("NUMBER_OF_FEMALE_ADULTS", &Female_Adult_Cohort::Number, 1),
    entry("PHYS_DEV", &Female_Adult_Cohort::Physiological_Development, 1),
    entry("AGE", &Female_Adult_Cohort::Age, 1),
    entry("AVERAGE_ADULT_WEIGHT", &Female_Adult_Cohort::Average_Weight, 1),
    entry("MATURE", &Female_Adult_Cohort::Mature, 1),
    entry("NULLIPAROUS", &Female_Adult_Cohort::Nulliparous, 1),
    entry("GENOTYPE", &Female_Adult_Cohort::Genotype, 1),
    entry("WOLBACHIA", &Female_Adult_Cohort::Wolbachia, 1),
    entry("RELEASE_DATE", &Female_Adult_Cohort::Release_Date, 4),
};

inline constexpr BlockList kMaleAdultCohorts{
    "MALE ADULT COHORT", "male adult cohort", "NUMBER_OF_MALE_ADULT_COHORTS", 3, {}, 0, 0};

inline constexpr auto kMaleAdultEntries = std::tuple{
    entry("NUMBER_OF_MALE_ADULTS", &Male_Adult_Cohort::Number, 1),
    entry("PHYS_DEV", &Male_Adult_Cohort::Physiological_Development, 1),
    entry("AGE", &Male_Adult_Cohort::Age, 1),
    entry("AVERAGE_ADULT_WEIGHT", &Male_Adult_Cohort::Average_Weight, 1),
    entry("MATURE", &Male_Adult_Cohort::Mature, 1),
    entry("GENOTYPE", &Male_Adult_Cohort::Genotype, 1),
    entry("WOLBACHIA", &Male_Adult_Cohort::Wolbachia, 1),
    entry("RELEASE_DATE", &Male_Adult_Cohort::Release_Date, 4),
};

}  // namespace pellumar::setup_layout
