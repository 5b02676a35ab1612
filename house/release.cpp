/*
 * Validates a release, turns its series into dates, picks houses through selectHouses, and appends
 * one cohort per date to each chosen house or to each of its containers, keeping every Number_of_
 * count equal to its list. release runs releaseProblem first and throws before touching any house,
 * so the loops after it may assume sane dates and counts. Undo notes are gathered in a local
 * BulkUndo and handed over only at the end. removeRelease works the other way: it erases cohorts
 * by release date and records whole houses before they change.
 */
#include "house/release.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "io/number_text.h"

namespace pellumar {

namespace {

// The list length as an int, the type the stored cohort counts use.
template <class T>
int countOf(const std::vector<T>& list) {
  return static_cast<int>(list.size());
}

// A released cohort: at the start of its stage, not mature; females have
// not laid yet.
template <class Cohort>
Cohort releasedCohort(const Release& r, double number, int date) {
  Cohort c;
  c.Number = number;
  c.Age = r.age;
  c.Average_Weight = r.weight;
  c.Genotype = r.genotype;
  c.Wolbachia = r.wolbachia;
  c.Release_Date = date;
  // The requires checks set a field only on cohort types that have it, so one template builds
  // adult, larval and pupal cohorts.
  if constexpr (requires { c.Sex; }) c.Sex = sexOfGenotype(r.genotype);
  if constexpr (requires { c.Average_Lipid_Reserve; }) c.Average_Lipid_Reserve = r.lipidReserve;
  if constexpr (requires { c.Nulliparous; }) c.Nulliparous = true;
  return c;
}

// Appends one cohort per date to a list, noting the growth for undo.
template <class Owner, class Cohort>
void appendSeries(Owner& owner, std::vector<Cohort> Owner::*list, int Owner::*count, const Release& r,
                  double number, const std::vector<int>& dates, std::uint32_t house,
                  std::int32_t container, BulkUndo* record) {
  // With a record, notes the house, the container (-1 for a house-level list), how many cohorts
  // this call adds and the count before the growth, so undo can trim the list back.
  if (record)
    record->grown.push_back({house, container, static_cast<std::uint32_t>(dates.size()), owner.*count});
  for (int date : dates) (owner.*list).push_back(releasedCohort<Cohort>(r, number, date));
  // The count is set from the list length rather than incremented, so it matches the list even if
  // it did not before.
  owner.*count = countOf(owner.*list);
}

// Shares of a number over k containers: whole individuals when the number
// is whole, else equal parts.
double shareOf(double number, std::size_t k, std::size_t i) {
  // A fractional number, or one past about 2^53 where doubles stop holding every whole number
  // exactly, is split evenly. Otherwise the first rest containers get one extra: 10 over 3 gives
  // base 3 and rest 1, so 4, 3, 3; 2 over 3 gives 1, 1, 0, and release skips the third container.
  if (number != std::floor(number) || number > 9.0e15) return number / static_cast<double>(k);
  const double base = std::floor(number / static_cast<double>(k));
  const double rest = number - base * static_cast<double>(k);
  return base + (static_cast<double>(i) < rest ? 1.0 : 0.0);
}

template <class Cohort>
void eraseDated(std::vector<Cohort>& list, int& count, int date, RemovedRelease& removed, bool& touched) {
  // Sums the individuals of the matching cohorts before erasing them; when nothing matched, the
  // early return leaves count and touched as they were.
  const std::size_t before = list.size();
  for (const Cohort& c : list)
    if (c.Release_Date == date) removed.individuals += c.Number;
  std::erase_if(list, [date](const Cohort& c) { return c.Release_Date == date; });
  if (list.size() == before) return;
  removed.cohorts += before - list.size();
  count = countOf(list);
  touched = true;
}

}  // namespace

const ReleaseStageRow& stageRow(ReleaseStage stage) {
  for (const ReleaseStageRow& row : kReleaseStages)
    if (row.stage == stage) return row;
  // A stage missing from the table falls back to the first row rather than failing.
  return kReleaseStages[0];
}

const ReleaseStageRow* stageByKey(std::string_view key) {
  for (const ReleaseStageRow& row : kReleaseStages)
    if (row.key == key) return &row;
  return nullptr;
}

std::string seedProblem(long long seed) {
  if (seed >= kSeedMin && seed <= kSeedMax) return {};
  return "the seed must be a whole number from " + std::to_string(kSeedMin) + " to " +
         std::to_string(kSeedMax) + " (it is " + std::to_string(seed) + ")";
}

std::string probabilityProblem(double probability) {
  if (probability >= 0.0 && probability <= 1.0) return {};
  return "the probability must lie between 0 and 1 (it is " + formatReal(probability) + ")";
}

std::string releaseProblem(const Release& r) {
  auto notBelowZero = [](double v, const char* what) -> std::string {
    // isfinite rejects infinities as well; NaN already fails v >= 0.
    if (std::isfinite(v) && v >= 0) return {};
    return std::string(what) + " must be 0 or more (it is " + formatReal(v) + ")";
  };
  // The checks run in this order and only the first problem is returned, so the user sees one
  // message at a time.
  for (const std::string& problem :
       {notBelowZero(r.numberPerHouse, "the number per house"), notBelowZero(r.age, "the age"),
        notBelowZero(r.weight, "the weight"), notBelowZero(r.lipidReserve, "the lipid reserve"),
        notBelowZero(r.when.firstDate, "the release date")})
    if (!problem.empty()) return problem;
  if (r.when.times < 1)
    return "the number of releases must be 1 or more (it is " + std::to_string(r.when.times) + ")";
  if (r.when.times > kMaxReleaseTimes)
    return "a series has at most " + std::to_string(kMaxReleaseTimes) + " releases (it has " + std::to_string(r.when.times) + ")";
  if (r.genotype < 0) return "the genotype must be 0 or more (it is " + std::to_string(r.genotype) + ")";
  if (r.wolbachia < 0) return "the Wolbachia code must be 0 or more (it is " + std::to_string(r.wolbachia) + ")";
  // The interval only matters for a series; a single release may carry any interval.
  if (r.when.times > 1) {
    if (r.when.interval < 1)
      return "the interval between releases must be 1 day or more (it is " +
             std::to_string(r.when.interval) + ")";
    // Computed in long long so a long series cannot overflow int here; releaseDates relies on this
    // bound when it adds k * interval in int. Example: day 10, 3 releases every 7 days gives 10 +
    // 2 * 7 = 24.
    const long long last =
        static_cast<long long>(r.when.firstDate) + static_cast<long long>(r.when.times - 1) * r.when.interval;
    if (last > INT_MAX)
      return "the last release would fall on day " + std::to_string(last) + ", past the last day " +
             std::to_string(INT_MAX);
  }
  // Probability and seed are only checked for the Random pattern, the only one that seeds the
  // generator.
  if (r.where.kind == HousePattern::Kind::Random) {
    if (std::string p = probabilityProblem(r.where.probability); !p.empty()) return p;
    if (std::string p = seedProblem(r.seed); !p.empty()) return p;
  }
  return {};
}

std::string releaseLengthProblem(const ReleaseSeries& series, int numberOfDays) {
  // A times below 1 is treated as a single release, so last is firstDate; a series ending exactly
  // on numberOfDays is accepted.
  const long long last = static_cast<long long>(series.firstDate) +
                         static_cast<long long>(std::max(series.times, 1) - 1) * series.interval;
  if (last <= numberOfDays) return {};
  return "the " + std::string(series.times > 1 ? "last " : "") + "release would fall on day " + std::to_string(last) +
         ", after the run's last day " + std::to_string(numberOfDays) + " (NUMBER_OF_DAYS)";
}

std::string seriesText(const ReleaseSeries& s) {
  if (s.times <= 1) return "on day " + std::to_string(s.firstDate);
  // The last day is computed in long long, like releaseProblem's bound: 3 releases every 2 days
  // from day 4 reads "3 releases, every 2 days from day 4 to day 8".
  return std::to_string(s.times) + " releases, every " + (s.interval == 1 ? std::string("day") : std::to_string(s.interval) + " days") +
         " from day " + std::to_string(s.firstDate) + " to day " +
         std::to_string(static_cast<long long>(s.firstDate) + static_cast<long long>(s.times - 1) * s.interval);
}

std::vector<int> releaseDates(const ReleaseSeries& series) {
  std::vector<int> dates;
  // One date per release, firstDate + k * interval for k from 0; a times of 0 or less gives an
  // empty list.
  for (int k = 0; k < series.times; ++k) dates.push_back(series.firstDate + k * series.interval);
  return dates;
}

std::vector<std::size_t> releaseHouses(const std::vector<Building>& houses, const GridSize& grid,
                                       const Release& r, std::size_t* listedOutside) {
  // A fresh generator (64 KiB of table, so not on the stack) for each
  // release: the seed alone decides the houses.
  auto rng = std::make_unique<UniformGenerator>();
  // Other patterns use the generator as constructed, unseeded.
  if (r.where.kind == HousePattern::Kind::Random) rng->seed(r.seed);
  return selectHouses(houses.size(), grid, r.where, *rng, listedOutside);
}

ReleaseReport release(std::vector<Building>& houses, const GridSize& grid, const Release& r,
                      BulkUndo* record) {
  if (std::string problem = releaseProblem(r); !problem.empty()) throw std::invalid_argument(problem);
  ReleaseReport report;
  report.dates = releaseDates(r.when);
  // Houses come back in house order; selectHouses writes listedOutside straight into the report.
  const std::vector<std::size_t> chosen = releaseHouses(houses, grid, r, &report.listedOutside);
  report.housesSelected = chosen.size();
  const ReleaseStageRow& row = stageRow(r.stage);

  BulkUndo undoRecord;
  // rec is null when the caller wants no undo, so appendSeries skips its notes; the local record
  // is still filled in and then discarded.
  BulkUndo* rec = record ? &undoRecord : nullptr;
  undoRecord.kind = BulkUndo::Kind::Appended;
  undoRecord.list = r.stage == ReleaseStage::FemaleAdults ? BulkUndo::List::FemaleAdultCohorts
                    : r.stage == ReleaseStage::MaleAdults ? BulkUndo::List::MaleAdultCohorts
                    : r.stage == ReleaseStage::Larvae     ? BulkUndo::List::LarvalCohorts
                                                          : BulkUndo::List::PupalCohorts;
  // Adults add one note per house, so this reservation fits exactly; immature stages add one per
  // container and reserve nothing.
  if (rec && !row.immature && r.numberPerHouse > 0) undoRecord.grown.reserve(chosen.size());

  const double n = r.numberPerHouse;
  for (std::size_t h : chosen) {
    Building& b = houses[h];
    const auto house = static_cast<std::uint32_t>(h);
    // Counted before the zero-number check, so a release of 0 still reports the selected immature
    // houses that lack containers.
    if (row.immature && b.Containers.empty()) {
      ++report.housesWithoutContainer;
      continue;
    }
    if (n <= 0) continue;
    switch (r.stage) {
      case ReleaseStage::FemaleAdults:
        appendSeries(b, &Building::Female_Adult_Cohorts, &Building::Number_of_Female_Adult_Cohorts, r, n,
                     report.dates, house, -1, rec);
        report.cohortsAdded += report.dates.size();
        break;
      case ReleaseStage::MaleAdults:
        appendSeries(b, &Building::Male_Adult_Cohorts, &Building::Number_of_Male_Adult_Cohorts, r, n,
                     report.dates, house, -1, rec);
        report.cohortsAdded += report.dates.size();
        break;
      case ReleaseStage::Larvae:
      case ReleaseStage::Pupae:
        for (std::size_t c = 0; c < b.Containers.size(); ++c) {
          // The shares over a house's containers add up to n, so the individual count below can
          // take n per date whatever the split.
          const double share = shareOf(n, b.Containers.size(), c);
          if (share <= 0) continue;
          Receptacle& container = b.Containers[c];
          const auto at = static_cast<std::int32_t>(c);
          if (r.stage == ReleaseStage::Larvae)
            appendSeries(container, &Receptacle::Initial_Larval_Cohorts,
                         &Receptacle::Number_of_Initial_Larval_Cohorts, r, share, report.dates, house, at, rec);
          else
            appendSeries(container, &Receptacle::Initial_Pupal_Cohorts,
                         &Receptacle::Number_of_Initial_Pupal_Cohorts, r, share, report.dates, house, at, rec);
          report.cohortsAdded += report.dates.size();
        }
        break;
    }
    // Counts n per date for every house that got this far, for all four stages.
    report.individuals += n * static_cast<double>(report.dates.size());
  }
  // Handing over only at the end leaves a caller's record untouched unless the whole loop
  // completed.
  if (record) *record = std::move(undoRecord);
  return report;
}

RemovedRelease removeRelease(std::vector<Building>& houses, ReleaseStage stage, int date, BulkUndo* record) {
  RemovedRelease removed;
  // The record starts from keepHouses with no houses; each house holding a matching cohort is
  // added below, before anything is erased from it.
  if (record) *record = keepHouses(houses, {});
  for (std::size_t i = 0; i < houses.size(); ++i) {
    Building& b = houses[i];
    bool touched = false;
    if (record) {
      // Checking for a match first keeps houses that will not change out of the record.
      const auto dated = [date](const auto& list) {
        return std::any_of(list.begin(), list.end(), [date](const auto& c) { return c.Release_Date == date; });
      };
      bool hit = false;
      switch (stage) {
        case ReleaseStage::FemaleAdults: hit = dated(b.Female_Adult_Cohorts); break;
        case ReleaseStage::MaleAdults: hit = dated(b.Male_Adult_Cohorts); break;
        case ReleaseStage::Larvae:
        case ReleaseStage::Pupae:
          for (const Receptacle& r : b.Containers)
            hit = hit || (stage == ReleaseStage::Larvae ? dated(r.Initial_Larval_Cohorts) : dated(r.Initial_Pupal_Cohorts));
          break;
      }
      if (hit) record->kept.emplace_back(i, b);
    }
    switch (stage) {
      case ReleaseStage::FemaleAdults:
        eraseDated(b.Female_Adult_Cohorts, b.Number_of_Female_Adult_Cohorts, date, removed, touched);
        break;
      case ReleaseStage::MaleAdults:
        eraseDated(b.Male_Adult_Cohorts, b.Number_of_Male_Adult_Cohorts, date, removed, touched);
        break;
      case ReleaseStage::Larvae:
        for (Receptacle& r : b.Containers)
          eraseDated(r.Initial_Larval_Cohorts, r.Number_of_Initial_Larval_Cohorts, date, removed, touched);
        break;
      case ReleaseStage::Pupae:
        for (Receptacle& r : b.Containers)
          eraseDated(r.Initial_Pupal_Cohorts, r.Number_of_Initial_Pupal_Cohorts, date, removed, touched);
        break;
    }
    // touched adds 1 for each house where any cohort was erased.
    removed.houses += touched;
  }
  return removed;
}

}  // namespace pellumar
