#pragma once
// The house setup file, entry by entry, and what the window shows of each
// record: the reader, the writer, the House Setup page, the editing
// operations and the test fixtures all run from these tables, so an entry
// is added, moved or renamed here only.
//
// An entry is its key, the record member that holds its value, the number
// of empty lines written after its line, and the box of the House Setup
// page that shows and edits it with that box's caption (none for an entry
// the page does not edit). The member's type says how the value is written
// and read, and what kind of box edits it: double as a real with six
// decimals in a box for decimals, int as a whole number in a box for whole
// numbers, bool as the flag 0 or 1 (any non-zero value reads as 1) in a
// check box. The order of a table is the order of the file.
#include <string_view>
#include <tuple>
#include <type_traits>

#include "house/house_model.h"

namespace pellumar::setup_layout {

template <class Record, class Value>
struct Entry {
  using Owner = Record;
  using Type = Value;
  std::string_view key;
  Value Record::*member;
  int emptyAfter;
  std::string_view box = {};      // object name of the page's box; empty when the page does not edit it
  std::string_view caption = {};  // the box's caption on the page
};

template <class Record, class Value>
constexpr Entry<Record, Value> entry(std::string_view key, Value Record::*member, int emptyAfter,
                                     std::string_view box = {}, std::string_view caption = {}) {
  return {key, member, emptyAfter, box, caption};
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
};

inline constexpr int kCommentEmptyAfter = 3;

struct CommentLine {
  std::string_view text;
  int emptyAfter;
};

// The top of the file, then the house count and the grid entries.
inline constexpr CommentLine kHeader[] = {{"# PELLUMAR house setup file", 2}, {"##", 0}, {"##", 1}};

inline constexpr BlockList kHouses{"HOUSE", "house", "NUMBER_OF_HOUSES", 0, "HOUSE_NUMBER", 1};

inline constexpr auto kGridEntries = std::tuple{
    entry("NUMBER_OF_COLUMNS", &GridSize::columns, 0),
    entry("NUMBER_OF_ROWS", &GridSize::rows, 3),
};

// A house holds its containers, then its female and then its male adult
// cohorts; it has no entries of its own.
inline constexpr auto kHouseEntries = std::tuple<>{};

inline constexpr BlockList kContainers{"CONTAINER", "container", "NUMBER_OF_CONTAINERS", 3, "CONTAINER_NUMBER", 1};

// Followed by the egg, larval and pupal cohorts.
inline constexpr auto kContainerEntries = std::tuple{
    entry("CONTAINER_TYPE", &Receptacle::Container_Type, 1),
    entry("RELEASE_DATE", &Receptacle::Release_Date, 3),
    entry("HEIGHT", &Receptacle::Height, 1, "Container_Height_TB", "Height:"),
    entry("SURFACE", &Receptacle::Surface, 1, "Container_Surfacearea_TB", "Surface area:"),
    entry("COVERED", &Receptacle::Covered, 1, "Container_Covered_CB", " ? Covered"),
    entry("MONTHLY_TURNOVER", &Receptacle::Monthly_Turnover, 1, "Container_Monthly_turnover_TB", "Monthly turnover:"),
    entry("SUNEXPOSURE", &Receptacle::Sun_Exposure, 1, "Container_Sunexposure_TB", "Sunexposure:"),
    entry("DAILY_FOOD_LOSS", &Receptacle::Daily_Food_Loss, 1, "Container_Daily_FoodLoss_TB", "Daily food loss:"),
    entry("DAILY_FOOD_GAIN", &Receptacle::Daily_Food_Gain, 1, "Container_Daily_FoodGain_TB", "Daily food gain:"),
    entry("COVER_REDUCTION", &Receptacle::Cover_Reduction, 1, "Container_CoverReduction_TB", "Cover reduction:"),
    entry("FILLING_METHOD", &Receptacle::Filling_Method, 1, "Container_Fillingmethod_TB", "Filling method:"),
    entry("DRAW_DOWN", &Receptacle::Draw_Down, 1, "Container_Drawdown_TB", "Draw-down:"),
    entry("WATERSHED_RATIO", &Receptacle::Watershed_Ratio, 4, "Container_WatershedRatio_TB", "Watershed ratio:"),
    entry("INITIAL_WATER_LEVEL", &Receptacle::Initial_Water_Level, 1, "Container_InitialWaterLevel_TB", "Initial water level:"),
    entry("INITIAL_LARVAL_FOOD", &Receptacle::Initial_Larval_Food, 4, "Container_InitialLarvalFood_TB", "Initial larval food:"),
};

inline constexpr BlockList kEggCohorts{
    "EGG COHORT", "egg cohort", "NUMBER_OF_INITIAL_EGG_COHORTS", 4, {}, 0};

inline constexpr auto kEggEntries = std::tuple{
    entry("NUMBER_OF_EGGS", &Eggs_Cohort::Number, 1, "Eggs_Number_TB", "Number of eggs:"),
    entry("LEVEL_LAID", &Eggs_Cohort::Level_Laid, 1, "Eggs_Level_Laid_TB", "Level laid at:"),
    entry("PHYS_DEV", &Eggs_Cohort::Physiological_Development, 1, "Eggs_PhysDev_TB", "Physiological development:"),
    entry("AGE", &Eggs_Cohort::Age, 1, "Eggs_Age_TB", "Age:"),
    entry("MATURE", &Eggs_Cohort::Mature, 1, "Eggs_Mature_CB", " ? Mature"),
    entry("RELEASE_DATE", &Eggs_Cohort::Release_Date, 1, "Eggs_ReleaseDate_TB", "Release date:"),
    entry("GENOTYPE", &Eggs_Cohort::Genotype, 1, "Eggs_Genotype_TB", "Genotype:"),
    entry("WOLBACHIA", &Eggs_Cohort::Wolbachia, 4, "Eggs_Wolbachia_TB", "Wolbachia:"),
};

inline constexpr BlockList kLarvalCohorts{
    "LARVAE COHORT", "larval cohort", "NUMBER_OF_INITIAL_LARVAL_COHORTS", 3, {}, 0};

// Sex has no entry: the reader derives it from the genotype.
inline constexpr auto kLarvalEntries = std::tuple{
    entry("NUMBER_OF_LARVAE", &Larvae_Cohort::Number, 1, "Larvae_Number_TB", "Number of larvae:"),
    entry("PHYS_DEV", &Larvae_Cohort::Physiological_Development, 1, "Larvae_PhysDev_TB", "Physiological development:"),
    entry("AGE", &Larvae_Cohort::Age, 1, "Larvae_Age_TB", "Age:"),
    entry("MATURE", &Larvae_Cohort::Mature, 1, "Larvae_Mature_CB", " ? Mature"),
    entry("RELEASE_DATE", &Larvae_Cohort::Release_Date, 1, "Larvae_ReleaseDate_TB", "Release date:"),
    entry("AVERAGE_LARVAL_WEIGHT", &Larvae_Cohort::Average_Weight, 1, "Larvae_InitialLarvalWeight_TB", "Initial larval weight:"),
    entry("GENOTYPE", &Larvae_Cohort::Genotype, 1, "Larvae_Genotype_TB", "Genotype:"),
    entry("WOLBACHIA", &Larvae_Cohort::Wolbachia, 4, "Larvae_Wolbachia_TB", "Wolbachia:"),
};

inline constexpr BlockList kPupalCohorts{
    "PUPAE COHORT", "pupal cohort", "NUMBER_OF_INITIAL_PUPAL_COHORTS", 3, {}, 0};

// Sex has no entry: the reader derives it from the genotype.
inline constexpr auto kPupalEntries = std::tuple{
    entry("NUMBER_OF_PUPAE", &Pupae_Cohort::Number, 1, "Pupae_Number_TB", "Number of pupae:"),
    entry("PHYS_DEV", &Pupae_Cohort::Physiological_Development, 1, "Pupae_PhysDev_TB", "Physiological development:"),
    entry("AGE", &Pupae_Cohort::Age, 1, "Pupae_Age_TB", "Age:"),
    entry("AVERAGE_PUPAL_WEIGHT", &Pupae_Cohort::Average_Weight, 1, "Pupae_InitialPupalWeight_TB", "Initial pupal weight:"),
    entry("AVERAGE_LIPID_RESERVE", &Pupae_Cohort::Average_Lipid_Reserve, 1),
    entry("MATURE", &Pupae_Cohort::Mature, 1, "Pupae_Mature_CB", " ? Mature"),
    entry("GENOTYPE", &Pupae_Cohort::Genotype, 1, "Pupae_Genotype_TB", "Genotype:"),
    entry("WOLBACHIA", &Pupae_Cohort::Wolbachia, 1, "Pupae_Wolbachia_TB", "Wolbachia:"),
    entry("RELEASE_DATE", &Pupae_Cohort::Release_Date, 4, "Pupae_ReleaseDate_TB", "Release date:"),
};

inline constexpr BlockList kFemaleAdultCohorts{
    "FEMALE ADULT COHORT", "female adult cohort", "NUMBER_OF_FEMALE_ADULT_COHORTS", 3, {}, 0};

// Fecundity is not carried.
inline constexpr auto kFemaleAdultEntries = std::tuple{
    entry("NUMBER_OF_FEMALE_ADULTS", &Female_Adult_Cohort::Number, 1, "FemaleAdult_Number_TB", "Number of female adults:"),
    entry("PHYS_DEV", &Female_Adult_Cohort::Physiological_Development, 1, "FemaleAdult_PhysDev_TB", "Physiological development:"),
    entry("AGE", &Female_Adult_Cohort::Age, 1, "FemaleAdult_Age_TB", "Age:"),
    entry("AVERAGE_ADULT_WEIGHT", &Female_Adult_Cohort::Average_Weight, 1, "FemaleAdult_AverageWeight_TB", "Female adult weight:"),
    entry("MATURE", &Female_Adult_Cohort::Mature, 1, "FemaleAdult_Mature_CB", " ? Mature"),
    entry("NULLIPAROUS", &Female_Adult_Cohort::Nulliparous, 1, "FemaleAdult_Nulliparous_CB", " ? Nulliparous"),
    entry("GENOTYPE", &Female_Adult_Cohort::Genotype, 1, "FemaleAdult_Genotype_TB", "Genotype:"),
    entry("WOLBACHIA", &Female_Adult_Cohort::Wolbachia, 1, "FemaleAdult_Wolbachia_TB", "Wolbachia:"),
    entry("RELEASE_DATE", &Female_Adult_Cohort::Release_Date, 4, "FemaleAdult_ReleaseDate_TB", "Release date:"),
};

inline constexpr BlockList kMaleAdultCohorts{
    "MALE ADULT COHORT", "male adult cohort", "NUMBER_OF_MALE_ADULT_COHORTS", 3, {}, 0};

inline constexpr auto kMaleAdultEntries = std::tuple{
    entry("NUMBER_OF_MALE_ADULTS", &Male_Adult_Cohort::Number, 1, "MaleAdultCohort_Number_TB", "Number of male adults:"),
    entry("PHYS_DEV", &Male_Adult_Cohort::Physiological_Development, 1, "MaleAdultCohort_PhysDev_TB", "Physiological development:"),
    entry("AGE", &Male_Adult_Cohort::Age, 1, "MaleAdultCohort_Age_TB", "Age:"),
    entry("AVERAGE_ADULT_WEIGHT", &Male_Adult_Cohort::Average_Weight, 1, "MaleAdultCohort_AdultWeight_TB", "Male adult weight:"),
    entry("MATURE", &Male_Adult_Cohort::Mature, 1, "MaleAdult_Mature_CB", " ? Mature"),
    entry("GENOTYPE", &Male_Adult_Cohort::Genotype, 1, "MaleAdultCohort_Genotype_TB", "Genotype:"),
    entry("WOLBACHIA", &Male_Adult_Cohort::Wolbachia, 1, "MaleAdult_Wolbachia_TB", "Wolbachia:"),
    entry("RELEASE_DATE", &Male_Adult_Cohort::Release_Date, 4, "MaleAdultCohort_ReleaseDate_TB", "Release date:"),
};

// What the layout knows of each kind of record: its blocks and entries,
// the list of the record that holds it (with the count entry beside it),
// the lists it holds itself, in the order of the file, and what it derives
// rather than reads. A house holds containers and adult cohorts; a
// container holds the immature cohorts; cohorts hold nothing.
template <class Record>
struct Records;

// Nothing derived.
struct ReadAsWritten {
  template <class Record>
  static void derive(Record&) {}
};

template <>
struct Records<Building> : ReadAsWritten {
  static constexpr const BlockList& blocks = kHouses;
  static constexpr const auto& entries = kHouseEntries;
  using Inside = std::tuple<Receptacle, Female_Adult_Cohort, Male_Adult_Cohort>;
};

template <>
struct Records<Receptacle> : ReadAsWritten {
  static constexpr const BlockList& blocks = kContainers;
  static constexpr const auto& entries = kContainerEntries;
  static constexpr auto list = &Building::Containers;
  static constexpr auto count = &Building::Number_of_Containers;
  using Inside = std::tuple<Eggs_Cohort, Larvae_Cohort, Pupae_Cohort>;
};

template <>
struct Records<Eggs_Cohort> : ReadAsWritten {
  static constexpr const BlockList& blocks = kEggCohorts;
  static constexpr const auto& entries = kEggEntries;
  static constexpr auto list = &Receptacle::Initial_Egg_Cohorts;
  static constexpr auto count = &Receptacle::Number_of_Initial_Egg_Cohorts;
  using Inside = std::tuple<>;
};

template <>
struct Records<Larvae_Cohort> {
  static constexpr const BlockList& blocks = kLarvalCohorts;
  static constexpr const auto& entries = kLarvalEntries;
  static constexpr auto list = &Receptacle::Initial_Larval_Cohorts;
  static constexpr auto count = &Receptacle::Number_of_Initial_Larval_Cohorts;
  using Inside = std::tuple<>;
  static void derive(Larvae_Cohort& c) { c.Sex = sexOfGenotype(c.Genotype); }
};

template <>
struct Records<Pupae_Cohort> {
  static constexpr const BlockList& blocks = kPupalCohorts;
  static constexpr const auto& entries = kPupalEntries;
  static constexpr auto list = &Receptacle::Initial_Pupal_Cohorts;
  static constexpr auto count = &Receptacle::Number_of_Initial_Pupal_Cohorts;
  using Inside = std::tuple<>;
  static void derive(Pupae_Cohort& c) { c.Sex = sexOfGenotype(c.Genotype); }
};

template <>
struct Records<Female_Adult_Cohort> : ReadAsWritten {
  static constexpr const BlockList& blocks = kFemaleAdultCohorts;
  static constexpr const auto& entries = kFemaleAdultEntries;
  static constexpr auto list = &Building::Female_Adult_Cohorts;
  static constexpr auto count = &Building::Number_of_Female_Adult_Cohorts;
  using Inside = std::tuple<>;
};

template <>
struct Records<Male_Adult_Cohort> : ReadAsWritten {
  static constexpr const BlockList& blocks = kMaleAdultCohorts;
  static constexpr const auto& entries = kMaleAdultEntries;
  static constexpr auto list = &Building::Male_Adult_Cohorts;
  static constexpr auto count = &Building::Number_of_Male_Adult_Cohorts;
  using Inside = std::tuple<>;
};

namespace detail {
template <class Member>
struct MemberOf;
template <class Holder, class List>
struct MemberOf<List Holder::*> {
  using Holder_ = Holder;
};
}  // namespace detail

// The record that holds the list of Record: a house or a container.
template <class Record>
using HolderOf = typename detail::MemberOf<std::remove_cv_t<decltype(Records<Record>::list)>>::Holder_;

// Calls f(entry) for each entry of a record kind, in the file's order.
template <class Record, class F>
constexpr void forEachEntry(F&& f) {
  std::apply([&](const auto&... e) { (f(e), ...); }, Records<Record>::entries);
}

// Calls f(Record*) with a null pointer of each kind of record a record holds.
template <class Record, class F>
constexpr void forEachInside(F&& f) {
  [&]<class... Inner>(std::tuple<Inner...>*) { (f(static_cast<Inner*>(nullptr)), ...); }(
      static_cast<typename Records<Record>::Inside*>(nullptr));
}

}  // namespace pellumar::setup_layout
