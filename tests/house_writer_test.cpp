/*
 * Tests that check the house setup text and how it is saved. formatHouseSetup turns a grid size
 * and a list of buildings into text: a header, then one block per house with nested container and
 * cohort blocks. Each line is followed by its own fixed number of empty lines. Real numbers are
 * written like printf's "%.6f" with a point, whatever the locale, and the text parses back to the
 * same town. Files are saved whole, and a failure throws SaveError. TownWriter builds the same
 * text piece by piece into a sink and passes on any error the sink throws.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

#include "io/atomic_file.h"
#include "house/fixed_text.h"
#include "house/detail/house_setup_detail.h"
#include "house/house_setup_file.h"
#include "random/uniform.h"
#include "house_fixtures.h"
#include "params/parameter_store.h"
#include "test_support.h"

namespace pellumar {
namespace {

using test::sampleTown;

// Lines of the layout, each with the number of empty lines after it.
std::string layout(std::initializer_list<std::pair<const char*, int>> lines) {
  // Each pair adds its text and then empty+1 newlines, so {"##", 1} gives "##\n\n" and {"##", 0}
  // gives "##\n".
  std::string s;
  for (const auto& [text, empty] : lines) s += std::string(text) + std::string(empty + 1, '\n');
  return s;
}

// This is the header for GridSize{2, 2, 1}, so the initializer order is houses, rows, columns,
// matching the three counts below.
const std::string kHeader = layout({{"# PELLUMAR house setup file", 2},
                                    {"##", 0},
                                    {"##", 1},
                                    {"NUMBER_OF_HOUSES = 2", 0},
                                    {"NUMBER_OF_COLUMNS = 1", 0},
                                    {"NUMBER_OF_ROWS = 2", 3}});

TEST(HouseSetupWriter, EmptyTownIsTheHeaderOnly) {
  // The header counts come from the grid alone, so an empty house list still writes
  // NUMBER_OF_HOUSES = 2.
  EXPECT_EQ(formatHouseSetup(GridSize{2, 2, 1}, {}), kHeader);
}

TEST(HouseSetupWriter, WritesEveryBlockInItsLayout) {
  Building b;
  Receptacle r;
  r.Container_Type = 101;
  r.Release_Date = 365;
  r.Height = 19;
  r.Surface = 226.98;
  r.Covered = true;
  r.Monthly_Turnover = 0.1;
  r.Sun_Exposure = 0.25;
  r.Daily_Food_Loss = 0.1;
  r.Daily_Food_Gain = 1.723;
  r.Cover_Reduction = 0;
  r.Filling_Method = 2;
  r.Draw_Down = -1.5;
  r.Watershed_Ratio = 1;
  // At six decimals this value prints as 0.000000, as house0 expects.
  r.Initial_Water_Level = 0.0000001;
  // The seventh decimal rounds this one up to 0.123457.
  r.Initial_Larval_Food = 0.1234567;
  // The expected EGG COHORT block shows these arguments in order as NUMBER_OF_EGGS, LEVEL_LAID,
  // PHYS_DEV, AGE, MATURE and GENOTYPE.
  Eggs_Cohort e(75, 1, 0.5, 3, true, 2);
  e.Wolbachia = 1;
  e.Release_Date = 4;
  r.Initial_Egg_Cohorts = {e};
  // Each count field is set to match its list; the CountsComeFromTheFields test covers what
  // happens when they differ.
  r.Number_of_Initial_Egg_Cohorts = 1;
  Larvae_Cohort l(true, 20, 0.125, 4, 3);
  l.Release_Date = 5;
  r.Initial_Larval_Cohorts = {l};
  r.Number_of_Initial_Larval_Cohorts = 1;
  Pupae_Cohort p(false, 8, 1.25, 2);
  p.Average_Lipid_Reserve = 0.2;
  p.Release_Date = 7;
  r.Initial_Pupal_Cohorts = {p};
  r.Number_of_Initial_Pupal_Cohorts = 1;
  b.Containers = {r};
  b.Number_of_Containers = 1;
  b.Female_Adult_Cohorts = {Female_Adult_Cohort(false, 12, 2.25, 99, 1, 0.5, 6, true, 3)};
  b.Number_of_Female_Adult_Cohorts = 1;
  b.Male_Adult_Cohorts = {Male_Adult_Cohort(9, 1.5, 0, 0.25, 4, false, 2)};
  b.Number_of_Male_Adult_Cohorts = 1;

  // Integers are written bare, reals with six decimals, and booleans as 0 or 1. Each block has its
  // own field order and its own empty-line counts, so this expected text pins down every line.
  const std::string house0 = layout({
      {"# HOUSE 0", 3}, {"HOUSE_NUMBER = 0", 1}, {"NUMBER_OF_CONTAINERS = 1", 3},
      {"# CONTAINER 0", 3}, {"CONTAINER_NUMBER = 0", 1}, {"CONTAINER_TYPE = 101", 1},
      {"RELEASE_DATE = 365", 3}, {"HEIGHT = 19.000000", 1}, {"SURFACE = 226.980000", 1},
      {"COVERED = 1", 1}, {"MONTHLY_TURNOVER = 0.100000", 1}, {"SUNEXPOSURE = 0.250000", 1},
      {"DAILY_FOOD_LOSS = 0.100000", 1}, {"DAILY_FOOD_GAIN = 1.723000", 1},
      {"COVER_REDUCTION = 0.000000", 1}, {"FILLING_METHOD = 2", 1}, {"DRAW_DOWN = -1.500000", 1},
      {"WATERSHED_RATIO = 1.000000", 4}, {"INITIAL_WATER_LEVEL = 0.000000", 1},
      {"INITIAL_LARVAL_FOOD = 0.123457", 4}, {"NUMBER_OF_INITIAL_EGG_COHORTS = 1", 4},
      {"# EGG COHORT 0", 3}, {"NUMBER_OF_EGGS = 75.000000", 1}, {"LEVEL_LAID = 1.000000", 1},
      {"PHYS_DEV = 0.500000", 1}, {"AGE = 3", 1}, {"MATURE = 1", 1}, {"RELEASE_DATE = 4", 1},
      {"GENOTYPE = 2", 1}, {"WOLBACHIA = 1", 4}, {"# end of EGG COHORT 0", 3},
      {"NUMBER_OF_INITIAL_LARVAL_COHORTS = 1", 3},
      {"# LARVAE COHORT 0", 3}, {"NUMBER_OF_LARVAE = 20.000000", 1}, {"PHYS_DEV = 0.000000", 1},
      {"AGE = 4", 1}, {"MATURE = 0", 1}, {"RELEASE_DATE = 5", 1},
      {"AVERAGE_LARVAL_WEIGHT = 0.125000", 1}, {"GENOTYPE = 3", 1}, {"WOLBACHIA = 0", 4},
      {"# end of LARVAE COHORT 0", 3},
      {"NUMBER_OF_INITIAL_PUPAL_COHORTS = 1", 3},
      {"# PUPAE COHORT 0", 3}, {"NUMBER_OF_PUPAE = 8.000000", 1}, {"PHYS_DEV = 0.000000", 1},
      {"AGE = 0", 1}, {"AVERAGE_PUPAL_WEIGHT = 1.250000", 1},
      {"AVERAGE_LIPID_RESERVE = 0.200000", 1}, {"MATURE = 0", 1}, {"GENOTYPE = 2", 1},
      {"WOLBACHIA = 0", 1}, {"RELEASE_DATE = 7", 4}, {"# end of PUPAE COHORT 0", 3},
      {"# end of CONTAINER 0", 3},
      {"NUMBER_OF_FEMALE_ADULT_COHORTS = 1", 3},
      {"# FEMALE ADULT COHORT 0", 3}, {"NUMBER_OF_FEMALE_ADULTS = 12.000000", 1},
      {"PHYS_DEV = 0.500000", 1}, {"AGE = 6", 1}, {"AVERAGE_ADULT_WEIGHT = 2.250000", 1},
      {"MATURE = 1", 1}, {"NULLIPAROUS = 0", 1}, {"GENOTYPE = 1", 1}, {"WOLBACHIA = 0", 1},
      {"RELEASE_DATE = 3", 4}, {"# end of FEMALE ADULT COHORT 0", 3},
      {"NUMBER_OF_MALE_ADULT_COHORTS = 1", 3},
      {"# MALE ADULT COHORT 0", 3}, {"NUMBER_OF_MALE_ADULTS = 9.000000", 1},
      {"PHYS_DEV = 0.250000", 1}, {"AGE = 4", 1}, {"AVERAGE_ADULT_WEIGHT = 1.500000", 1},
      {"MATURE = 0", 1}, {"GENOTYPE = 0", 1}, {"WOLBACHIA = 0", 1}, {"RELEASE_DATE = 2", 4},
      {"# end of MALE ADULT COHORT 0", 3},
      {"# end of HOUSE 0", 3}});
  // A house without containers goes straight from its container count to
  // its female adult count.
  const std::string house1 = layout({
      {"# HOUSE 1", 3}, {"HOUSE_NUMBER = 1", 1}, {"NUMBER_OF_CONTAINERS = 0", 3},
      {"NUMBER_OF_FEMALE_ADULT_COHORTS = 0", 3}, {"NUMBER_OF_MALE_ADULT_COHORTS = 0", 3},
      {"# end of HOUSE 1", 3}});

  // Houses are numbered by their place in the list, and the result is the header followed by each
  // house block in turn.
  EXPECT_EQ(formatHouseSetup(GridSize{2, 2, 1}, {b, Building()}), kHeader + house0 + house1);
}

TEST(HouseSetupWriter, RealsUseSixDecimalsAndAPointWhateverTheLocale) {
  struct Case {
    double value;
    const char* text;
  };
  // These cases cover rounding down to zero, rounding up at the seventh decimal, a large value
  // with no exponent form, and a small value with leading zeros.
  const Case cases[] = {{19, "19.000000"},         {226.98, "226.980000"}, {-1.5, "-1.500000"},
                        {0.0000001, "0.000000"},   {0.1234567, "0.123457"}, {1e7, "10000000.000000"},
                        {1e-5, "0.000010"}};
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // The name is copied into a string because later setlocale calls may overwrite the buffer it
  // points to.
  std::string saved = previous ? previous : "C";
  // If the German locale cannot be set, the cases still run under the current locale, and the skip
  // is only reported at the end.
  bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Building b;
    b.Containers.resize(1);
    b.Number_of_Containers = 1;
    b.Containers[0].Surface = c.value;
    std::string text = formatHouseSetup(GridSize{}, {b});
    // The newlines on both sides make the match cover the whole SURFACE line, not a prefix of a
    // longer number.
    EXPECT_NE(text.find(std::string("\nSURFACE = ") + c.text + "\n"), std::string::npos);
  }
  // The locale is restored before any skip, so later tests in the same process see the original
  // locale.
  std::setlocale(LC_ALL, saved.c_str());
  if (!comma) GTEST_SKIP() << "no German locale here to try a comma decimal separator";
}

TEST(HouseSetupWriter, FixedSixMatchesFormattedOutputOnAwkwardValues) {
  // The hand-picked values include signed zero, halfway cases near the sixth decimal, the largest
  // magnitudes near 1e9, and 1e300, whose output is very long.
  std::vector<double> values = {0.0, -0.0, 0.5e-6, 1.5e-6, 2.5e-6, 0.0000005, 0.0000015, 0.0078125,
                                0.1234565, 999999999.9999995, 999999999.9999994, 1e9, -1e9, 1e300,
                                -2.5e-7, 4.656612870908988e-10, 123.4567885, 0.3, 2.675};
  auto g = std::make_unique<UniformGenerator>();
  g->seed(99);
  for (int i = 0; i < 200000; ++i) {
    // The exponent is a truncated multiple of next(), so the scale spans several powers of ten
    // from 1e-9 upward.
    double scale = std::pow(10.0, static_cast<int>(g->next() * 20) - 9);
    // Centring next() on zero gives both negative and positive values.
    double v = (g->next() - 0.5) * scale;
    values.push_back(v);
    // Exact ties at the seventh decimal and values a hair either side.
    double tie = std::round(v * 1e7) / 1e7 + 0.5e-7;
    values.push_back(tie);
    // This is the neighbouring double one step closer to zero, so it tests the value just below
    // the tie in magnitude.
    values.push_back(std::nextafter(tie, 0.0));
    // Multiples of 1/128 plus 2^-21 are exact binary fractions, so they are decided by the exact
    // value and not by an approximation.
    values.push_back(static_cast<double>(i) / 128.0 + 1.0 / 2097152.0);
  }
  // putFixed6 returns the number of characters it wrote, which is used as the string length. The
  // extra 8 bytes leave room for snprintf's terminator.
  char ours[kFixed6MaxChars + 8];
  char theirs[kFixed6MaxChars + 8];
  int mismatches = 0;
  for (double v : values) {
    std::string a(ours, putFixed6(ours, v));
    std::snprintf(theirs, sizeof theirs, "%.6f", v);
    // Every mismatch is counted, but only the first nine are reported, so the log stays short.
    if (a != theirs && ++mismatches < 10) ADD_FAILURE() << "value " << v << ": " << a << " vs " << theirs;
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(HouseSetupWriter, CountsComeFromTheFieldsAndBlocksFromTheLists) {
  Building b;
  b.Containers.resize(1);
  b.Number_of_Containers = 1;
  b.Containers[0].Initial_Egg_Cohorts.resize(1);
  b.Containers[0].Number_of_Initial_Egg_Cohorts = 3;
  std::string text = formatHouseSetup(GridSize{}, {b});
  // The printed count is taken from Number_of_Initial_Egg_Cohorts, even though the list holds only
  // one cohort.
  EXPECT_NE(text.find("NUMBER_OF_INITIAL_EGG_COHORTS = 3\n"), std::string::npos);
  EXPECT_NE(text.find("# EGG COHORT 0\n"), std::string::npos);
  // Blocks come from the list, so only EGG COHORT 0 is written.
  EXPECT_EQ(text.find("# EGG COHORT 1\n"), std::string::npos);
}

TEST(HouseSetupWriter, RoundTripGivesBackTheTownAndTheSameText) {
  HouseSetup s = sampleTown();
  std::string first = formatHouseSetup(s.grid, s.houses);
  HouseSetup back = parseHouseSetup(first);
  EXPECT_EQ(back.grid, s.grid);
  EXPECT_TRUE(back.houses == s.houses);
  // Formatting the parsed town gives the first text back exactly, so format and parse agree on
  // every field.
  EXPECT_EQ(formatHouseSetup(back.grid, back.houses), first);
}

TEST(HouseSetupWriter, ShippedDefaultTownIsInLayoutAndHasEveryKindOfBlock) {
  const std::string path = std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.setup";
  const std::string text = test::readFile(path);
  HouseSetup s = readHouseSetupFile(path);
  // The shipped file is byte-for-byte what the writer produces from it.
  EXPECT_EQ(formatHouseSetup(s.grid, s.houses), text);
  EXPECT_EQ(s.grid.houses, s.grid.rows * s.grid.columns);
  // The last two strings check that the file has a container of type 101 and a house with no
  // containers.
  for (const char* block : {"# CONTAINER", "# EGG COHORT", "# LARVAE COHORT", "# PUPAE COHORT",
                            "# FEMALE ADULT COHORT", "# MALE ADULT COHORT", "CONTAINER_TYPE = 101",
                            "NUMBER_OF_CONTAINERS = 0"})
    EXPECT_NE(text.find(block), std::string::npos) << block;
}

TEST(HouseSetupWriter, ASaveReplacesTheWholeFile) {
  test::TempDir dir;
  const std::string path = dir.file("Pellumar.setup");
  HouseSetup s = sampleTown();
  saveHouseSetupFile(path, s.grid, s.houses);
  EXPECT_EQ(test::readFile(path), formatHouseSetup(s.grid, s.houses));
  // A second, shorter save leaves nothing of the first.
  s.houses.resize(1);
  saveHouseSetupFile(path, GridSize{1, 1, 1}, s.houses);
  // The file equals the shorter text exactly, so nothing of the longer first save is left at its
  // end.
  EXPECT_EQ(test::readFile(path), formatHouseSetup(GridSize{1, 1, 1}, s.houses));
}

TEST(HouseSetupWriter, FailedSaveNamesTheFileAndKeepsTheOldOne) {
  test::TempDir dir;
  const std::string bad = dir.file("no such folder/Pellumar.setup");
  try {
    saveHouseSetupFile(bad, GridSize{}, {Building()});
    ADD_FAILURE() << "no error";
  } catch (const SaveError& e) {
    // The error keeps the path in its file field and also names it in what().
    EXPECT_EQ(e.file, bad);
    EXPECT_NE(std::string(e.what()).find(bad), std::string::npos);
  }
  // A folder standing where the file should go is left alone.
  std::filesystem::create_directory(dir.file("taken.setup"));
  std::filesystem::path inside = dir.path() / "taken.setup" / "keep";
  test::writeFile(inside.string(), "old");
  // The path is a directory, so the save must fail without removing it or anything in it.
  EXPECT_THROW(saveHouseSetupFile(dir.file("taken.setup"), GridSize{}, {}), SaveError);
  EXPECT_EQ(test::readFile(inside.string()), "old");
}

// The town writer makes the text on a thread of its own: what it writes is
// what formatHouseSetup gives, and a sink that fails (a full disk) stops it
// with that error, from house() or finish(), however far it got.
TEST(HouseSetupWriter, TownWriterGivesTheSameTextAndPassesTheSinksError) {
  HouseSetup town = sampleTown();
  // This copies the first three sample houses in turn, for 1203 houses in all.
  for (std::size_t h = 0; h < 1200; ++h) town.houses.push_back(town.houses[h % 3]);
  // One row holds all the houses, so houses equals rows times columns.
  town.grid = GridSize{static_cast<int>(town.houses.size()), 1, static_cast<int>(town.houses.size())};
  const std::string expected = formatHouseSetup(town.grid, town.houses);
  ASSERT_GT(expected.size(), std::size_t{1} << 20);  // several of the writer's buffers

  std::string got;
  {
    detail::TownWriter writer([&](std::string_view piece) { got.append(piece); });
    writer.grid(town.grid);
    for (const Building& b : town.houses) writer.house(b);
    writer.finish();
  }
  EXPECT_TRUE(got == expected);

  // A limit of 0 makes the sink fail on its first piece, while half the size makes it fail partway
  // through the town.
  for (std::size_t failAfter : {std::size_t{0}, expected.size() / 2}) {
    SCOPED_TRACE(failAfter);
    std::size_t taken = 0;
    const ChunkSink full = [&](std::string_view piece) {
      // The sink throws as soon as a piece would push the total past the limit. It counts only the
      // pieces it accepted.
      if (taken + piece.size() > failAfter) throw SaveError("town.setup", "No space left on device");
      taken += piece.size();
    };
    try {
      detail::TownWriter writer(full);
      writer.grid(town.grid);
      for (const Building& b : town.houses) writer.house(b);
      writer.finish();
      ADD_FAILURE() << "no error";
    } catch (const SaveError& e) {
      // The reason is the sink's own message, so the writer passes on the sink's error rather than
      // one of its own.
      EXPECT_EQ(e.reason, "No space left on device");
    }
  }
}

}  // namespace
}  // namespace pellumar
