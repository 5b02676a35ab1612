/*
 * Tests the bulk release of mosquitoes into a town's houses, and the town measures. A release
 * picks houses as ovitrap placement does and appends cohorts of one stage on each date of a
 * series. Larvae and pupae go only into containers, with their number split among them. A faulty
 * release throws and leaves the houses alone, and an optional BulkUndo record lets undo and redo
 * restore them. removeRelease takes back every cohort of a stage and date, and the measure tests
 * cover per-house figures, town-wide ranges and the check that a grid holds the town.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>

#include "house/release.h"
#include "house/town_measures.h"
#include "house_fixtures.h"

namespace pellumar {
namespace {

// A 3 x 4 town: house h has h % 3 containers, so every third house has none.
HouseSetup mixedTown() {
  // Houses 0, 3, 6 and 9 get no containers, so 8 of the 12 can take larvae or pupae. Each
  // Number_of_ count is kept equal to its vector's size, which the tests later check release
  // preserves.
  HouseSetup t;
  t.grid = GridSize{12, 3, 4};
  t.houses.resize(12);
  for (std::size_t h = 0; h < 12; ++h) {
    Building& b = t.houses[h];
    b.Containers.resize(h % 3);
    b.Number_of_Containers = static_cast<int>(h % 3);
    // House 4 has one container (4 % 3 = 1), which holds the pre-existing larval cohort; these
    // default cohorts carry release date 0, so date filters skip them.
    if (h == 4) {  // something there before, which a release leaves alone
      b.Male_Adult_Cohorts.resize(1);
      b.Number_of_Male_Adult_Cohorts = 1;
      b.Containers[0].Initial_Larval_Cohorts.resize(1);
      b.Containers[0].Number_of_Initial_Larval_Cohorts = 1;
    }
  }
  return t;
}

// Cohorts of the stage in a house (adults) or in all its containers.
template <class F>
void forEachReleased(const Building& b, ReleaseStage stage, F f) {
  // Larvae and pupae are gathered from every container of the house, adults from the house itself,
  // matching where release puts each stage.
  switch (stage) {
    case ReleaseStage::FemaleAdults:
      for (const auto& c : b.Female_Adult_Cohorts) f(c.Number, c.Release_Date, c.Genotype, c.Wolbachia, c.Age, c.Average_Weight);
      break;
    case ReleaseStage::MaleAdults:
      for (const auto& c : b.Male_Adult_Cohorts) f(c.Number, c.Release_Date, c.Genotype, c.Wolbachia, c.Age, c.Average_Weight);
      break;
    case ReleaseStage::Larvae:
      for (const auto& r : b.Containers)
        for (const auto& c : r.Initial_Larval_Cohorts) f(c.Number, c.Release_Date, c.Genotype, c.Wolbachia, c.Age, c.Average_Weight);
      break;
    case ReleaseStage::Pupae:
      for (const auto& r : b.Containers)
        for (const auto& c : r.Initial_Pupal_Cohorts) f(c.Number, c.Release_Date, c.Genotype, c.Wolbachia, c.Age, c.Average_Weight);
      break;
  }
}

// Individuals of the stage released on date into house b.
double releasedInto(const Building& b, ReleaseStage stage, int date) {
  // Cohorts of other dates, including those made by mixedTown, are left out; every counted cohort
  // must carry the genotype, Wolbachia, age and weight that PatternsTimesStages sets.
  double n = 0;
  forEachReleased(b, stage, [&](double number, int d, int genotype, int wolbachia, int age, double weight) {
    if (d != date) return;
    EXPECT_EQ(genotype, 3);
    EXPECT_EQ(wolbachia, 2);
    EXPECT_EQ(age, 1);
    EXPECT_EQ(weight, 0.75);
    n += number;
  });
  return n;
}

TEST(Release, PatternsTimesStages) {
  struct Where {
    const char* name;
    HousePattern pattern;
  };
  // House 4 is listed twice and 40 lies beyond the 12 houses, so the report must count exactly one
  // listed house outside the town.
  HousePattern listed{HousePattern::Kind::Listed};
  listed.houses = {11, 0, 4, 4, 40};
  const Where patterns[] = {
      {"everywhere", {HousePattern::Kind::Everywhere}},
      {"random", {HousePattern::Kind::Random, 0.5}},
      {"region", {HousePattern::Kind::Region, 0, 1, 2, 1, 3}},
      {"listed", listed},
  };
  const HouseSetup start = mixedTown();
  for (const Where& w : patterns) {
    for (const ReleaseStageRow& stage : kReleaseStages) {
      SCOPED_TRACE(std::string(w.name) + ", " + std::string(stage.key));
      Release r;
      r.stage = stage.stage;
      r.numberPerHouse = 6;
      r.genotype = 3;
      r.wolbachia = 2;
      r.age = 1;
      r.weight = 0.75;
      r.where = w.pattern;
      r.seed = 17;
      // First date 20, an interval of 5 days and 2 releases give days 20 and 25.
      r.when = ReleaseSeries{20, 5, 2};

      // The houses are the ones ovitrap placement picks from a generator
      // seeded alike.
      auto rng = std::make_unique<UniformGenerator>();
      // A separate generator seeded with the release's own seed 17 reproduces the houses release
      // must choose, which makes the random pattern checkable.
      rng->seed(17);
      const std::vector<std::size_t> expected = selectHouses(12, start.grid, w.pattern, *rng);
      EXPECT_EQ(releaseHouses(start.houses, start.grid, r), expected);

      HouseSetup town = start;
      ReleaseReport report = release(town.houses, town.grid, r);
      EXPECT_EQ(report.housesSelected, expected.size());
      EXPECT_EQ(report.dates, (std::vector<int>{20, 25}));
      std::size_t skipped = 0, reached = 0;
      for (std::size_t h = 0; h < 12; ++h) {
        const bool selected = std::find(expected.begin(), expected.end(), h) != expected.end();
        // Larvae and pupae need a container, so a selected house with h % 3 == 0 is skipped and
        // counted, never reached.
        const bool goes = selected && (!stage.immature || h % 3 != 0);
        skipped += selected && !goes;
        reached += goes;
        // Each reached house gets 6 on each date, split among its containers for immature stages;
        // releasedInto sums them back.
        for (int date : {20, 25}) EXPECT_EQ(releasedInto(town.houses[h], stage.stage, date), goes ? 6 : 0) << h;
      }
      EXPECT_EQ(report.housesWithoutContainer, skipped);
      // 6 per house times 2 dates gives 12 individuals for each reached house.
      EXPECT_EQ(report.individuals, 12.0 * static_cast<double>(reached));
      EXPECT_EQ(report.listedOutside, w.pattern.kind == HousePattern::Kind::Listed ? 1u : 0u);
      // What was there stays first.
      EXPECT_TRUE(town.houses[4].Male_Adult_Cohorts[0] == Male_Adult_Cohort());
      EXPECT_TRUE(town.houses[4].Containers[0].Initial_Larval_Cohorts[0] == Larvae_Cohort());
    }
  }
}

TEST(Release, ImmatureNumbersAreSplitOverContainersAndTakeTheirSex) {
  std::vector<Building> houses(1);
  houses[0].Containers.resize(3);
  houses[0].Number_of_Containers = 3;
  const GridSize grid{1, 1, 1};
  struct Case {
    double number;
    std::vector<double> shares;  // per container; none where 0
  };
  // Whole numbers are split with the remainder going to the first containers: 10 gives 4, 3, 3,
  // and 2 gives 1, 1, 0, where the zero share adds no cohort. 2.5 is not whole and is divided
  // evenly, 2.5 / 3 each.
  const Case cases[] = {{10, {4, 3, 3}}, {2, {1, 1, 0}}, {3, {1, 1, 1}}, {2.5, {2.5 / 3, 2.5 / 3, 2.5 / 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    std::vector<Building> town = houses;
    Release r;
    r.stage = ReleaseStage::Pupae;
    r.numberPerHouse = c.number;
    r.genotype = 4;
    r.lipidReserve = 0.3;
    ReleaseReport report = release(town, grid, r);
    std::size_t cohorts = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      const auto& pupae = town[0].Containers[k].Initial_Pupal_Cohorts;
      // Every container's count must match its vector, including the containers left empty.
      EXPECT_EQ(town[0].Containers[k].Number_of_Initial_Pupal_Cohorts, static_cast<int>(pupae.size()));
      if (c.shares[k] == 0) {
        EXPECT_TRUE(pupae.empty()) << k;
        continue;
      }
      ASSERT_EQ(pupae.size(), 1u) << k;
      EXPECT_DOUBLE_EQ(pupae[0].Number, c.shares[k]);
      EXPECT_FALSE(pupae[0].Sex);  // even genotype
      EXPECT_EQ(pupae[0].Average_Lipid_Reserve, 0.3);
      ++cohorts;
    }
    // cohortsAdded counts only cohorts actually created, so the case of 2 reports 2, not 3.
    EXPECT_EQ(report.cohortsAdded, cohorts);
  }

  // Larvae of an odd genotype get the flag set; females start nulliparous.
  Release larvae;
  larvae.stage = ReleaseStage::Larvae;
  larvae.numberPerHouse = 3;
  larvae.genotype = 1;
  release(houses, grid, larvae);
  // 3 larvae over 3 containers put 1 in each, so container 2 holds a cohort; genotype 1 is odd and
  // sets Sex.
  EXPECT_TRUE(houses[0].Containers[2].Initial_Larval_Cohorts.at(0).Sex);
  Release females;
  females.stage = ReleaseStage::FemaleAdults;
  females.numberPerHouse = 5;
  release(houses, grid, females);
  EXPECT_TRUE(houses[0].Female_Adult_Cohorts.at(0).Nulliparous);
  EXPECT_FALSE(houses[0].Female_Adult_Cohorts.at(0).Mature);
}

TEST(Release, NothingIsAddedForNoIndividuals) {
  HouseSetup town = mixedTown();
  const HouseSetup start = town;
  Release r;
  // Stage and pattern keep their defaults, which select all 12 houses; a zero number still adds no
  // cohort, changes no house and records nothing grown.
  r.numberPerHouse = 0;
  BulkUndo record;
  ReleaseReport report = release(town.houses, town.grid, r, &record);
  EXPECT_EQ(report.housesSelected, 12u);
  EXPECT_EQ(report.cohortsAdded, 0u);
  EXPECT_TRUE(town.houses == start.houses);
  EXPECT_TRUE(record.grown.empty());
}

TEST(Release, ProblemsAreNamedAndChangeNothing) {
  struct Case {
    const char* name;
    void (*spoil)(Release&);
    const char* message;
  };
  // Each case spoils one field of an otherwise valid release, and the message is matched as a
  // fragment. The last-day case is 2147483000 + 1000 × (2 − 1) = 2147484000, beyond an int, and
  // the message still gives that day in full.
  const Case cases[] = {
      {"negative number", [](Release& r) { r.numberPerHouse = -1; }, "the number per house must be 0 or more (it is -1)"},
      {"number not a number", [](Release& r) { r.numberPerHouse = std::nan(""); }, "the number per house must be 0 or more"},
      {"negative age", [](Release& r) { r.age = -2; }, "the age must be 0 or more (it is -2)"},
      {"negative weight", [](Release& r) { r.weight = -0.5; }, "the weight must be 0 or more (it is -0.5)"},
      {"negative date", [](Release& r) { r.when.firstDate = -4; }, "the release date must be 0 or more (it is -4)"},
      {"no releases", [](Release& r) { r.when.times = 0; }, "the number of releases must be 1 or more (it is 0)"},
      {"no interval", [](Release& r) { r.when = {5, 0, 3}; }, "the interval between releases must be 1 day or more (it is 0)"},
      {"past the last day", [](Release& r) { r.when = {2147483000, 1000, 2}; }, "the last release would fall on day 2147484000"},
      {"probability above 1", [](Release& r) { r.where = {HousePattern::Kind::Random, 1.5}; }, "the probability must lie between 0 and 1 (it is 1.5)"},
      {"seed 0", [](Release& r) { r.where = {HousePattern::Kind::Random, 0.5}; r.seed = 0; }, "the seed must be a whole number from 1 to 2147483646 (it is 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Release r;
    r.numberPerHouse = 5;
    c.spoil(r);
    EXPECT_NE(releaseProblem(r).find(c.message), std::string::npos) << releaseProblem(r);
    HouseSetup town = mixedTown();
    // A release that releaseProblem faults also throws std::invalid_argument without touching a
    // house, as the comparison with a fresh mixedTown shows.
    EXPECT_THROW(release(town.houses, town.grid, r), std::invalid_argument);
    EXPECT_TRUE(town.houses == mixedTown().houses);
  }
  // A seed out of range for the window's box is not a problem elsewhere.
  Release fine;
  // Seed 0 is faulted only together with the Random pattern, as in the seed 0 case above; under
  // the default pattern it raises nothing.
  fine.seed = 0;
  EXPECT_EQ(releaseProblem(fine), "");
  // seedProblem accepts 2147483646 and rejects 2147483647, one past it.
  EXPECT_EQ(seedProblem(2147483646), "");
  EXPECT_NE(seedProblem(2147483647), "");
}

TEST(Release, UndoTakesBackEachStageExactly) {
  const HouseSetup start = mixedTown();
  for (const ReleaseStageRow& stage : kReleaseStages) {
    SCOPED_TRACE(stage.key);
    HouseSetup town = start;
    Release r;
    r.stage = stage.stage;
    r.numberPerHouse = 7;
    // Days 3, 5 and 7.
    r.when = {3, 2, 3};
    BulkUndo record;
    release(town.houses, town.grid, r, &record);
    const HouseSetup released = town;
    EXPECT_FALSE(town.houses == start.houses);
    // undo must return to the town before the release and redo to the released town, each
    // reporting success as a bool.
    ASSERT_TRUE(undo(town, record));
    EXPECT_TRUE(town.houses == start.houses);
    ASSERT_TRUE(redo(town, record));
    EXPECT_TRUE(town.houses == released.houses);
    // Removing it again keeps the houses it changes, and only those.
    BulkUndo removal;
    // Removing day 3 takes out only the first of the three dated cohorts, so undoing that removal
    // must bring back the released town exactly.
    removeRelease(town.houses, stage.stage, 3, &removal);
    EXPECT_FALSE(town.houses == released.houses);
    EXPECT_LE(removal.kept.size(), start.houses.size());
    ASSERT_TRUE(undo(town, removal));
    EXPECT_TRUE(town.houses == released.houses);
  }
}

TEST(Release, RemovingAReleaseTakesEveryCohortOfThatStageAndDate) {
  HouseSetup town = mixedTown();
  Release males;
  // With the default stage and pattern the males go into all 12 houses.
  males.numberPerHouse = 4;
  males.when = {10, 7, 2};  // days 10 and 17
  release(town.houses, town.grid, males);
  Release larvae;
  larvae.stage = ReleaseStage::Larvae;
  larvae.numberPerHouse = 4;
  larvae.when = {10, 1, 1};
  release(town.houses, town.grid, larvae);
  HouseSetup afterLarvae = town;

  RemovedRelease gone = removeRelease(town.houses, ReleaseStage::MaleAdults, 10);
  // One day-10 cohort in each of the 12 houses, 4 individuals each, gives 48.
  EXPECT_EQ(gone.cohorts, 12u);
  EXPECT_EQ(gone.houses, 12u);
  EXPECT_EQ(gone.individuals, 48);
  for (const Building& b : town.houses) {
    ASSERT_FALSE(b.Male_Adult_Cohorts.empty());
    EXPECT_EQ(b.Male_Adult_Cohorts.back().Release_Date, 17);
    EXPECT_EQ(b.Number_of_Male_Adult_Cohorts, static_cast<int>(b.Male_Adult_Cohorts.size()));
  }
  EXPECT_EQ(town.houses[4].Male_Adult_Cohorts.size(), 2u);  // its own cohort of day 0 stays
  // The larvae of day 10 are another stage: untouched.
  EXPECT_TRUE(town.houses[1].Containers == afterLarvae.houses[1].Containers);

  gone = removeRelease(town.houses, ReleaseStage::Larvae, 10);
  EXPECT_EQ(gone.houses, 8u);  // the houses with containers
  // 8 houses times 4 larvae gives 32.
  EXPECT_EQ(gone.individuals, 32);
  // Only house 4's pre-existing day-0 larval cohort stays in its single container.
  EXPECT_EQ(town.houses[4].Containers[0].Initial_Larval_Cohorts.size(), 1u);
  // No pupae were released, so removing them finds nothing and is no error.
  EXPECT_EQ(removeRelease(town.houses, ReleaseStage::Pupae, 10).cohorts, 0u);
}

TEST(TownMeasures, FiguresOfAHouseAndTheirRange) {
  HouseSetup s = test::sampleTown();
  // These figures hold for the houses test::sampleTown builds.
  HouseFigures f = figuresOf(s.houses[0]);
  EXPECT_EQ(f.containers, 2);
  EXPECT_EQ(f.ovitraps, 1);
  EXPECT_EQ(f.eggCohorts, 2);
  EXPECT_EQ(f.eggs, 115);
  EXPECT_EQ(f.larvalCohorts, 1);
  EXPECT_EQ(f.larvae, 20);
  EXPECT_EQ(f.pupae, 8);
  EXPECT_EQ(f.femaleCohorts, 1);
  EXPECT_EQ(f.females, 12);
  EXPECT_EQ(f.maleCohorts, 2);
  EXPECT_EQ(f.males, 12);
  EXPECT_EQ(f.firstRelease, 2);  // the earliest after day 0: a male cohort
  // A house with no release after day 0 gets NaN, not 0.
  EXPECT_TRUE(std::isnan(figuresOf(s.houses[1]).firstRelease));

  TownValues eggs = measureTown(s.houses, TownMeasure::Eggs);
  EXPECT_EQ(eggs.values, (std::vector<float>{115, 0, 0}));
  EXPECT_EQ(eggs.low, 0);
  EXPECT_EQ(eggs.high, 115);
  EXPECT_FALSE(eggs.anyMissing);
  TownValues dates = measureTown(s.houses, TownMeasure::ReleaseDate);
  // A house without a release date marks the measure as missing somewhere; low and high are taken
  // over the dates present only.
  EXPECT_TRUE(dates.anyMissing);
  EXPECT_EQ(dates.low, 2);
  EXPECT_EQ(dates.high, 2);
  // A town of one empty house gives no value at all.
  EXPECT_FALSE(measureTown({Building()}, TownMeasure::ReleaseDate).anyValue);

  // measureByKey returns the address of the row inside kMeasures itself, and nullptr for an
  // unknown key.
  for (const MeasureRow& row : kMeasures) EXPECT_EQ(measureByKey(row.key), &row);
  EXPECT_EQ(measureByKey("bees"), nullptr);
}

TEST(TownMeasures, AGridThatDoesNotHoldTheTownIsNamed) {
  // The grid's house count, its two sides multiplied, and the number of houses in the list must
  // all agree; an empty town with a 0 × 4 grid passes.
  EXPECT_EQ(townGridProblem(GridSize{12, 3, 4}, 12), "");
  EXPECT_EQ(townGridProblem(GridSize{0, 0, 4}, 0), "");
  EXPECT_EQ(townGridProblem(GridSize{30, 5, 7}, 30),
            "The town has 30 houses but its grid is 5 x 7 = 35: the map cannot place them. "
            "Set the grid to the town's size first.");
  EXPECT_NE(townGridProblem(GridSize{12, 3, 4}, 11), "");  // the list lost a house
  EXPECT_NE(townGridProblem(GridSize{13, 3, 4}, 12), "");  // the header says otherwise
}

}  // namespace
}  // namespace pellumar
