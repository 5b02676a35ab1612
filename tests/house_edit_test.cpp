/*
 * Tests the editing functions for a town of houses: resizing the grid, adding, updating and
 * removing records at a place, adding a container to every house, placing ovitraps by pattern,
 * selecting houses, and bulk undo and redo. Most tests copy the fixture's sample town or build
 * empty houses, run one edit, and compare the houses with what the edit should leave. After the
 * edits, expectCountsMatch checks that each count field still equals the length of its list.
 * Random placement is checked against a copy of the seeded generator. Undo tests pass a BulkUndo
 * as the last argument, then alternate undo and redo on it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include "house/house_edit.h"
#include "house/house_setup_file.h"
#include "house_fixtures.h"
#include "house/house_setup_layout.h"

namespace pellumar {
namespace {

// Every count field equals the length of its list.
void expectCountsMatch(const std::vector<Building>& houses) {
  for (std::size_t h = 0; h < houses.size(); ++h) {
    // SCOPED_TRACE tags every failure below with the house index, so a mismatch can be traced to
    // its house.
    SCOPED_TRACE("house " + std::to_string(h));
    const Building& b = houses[h];
    // Count fields are int while sizes are size_t, hence the casts; a mismatch means an edit
    // changed a list without its count.
    EXPECT_EQ(b.Number_of_Containers, static_cast<int>(b.Containers.size()));
    EXPECT_EQ(b.Number_of_Female_Adult_Cohorts, static_cast<int>(b.Female_Adult_Cohorts.size()));
    EXPECT_EQ(b.Number_of_Male_Adult_Cohorts, static_cast<int>(b.Male_Adult_Cohorts.size()));
    // Container-level counts are checked for every receptacle, not only for the house-level lists.
    for (const Receptacle& r : b.Containers) {
      EXPECT_EQ(r.Number_of_Initial_Egg_Cohorts, static_cast<int>(r.Initial_Egg_Cohorts.size()));
      EXPECT_EQ(r.Number_of_Initial_Larval_Cohorts, static_cast<int>(r.Initial_Larval_Cohorts.size()));
      EXPECT_EQ(r.Number_of_Initial_Pupal_Cohorts, static_cast<int>(r.Initial_Pupal_Cohorts.size()));
    }
  }
}

// Builds a default container that differs from others only by its height, so tests can see which
// container ended up where.
Receptacle marked(double height) {
  Receptacle r;
  r.Height = height;
  return r;
}

// Resizing keeps houses by their index unless told to erase, and rejects impossible sizes without
// touching the grid.
TEST(HouseEdit, ResizeErasesAllOrKeepsHousesByNumber) {
  const HouseSetup sample = test::sampleTown();  // 3 houses, the first two with contents
  struct Case {
    const char* name;
    int rows, columns;
    ResizeMode mode;
    // How many leading houses must still equal the sample's houses; every house after them must
    // equal a default Building.
    std::size_t keptWithContents;
  };
  // Examples: "grow, keep" gives 2×3 = 6 houses, the 3 sample ones then 3 empty; "shrink, keep"
  // gives 1×1 = 1 house, house 0; "same size, keep" gives 3×1 = 3, so all are kept although the
  // shape changes.
  const Case cases[] = {
      {"grow, keep", 2, 3, ResizeMode::KeepByIndex, 3},
      {"shrink, keep", 1, 1, ResizeMode::KeepByIndex, 1},
      {"same size, keep", 3, 1, ResizeMode::KeepByIndex, 3},
      {"grow, erase", 2, 3, ResizeMode::EraseAll, 0},
      {"to nothing", 0, 4, ResizeMode::KeepByIndex, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from its own copy, so one case's resize cannot leak into the next.
    std::vector<Building> houses = sample.houses;
    GridSize grid = sample.grid;
    resizeGrid(houses, grid, c.rows, c.columns, c.mode);
    // GridSize holds the house count, the rows and the columns, in that order; the count is always
    // rows × columns.
    EXPECT_EQ(grid, (GridSize{c.rows * c.columns, c.rows, c.columns}));
    ASSERT_EQ(houses.size(), static_cast<std::size_t>(c.rows * c.columns));
    for (std::size_t h = 0; h < houses.size(); ++h) {
      // Erased houses and houses added by growing must both be default-constructed.
      const Building& expected = h < c.keptWithContents ? sample.houses[h] : Building();
      EXPECT_TRUE(houses[h] == expected) << h;
    }
  }
  std::vector<Building> houses;
  GridSize grid;
  // A negative row count, and 100000 × 100000 = 10^10 houses, which does not fit in an int, must
  // both throw invalid_argument.
  EXPECT_THROW(resizeGrid(houses, grid, -1, 3, ResizeMode::EraseAll), std::invalid_argument);
  EXPECT_THROW(resizeGrid(houses, grid, 100000, 100000, ResizeMode::EraseAll), std::invalid_argument);
  // After both throws the grid is still default, so a rejected resize changes nothing.
  EXPECT_EQ(grid, GridSize());
}

// houseNamed clamps numbers below 0 to house 0 but gives nullopt past the last house or for an
// empty list.
TEST(HouseEdit, TheHouseABoxNamesAndContainersForAll) {
  std::vector<Building> houses(3);
  EXPECT_EQ(houseNamed(houses, 2), 2u);
  EXPECT_EQ(houseNamed(houses, -3), 0u);  // below 0 means house 0
  EXPECT_EQ(houseNamed(houses, 3), std::nullopt);  // past the last house: none
  EXPECT_EQ(houseNamed(houses, 999), std::nullopt);
  EXPECT_EQ(houseNamed({}, 0), std::nullopt);
  // A place holding only a house index names that house, so a container is added to house 2.
  ASSERT_TRUE(addRecord(houses, {2}, marked(1)));
  // addContainerToAll appends after existing containers: house 2 ends with heights 1 then 4, and
  // house 1, which had none, holds only the new one.
  addContainerToAll(houses, marked(4));
  ASSERT_EQ(houses[2].Containers.size(), 2u);
  EXPECT_EQ(houses[2].Containers[0].Height, 1);
  EXPECT_EQ(houses[2].Containers[1].Height, 4);
  ASSERT_EQ(houses[1].Containers.size(), 1u);
  expectCountsMatch(houses);

  // A negative count read from a file is mended by the next addition.
  houses[1].Number_of_Containers = -2;
  // With the list cleared, the count of 1 after one addition shows the count is taken from the
  // list's length; adding to -2 would give -1.
  houses[1].Containers.clear();
  addRecord(houses, {1}, marked(5));
  EXPECT_EQ(houses[1].Number_of_Containers, 1);
}

// Every kind of record is edited alike, from the house layout: add, update
// what the page edits, remove; a place that does not exist changes nothing.
template <class Record>
class RecordEdits : public ::testing::Test {};
using RecordKinds =
    ::testing::Types<Receptacle, Eggs_Cohort, Larvae_Cohort, Pupae_Cohort, Female_Adult_Cohort, Male_Adult_Cohort>;
// Runs AddUpdateAndRemove once for each of the six record kinds.
TYPED_TEST_SUITE(RecordEdits, RecordKinds);

// Adds, updates and removes one record of each kind at house 0, container 0, then tries the same
// at places that hold nothing.
TYPED_TEST(RecordEdits, AddUpdateAndRemove) {
  using Record = TypeParam;
  std::vector<Building> houses = test::sampleTown().houses;  // house 0, container 0: lists of every kind
  const ListPlace at{0, 0};
  // The reference is to the vector, not to an element, so it stays valid while records are added
  // and removed.
  std::vector<Record>& list = *recordsAt<Record>(houses, at);
  const std::size_t before = list.size();
  ASSERT_GT(before, 0u);
  // A copy, not a reference, because removing index 0 moves later records into its slot.
  const Record first = list[0];

  // filledRecord gives every entry a value that depends on the seed, so seeds 1 and 2 differ in
  // every entry.
  const Record added = test::filledRecord<Record>(1);
  ASSERT_TRUE(addRecord(houses, at, added));
  ASSERT_EQ(list.size(), before + 1);
  EXPECT_TRUE(list.back() == added);

  const Record values = test::filledRecord<Record>(2);
  // Index before is the record just appended.
  ASSERT_TRUE(updateRecord(houses, at, before, values));
  // Entries with an empty box must keep the added record's value; every other entry must take the
  // new value, so an update writes only what the page edits.
  setup_layout::forEachEntry<Record>([&](const auto& e) {
    EXPECT_EQ(list.back().*e.member, (e.box.empty() ? added : values).*e.member) << e.key;
  });
  // Index before + 1 is past the end, so the update fails.
  EXPECT_FALSE(updateRecord(houses, at, before + 1, values));

  ASSERT_TRUE(removeRecord<Record>(houses, at, 0));
  ASSERT_EQ(list.size(), before);
  if (before > 1) {
    // Only checked with two or more records, since with one the list is now empty.
    EXPECT_FALSE(list[0] == first);  // the later ones moved down
  }
  // After the removal, index before is past the end.
  EXPECT_FALSE(removeRecord<Record>(houses, at, before));

  // House 1 has nothing, house 7 does not exist.
  EXPECT_EQ(recordsAt<Record>(houses, {7, 0}), nullptr);
  EXPECT_FALSE(addRecord(houses, {7, 0}, added));
  // House 1 holds no container and no adult cohort, so index 0 does not exist for any kind.
  EXPECT_FALSE(updateRecord(houses, {1, 0}, 0, values));
  EXPECT_FALSE(removeRecord<Record>(houses, {1, 0}, 0));
  expectCountsMatch(houses);
}

// Updating a container takes only what the page edits and keeps the type, release date and cohort
// lists.
TEST(HouseEdit, UpdatingAContainerKeepsWhatThePageDoesNotEdit) {
  std::vector<Building> houses = test::sampleTown().houses;
  const Receptacle bucket = houses[0].Containers[0];
  // ovitrapContainer's arguments are release date, height and surface, as the formatted lines in a
  // later test show; the release date 7 given here is not taken.
  Receptacle fields = ovitrapContainer(7, 30, 40);
  fields.Covered = true;
  ASSERT_TRUE(updateRecord(houses, {0}, 0, fields));
  const Receptacle& r = houses[0].Containers[0];
  EXPECT_EQ(r.Height, 30);
  // Filling method 2 comes from the ovitrap container, replacing the bucket's 1.
  EXPECT_EQ(r.Filling_Method, 2);
  EXPECT_TRUE(r.Covered);
  EXPECT_EQ(r.Container_Type, bucket.Container_Type);
  EXPECT_EQ(r.Release_Date, bucket.Release_Date);
  EXPECT_TRUE(r.Initial_Egg_Cohorts == bucket.Initial_Egg_Cohorts);
  EXPECT_TRUE(r.Initial_Larval_Cohorts == bucket.Initial_Larval_Cohorts);
}

// The sex flag of larvae and pupae follows the genotype, as on reading.
TEST(HouseEdit, ImmatureSexFollowsTheGenotype) {
  std::vector<Building> houses = test::sampleTown().houses;
  Larvae_Cohort even;
  even.Genotype = 2;
  even.Sex = true;
  // Genotype 2 is even, so the stored flag is false although the record asked for true.
  ASSERT_TRUE(addRecord(houses, {0, 0}, even));
  EXPECT_FALSE(houses[0].Containers[0].Initial_Larval_Cohorts.back().Sex);
  Pupae_Cohort odd;
  odd.Genotype = -3;
  odd.Sex = false;
  // Genotype -3 is odd, so the pupa's flag becomes true although false was given.
  ASSERT_TRUE(updateRecord(houses, {0, 0}, 0, odd));
  EXPECT_TRUE(houses[0].Containers[0].Initial_Pupal_Cohorts[0].Sex);
  EXPECT_TRUE(sexOfGenotype(3));
  EXPECT_FALSE(sexOfGenotype(0));
}

// An ovitrap container is formatted with its fixed values: type 101, zero sun exposure, filling
// method 2 and the rest listed below.
TEST(HouseEdit, OvitrapContainerIsWrittenWithItsFixedValues) {
  Building b;
  b.Containers = {ovitrapContainer(365, 15, 201.06)};
  b.Number_of_Containers = 1;
  std::string text = formatHouseSetup(GridSize{}, {b});
  // Reals appear with six decimals and integers and flags without, so each expected line includes
  // its newline to match the whole value.
  for (const char* line : {"CONTAINER_TYPE = 101\n", "RELEASE_DATE = 365\n", "HEIGHT = 15.000000\n",
                           "SURFACE = 201.060000\n", "COVERED = 0\n", "MONTHLY_TURNOVER = 0.100000\n",
                           "SUNEXPOSURE = 0.000000\n", "DAILY_FOOD_LOSS = 0.100000\n",
                           "DAILY_FOOD_GAIN = 1.723000\n", "COVER_REDUCTION = 0.000000\n",
                           "FILLING_METHOD = 2\n", "DRAW_DOWN = 0.000000\n", "WATERSHED_RATIO = 1.000000\n",
                           "INITIAL_WATER_LEVEL = 0.000000\n", "INITIAL_LARVAL_FOOD = 17.230000\n",
                           "NUMBER_OF_INITIAL_EGG_COHORTS = 0\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

// Which houses of a town got ovitraps, and how many each.
std::vector<std::size_t> trapsPerHouse(const std::vector<Building>& houses) {
  // Each house's entry is the number of its containers of type 101; the bool comparison adds 0 or
  // 1.
  std::vector<std::size_t> n;
  for (const Building& b : houses) {
    std::size_t k = 0;
    for (const Receptacle& r : b.Containers) k += r.Container_Type == 101;
    n.push_back(k);
  }
  return n;
}

// Each pattern must select exactly its houses, add perHouse traps to each, and report the total it
// added.
TEST(HouseEdit, OvitrapPatternsSelectTheirHouses) {
  using K = OvitrapPattern::Kind;
  using V = std::vector<std::size_t>;
  struct Case {
    const char* name;
    GridSize grid;
    OvitrapPattern pattern;
    int perHouse;
    V expected;
  };
  // A house's index is row × columns + column: in the 3×4 grid, row 1, columns 0 to 2 are houses
  // 4, 5 and 6, and the corner, row 2, column 3, is house 11.
  const Case cases[] = {
      {"everywhere", {6, 2, 3}, {K::Everywhere}, 5, V(6, 5)},
      {"random, probability 1", {6, 2, 3}, {K::Random, 1.0}, 2, V(6, 2)},
      {"random, probability 0", {6, 2, 3}, {K::Random, 0.0}, 2, V(6, 0)},
      {"region row 1, columns 0 to 2", {12, 3, 4}, {K::Region, 0, 1, 1, 0, 2}, 1,
       V{0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0}},
      {"region corner", {12, 3, 4}, {K::Region, 0, 2, 5, 3, 3}, 1, V{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"region upside down", {12, 3, 4}, {K::Region, 0, 2, 1, 0, 3}, 1, V(12, 0)},
      {"region on no columns", {12, 3, 0}, {K::Region, 0, 0, 5, 0, 5}, 1, V(12, 0)},
      {"no houses in the grid", {0, 3, 4}, {K::Everywhere}, 1, V(12, 0)},
      {"fewer houses in the grid than the list", {2, 1, 2}, {K::Everywhere}, 1, V{1, 1, 0, 0}},
      {"none per house", {6, 2, 3}, {K::Everywhere}, 0, V(6, 0)},
  };
  const Receptacle trap = ovitrapContainer(365, 15, 201.06);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The list is as long as the expected vector, which can differ from the grid's house count, as
    // in the last cases.
    std::vector<Building> houses(c.expected.size());
    auto rng = std::make_unique<UniformGenerator>();
    // Seed 3 makes the random cases repeatable; probabilities 1 and 0 must select all or none
    // whatever the draws.
    rng->seed(3);
    OvitrapPlacement placed = placeOvitraps(houses, c.grid, c.pattern, c.perHouse, trap, *rng);
    EXPECT_EQ(trapsPerHouse(houses), c.expected);
    std::size_t total = 0;
    for (std::size_t n : c.expected) total += n;
    // The reported total must equal the sum of traps over all houses.
    EXPECT_EQ(placed.ovitrapsAdded, total);
    expectCountsMatch(houses);
  }
}

// A random pattern draws once per house, in house order, and selects a house when its draw is
// below the probability.
TEST(HouseEdit, RandomOvitrapsTakeOneDrawPerHouseInOrder) {
  std::vector<Building> houses(50);
  GridSize grid{50, 5, 10};
  auto rng = std::make_unique<UniformGenerator>();
  rng->seed(11);
  // A copy of the seeded generator yields the same draws, so it predicts which houses the
  // placement selects.
  auto twin = std::make_unique<UniformGenerator>(*rng);
  OvitrapPattern pattern{OvitrapPattern::Kind::Random, 0.3};
  OvitrapPlacement placed = placeOvitraps(houses, grid, pattern, 2, ovitrapContainer(1, 2, 3), *rng);
  std::size_t selected = 0;
  for (std::size_t i = 0; i < houses.size(); ++i) {
    // House i is selected exactly when the i-th draw is below 0.3.
    bool drawn = twin->next() < 0.3;
    selected += drawn;
    EXPECT_EQ(houses[i].Containers.size(), drawn ? 2u : 0u) << i;
  }
  EXPECT_EQ(placed.housesSelected, selected);
  // About 15 of 50 houses are expected at 0.3; the bounds catch a placement that selects all or
  // none.
  EXPECT_GT(selected, 5u);
  EXPECT_LT(selected, 30u);
  // After 50 draws from each, the next values agree only if the placement took exactly 50.
  EXPECT_EQ(rng->next(), twin->next());  // exactly one draw per house
}

// Listed houses come back sorted, each once; with 12 houses, 99 and 12 are outside and counted,
// and the second 2 is dropped.
TEST(HouseEdit, ListedHousesAreTakenOnceInOrderAndOutsideOnesCounted) {
  auto rng = std::make_unique<UniformGenerator>();
  HousePattern listed{HousePattern::Kind::Listed};
  listed.houses = {5, 2, 99, 2, 0, 12};
  std::size_t outside = 0;
  EXPECT_EQ(selectHouses(12, GridSize{12, 3, 4}, listed, *rng, &outside), (std::vector<std::size_t>{0, 2, 5}));
  EXPECT_EQ(outside, 2u);
  EXPECT_EQ(rng->next(), 0.0);  // no draw taken: the generator was never seeded
}

// Placing again appends after what is there, including earlier traps.
TEST(HouseEdit, PlacingTwiceAddsAgainAfterWhatIsThere) {
  std::vector<Building> houses = test::sampleTown().houses;
  GridSize grid = test::sampleTown().grid;
  auto rng = std::make_unique<UniformGenerator>();
  const Receptacle trap = ovitrapContainer(365, 15, 201.06);
  // With the default pattern both house 0 and the empty house 1 get five traps per call.
  placeOvitraps(houses, grid, {}, 5, trap, *rng);
  placeOvitraps(houses, grid, {}, 5, trap, *rng);
  EXPECT_EQ(houses[0].Containers.size(), 12u);  // its two, then ten ovitraps
  // The sample's first container stays first; the last slot holds a trap.
  EXPECT_TRUE(houses[0].Containers[0] == test::sampleTown().houses[0].Containers[0]);
  EXPECT_TRUE(houses[0].Containers[11] == trap);
  EXPECT_EQ(houses[1].Number_of_Containers, 10);
}

// Every recorded edit, undone, gives back exactly the town it started from,
// and redone, exactly the town it made; back and forth as often as asked.
TEST(HouseEdit, UndoAndRedoRestoreTheTownExactly) {
  HouseSetup start = test::sampleTown();
  start.houses[1].Number_of_Male_Adult_Cohorts = -2;  // a negative count from a file comes back too
  const Receptacle trap = ovitrapContainer(365, 15, 201.06);
  struct Case {
    const char* name;
    // run makes the edit and fills the record; some cases take the record from keepHouses before
    // editing by hand.
    std::function<void(HouseSetup&, BulkUndo&)> run;
  };
  const Case cases[] = {
      {"grow, keep", [](HouseSetup& t, BulkUndo& r) { resizeGrid(t.houses, t.grid, 2, 3, ResizeMode::KeepByIndex, &r); }},
      {"shrink, keep", [](HouseSetup& t, BulkUndo& r) { resizeGrid(t.houses, t.grid, 1, 1, ResizeMode::KeepByIndex, &r); }},
      {"same count, other shape", [](HouseSetup& t, BulkUndo& r) { resizeGrid(t.houses, t.grid, 3, 1, ResizeMode::KeepByIndex, &r); }},
      {"erase all", [](HouseSetup& t, BulkUndo& r) { resizeGrid(t.houses, t.grid, 2, 2, ResizeMode::EraseAll, &r); }},
      {"to nothing", [](HouseSetup& t, BulkUndo& r) { resizeGrid(t.houses, t.grid, 0, 0, ResizeMode::EraseAll, &r); }},
      {"ovitraps everywhere", [&](HouseSetup& t, BulkUndo& r) {
         auto rng = std::make_unique<UniformGenerator>();
         placeOvitraps(t.houses, t.grid, {}, 3, trap, *rng, &r);
       }},
      {"ovitraps at random", [&](HouseSetup& t, BulkUndo& r) {
         auto rng = std::make_unique<UniformGenerator>();
         rng->seed(2);
         placeOvitraps(t.houses, t.grid, {HousePattern::Kind::Random, 0.6}, 1, trap, *rng, &r);
       }},
      {"a container to every house", [&](HouseSetup& t, BulkUndo& r) { addContainerToAll(t.houses, trap, &r); }},
      {"ovitraps that redo runs again", [&](HouseSetup& t, BulkUndo& r) {
         // These two traps per house are appended; again is the callable a redo runs to place them
         // once more.
         placeOvitraps(t.houses, t.grid, {}, 2, trap, *std::make_unique<UniformGenerator>(), &r);
         r.again = [trap](std::vector<Building>& h, GridSize& g, BulkUndo& rec) {
           placeOvitraps(h, g, {}, 2, trap, *std::make_unique<UniformGenerator>(), &rec);
         };
       }},
      {"a cohort removed from a kept house", [](HouseSetup& t, BulkUndo& r) {
         // keepHouses gives a record of house 0 as it stands before the hand-made removal, so undo
         // must bring back the start.
         r = keepHouses(t.houses, {0});
         ASSERT_TRUE(removeRecord<Receptacle>(t.houses, {0}, 1));
       }},
      {"a cohort changed", [](HouseSetup& t, BulkUndo& r) {
         // Same for house 1, before a male adult cohort is added by hand.
         r = keepHouses(t.houses, {1});
         Male_Adult_Cohort c;
         c.Number = 99;
         ASSERT_TRUE(addRecord(t.houses, {1}, c));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HouseSetup town = start;
    BulkUndo record;
    c.run(town, record);
    // The edited town, which every redo must reproduce.
    const HouseSetup done = town;
    // Every edit must change something, or undo returning the start would prove nothing.
    EXPECT_FALSE(town.houses == start.houses && town.grid == start.grid);
    // Redo fails while nothing has been undone.
    EXPECT_FALSE(redo(town, record));  // not undone yet
    // Two rounds show undo and redo can alternate more than once.
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(undo(town, record));
      EXPECT_TRUE(town.houses == start.houses);
      EXPECT_EQ(town.grid, start.grid);
      // An append that runs again keeps nothing of what it took off.
      if (record.again) {
        EXPECT_TRUE(std::get<std::vector<Receptacle>>(record.taken).empty());
      }
      EXPECT_FALSE(undo(town, record));  // undone already
      ASSERT_TRUE(redo(town, record));
      EXPECT_TRUE(town.houses == done.houses);
      EXPECT_EQ(town.grid, done.grid);
    }
    // Fails only if recordBytes is smaller than sizeof(BulkUndo), so the size counts at least the
    // record itself.
    EXPECT_GT(recordBytes(record), sizeof(BulkUndo) - 1);
  }
}

// Undo checks that the record still fits every house before it changes any.
TEST(HouseEdit, UndoRefusesARecordThatNoLongerFits) {
  HouseSetup town = test::sampleTown();
  auto rng = std::make_unique<UniformGenerator>();
  BulkUndo record;
  // The default pattern adds two traps to each of the three houses.
  placeOvitraps(town.houses, town.grid, {}, 2, ovitrapContainer(1, 2, 3), *rng, &record);
  // Someone removed containers since: house 1 now holds fewer than were added.
  ASSERT_TRUE(removeRecord<Receptacle>(town.houses, {1}, 0));
  const HouseSetup before = town;
  // House 1 now holds one container, fewer than the two to take back, so undo fails.
  EXPECT_FALSE(undo(town, record));
  EXPECT_TRUE(town.houses == before.houses);  // nothing taken back, not even from house 0

  BulkUndo resized;
  // The record is made for a resize from 3 to 4 houses; dropping the last house means it no longer
  // fits.
  resizeGrid(town.houses, town.grid, 2, 2, ResizeMode::KeepByIndex, &resized);
  town.houses.pop_back();
  EXPECT_FALSE(undo(town, resized));
  EXPECT_EQ(town.houses.size(), 3u);
}

// A resize record stores only the houses it removed that held something, as index and house pairs.
TEST(HouseEdit, AResizeRecordKeepsOnlyWhatItLost) {
  std::vector<Building> houses(1000);
  houses[10].Containers.resize(1);
  houses[10].Number_of_Containers = 1;
  houses[900].Male_Adult_Cohorts.resize(2);
  houses[900].Number_of_Male_Adult_Cohorts = 2;
  GridSize grid{1000, 10, 100};
  BulkUndo record;
  // Going from 1000 houses to 10×10 = 100 drops houses 100 to 999, of which only 900 holds
  // anything.
  resizeGrid(houses, grid, 10, 10, ResizeMode::KeepByIndex, &record);
  ASSERT_EQ(record.lost.size(), 1u);  // house 900; house 10 stays, the empty ones are not kept
  EXPECT_EQ(record.lost[0].first, 900u);
  // Erasing the 100 left replaces the record: house 10 is now the only lost house with contents.
  resizeGrid(houses, grid, 10, 10, ResizeMode::EraseAll, &record);
  ASSERT_EQ(record.lost.size(), 1u);
  EXPECT_EQ(record.lost[0].first, 10u);
}

}  // namespace
}  // namespace pellumar
