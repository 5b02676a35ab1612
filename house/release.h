#pragma once
// Release campaigns: cohorts of one stage placed into many houses at once,
// on one date or a series of dates, the way ovitrap placement places
// containers. Adult cohorts go to the house; larval and pupal cohorts go to
// its containers, the number per house split over them. The window and
// pellumar-cli call the same functions, so a seed gives the same houses in
// both.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "house/house_edit.h"

namespace pellumar {

enum class ReleaseStage { FemaleAdults, MaleAdults, Larvae, Pupae };

struct ReleaseStageRow {
  ReleaseStage stage;
  std::string_view key;     // on the command line
  std::string_view plural;  // in reports: "released 40 female adults"
  double defaultWeight;     // the weight the page offers for a new cohort
  bool immature;            // goes into containers
};

inline constexpr ReleaseStageRow kReleaseStages[] = {
    {ReleaseStage::FemaleAdults, "female", "female adults", 1.0, false},
    {ReleaseStage::MaleAdults, "male", "male adults", 1.0, false},
    {ReleaseStage::Larvae, "larvae", "larvae", 0.1, true},
    {ReleaseStage::Pupae, "pupae", "pupae", 0.5, true},
};

const ReleaseStageRow& stageRow(ReleaseStage stage);
// The row whose key is key, or nullptr.
const ReleaseStageRow* stageByKey(std::string_view key);

// Seeds a release may be given: the generator's useful range, where 0 and
// 2147483647 would fill its table with zeros.
inline constexpr long long kSeedMin = 1;
inline constexpr long long kSeedMax = 2147483646;

// A series has at most this many releases: more than nineteen years of
// weekly releases, and what a town can hold for every house.
inline constexpr int kMaxReleaseTimes = 1000;

// One date, or `times` dates `interval` days apart from firstDate.
struct ReleaseSeries {
  int firstDate = 0;
  int interval = 7;
  int times = 1;
};

struct Release {
  ReleaseStage stage = ReleaseStage::MaleAdults;
  double numberPerHouse = 0;
  int genotype = 0;
  int wolbachia = 0;
  int age = 0;
  double weight = 1.0;        // Average_Weight of every cohort
  double lipidReserve = 0.0;  // pupae only
  HousePattern where;
  int seed = 1;  // Random: seeds a fresh generator, one draw per house
  ReleaseSeries when;
};

struct ReleaseReport {
  std::size_t housesSelected = 0;
  std::size_t housesWithoutContainer = 0;  // immature stages: selected but skipped
  std::size_t listedOutside = 0;           // Listed: numbers past the last house
  std::size_t cohortsAdded = 0;
  double individuals = 0;
  std::vector<int> dates;
};

// What is wrong with a release, in words for the user; empty when nothing.
std::string releaseProblem(const Release& release);
std::string seedProblem(long long seed);
std::string probabilityProblem(double probability);

// The dates of a series, first to last. Assumes releaseProblem found nothing.
std::vector<int> releaseDates(const ReleaseSeries& series);
// A series past the run's last day (NUMBER_OF_DAYS) releases what the run
// never sees: in words, or empty when the series ends in time.
std::string releaseLengthProblem(const ReleaseSeries& series, int numberOfDays);
// "on day 10", or "100 releases, every 7 days from day 10 to day 703".
std::string seriesText(const ReleaseSeries& series);

// The houses a release reaches (before skipping houses without containers),
// in house order: what the map can show before the user confirms.
std::vector<std::size_t> releaseHouses(const std::vector<Building>& houses, const GridSize& grid,
                                       const Release& release, std::size_t* listedOutside = nullptr);

// Places the release: for each selected house in order, one cohort per date
// (adults), or one per date in each container with a share of the number
// (larvae, pupae: a whole number is split in whole individuals, the first
// containers taking one more; a container whose share is 0 gets none).
// Immature cohorts take their sex from the genotype. A number per house of
// 0 adds nothing. Throws std::invalid_argument with releaseProblem's text,
// before anything changes.
ReleaseReport release(std::vector<Building>& houses, const GridSize& grid, const Release& release,
                      BulkUndo* record = nullptr);

struct RemovedRelease {
  std::size_t cohorts = 0;
  std::size_t houses = 0;
  double individuals = 0;
};

// Erases every cohort of the stage whose release date is date, in every
// house (and container), keeping the counts equal to the lists. A record
// keeps the houses it changes, as they were.
RemovedRelease removeRelease(std::vector<Building>& houses, ReleaseStage stage, int date,
                             BulkUndo* record = nullptr);

}  // namespace pellumar
