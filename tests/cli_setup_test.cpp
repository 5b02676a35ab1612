/*
 * Runs the setup commands of pellumar-cli on house setup files: check, resave, generate, ovitraps,
 * release, unrelease and help. The tests build inputs from fixtures with formatHouseSetup or
 * saveHouseSetupFile, alter them by text replacement, run the program, and compare its results
 * with what the core functions give directly: parseHouseSetup for error text, and placeOvitraps
 * and release for the houses. The program and the core must therefore agree house for house and
 * word for word. On every refused input the exit code is 2, and the tests check that the output
 * file keeps what it held before.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <memory>

#include "house/house_edit.h"
#include "house/house_setup_file.h"
#include "house/release.h"
#include "house_fixtures.h"
#include "test_support.h"

namespace pellumar {
namespace {

using CliRun = test::ProgramRun;

using test::cli;

TEST(CliSetup, CheckSummarisesAndSetsTheExitCode) {
  // The sample town has one row of three houses, and its summary must list these counts of
  // containers, ovitraps and cohorts.
  test::TempDir dir;
  HouseSetup s = test::sampleTown();
  test::writeFile(dir.file("good.setup"), formatHouseSetup(s.grid, s.houses));
  CliRun good = cli("setup check '" + dir.file("good.setup") + "'");
  EXPECT_EQ(good.code, 0) << good.err;
  for (const char* line : {"grid 1 rows x 3 columns, 3 houses", "containers            3 (type 1: 1, type 3: 1, type 101: 1)",
                           "ovitraps              1", "egg cohorts           2", "larval cohorts        1",
                           "pupal cohorts         1", "female adult cohorts  1", "male adult cohorts    2",
                           "houses without containers 1", "clean"})
    EXPECT_NE(good.out.find(line), std::string::npos) << line << "\n" << good.out;

  // Only the row count changes, so the header's house count and the grid disagree: 3 houses
  // against 2 x 3 = 6.
  s.grid.rows = 2;  // the header now says 3 houses on a 2 x 3 grid
  // replaceFirst alters only the first HEIGHT, which belongs to house 2, container 0 according to
  // the expected warning.
  std::string oddText = test::replaceFirst(formatHouseSetup(s.grid, s.houses), "HEIGHT = 8.5", "HIEGHT = 8.5");
  test::writeFile(dir.file("odd.setup"), oddText);
  CliRun odd = cli("setup check '" + dir.file("odd.setup") + "'");
  EXPECT_EQ(odd.code, 1);
  EXPECT_NE(odd.out.find("warning  the header says 3 houses but the grid is 2 x 3 = 6"), std::string::npos) << odd.out;
  // lineOf finds the misspelled key in the written text, so the expected line number follows any
  // change to the layout.
  EXPECT_NE(odd.out.find("  warning  line " + std::to_string(test::lineOf(oddText, "HIEGHT")) +
                         ": found the key \"HIEGHT\" where HEIGHT was expected (house 2, container 0)\n"),
            std::string::npos)
      << odd.out;
  EXPECT_NE(odd.out.find("2 warning(s)"), std::string::npos);

  // Negative counts are errors now, with their line.
  s.houses[1].Number_of_Male_Adult_Cohorts = -1;
  std::string negative = formatHouseSetup(s.grid, s.houses);
  test::writeFile(dir.file("negative.setup"), negative);
  CliRun neg = cli("setup check '" + dir.file("negative.setup") + "'");
  EXPECT_EQ(neg.code, 2);
  EXPECT_EQ(neg.err, "pellumar-cli: " + dir.file("negative.setup") + ", line " +
                         std::to_string(test::lineOf(negative, "NUMBER_OF_MALE_ADULT_COHORTS = -1")) +
                         ": NUMBER_OF_MALE_ADULT_COHORTS = -1: a count cannot be negative (house 1)\n");

  // Replacing a height with "?" gives a parse error for house 0, container 0, with the line of the
  // bad value.
  std::string text = test::replaceFirst(formatHouseSetup(s.grid, s.houses), "HEIGHT = 19.000000", "HEIGHT = ?");
  test::writeFile(dir.file("bad.setup"), text);
  CliRun bad = cli("setup check '" + dir.file("bad.setup") + "'");
  EXPECT_EQ(bad.code, 2);
  EXPECT_EQ(bad.err, "pellumar-cli: " + dir.file("bad.setup") + ", line " +
                         std::to_string(test::lineOf(text, "HEIGHT = ?")) +
                         ": expected a number after HEIGHT, found \"?\" (house 0, container 0)\n");

  EXPECT_EQ(cli("setup check '" + dir.file("absent.setup") + "'").code, 2);
}

TEST(CliSetup, ResaveWritesTheLayoutAndKeepsOutOnError) {
  test::TempDir dir;
  HouseSetup s = test::sampleTown();
  std::string layout = formatHouseSetup(s.grid, s.houses);
  std::string crlf;
  // The layout is turned into CR LF line ends; resave must read them and write the plain LF layout
  // that formatHouseSetup gives.
  for (char c : layout) c == '\n' ? crlf += "\r\n" : crlf += c;
  test::writeFile(dir.file("in.setup"), crlf);
  EXPECT_EQ(cli("setup resave '" + dir.file("in.setup") + "' '" + dir.file("out.setup") + "'").code, 0);
  EXPECT_EQ(test::readFile(dir.file("out.setup")), layout);

  // The input is cut in half, so reading fails partway with a line number, and out.setup keeps the
  // layout from the resave before.
  test::writeFile(dir.file("in.setup"), crlf.substr(0, crlf.size() / 2));
  CliRun r = cli("setup resave '" + dir.file("in.setup") + "' '" + dir.file("out.setup") + "'");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find(", line "), std::string::npos);
  EXPECT_EQ(test::readFile(dir.file("out.setup")), layout);

  // A header that counts fewer houses than the file holds loses none of them.
  test::writeFile(dir.file("in.setup"), test::replaceFirst(layout, "NUMBER_OF_HOUSES = 3", "NUMBER_OF_HOUSES = 1"));
  r = cli("setup resave '" + dir.file("in.setup") + "' '" + dir.file("out.setup") + "'");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find(": data after the last house (NUMBER_OF_HOUSES = 1)"), std::string::npos) << r.err;
  EXPECT_EQ(test::readFile(dir.file("out.setup")), layout);

  // Houses are written as they are read, but a fault of IN still comes
  // before a fault of OUT, as when IN is read whole first.
  const std::string nowhere = dir.file("no/such/folder/out.setup");
  r = cli("setup resave '" + dir.file("in.setup") + "' '" + nowhere + "'");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find(": data after the last house (NUMBER_OF_HOUSES = 1)"), std::string::npos) << r.err;
  test::writeFile(dir.file("in.setup"), layout);
  r = cli("setup resave '" + dir.file("in.setup") + "' '" + nowhere + "'");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "pellumar-cli: cannot save \"" + nowhere + "\": No such file or directory\n");
}

// Files this large are read by two threads, house by house for check and
// resave: what is written and what is said stay those of one reader.
TEST(CliSetup, LargeFilesCheckAndResaveAsOneReaderWould) {
  test::TempDir dir;
  const std::string in = dir.file("in.setup"), out = dir.file("out.setup");
  // 25 x 25 = 625 houses with 10 containers each and 2 egg cohorts per container gives 625 x 10 x
  // 2 = 12500 egg cohorts.
  ASSERT_EQ(cli("setup generate --rows 25 --cols 25 --containers 10 --egg-cohorts 2 --seed 3 '" + in + "'").code, 0);
  const std::string text = test::readFile(in);
  // 5 << 20 is 5,242,880 bytes, so the file is large enough for the two-thread reading the comment
  // above describes.
  ASSERT_GT(text.size(), std::size_t{5} << 20);
  CliRun r = cli("setup resave '" + in + "' '" + out + "'");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(test::readFile(out) == text);
  r = cli("setup check '" + in + "'");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("grid 25 rows x 25 columns, 625 houses"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("egg cohorts           12500"), std::string::npos) << r.out;

  // A fault three quarters in, and one in the very last house.
  const std::size_t late = text.find("AGE = ", text.size() / 4 * 3);
  const std::size_t last = text.rfind("HEIGHT = ");
  for (std::size_t at : {late, last}) {
    ASSERT_NE(at, std::string::npos);
    std::string bad = text;
    // Inserting "x" right after " = " makes that value start with a non-number.
    bad.insert(bad.find(" = ", at) + 3, "x");
    test::writeFile(in, bad);
    std::string serial;
    // The whole text is parsed in a single call to get the reference error. Check and resave must
    // print exactly that text, and resave must leave the prepared "kept" file as it is.
    try {
      parseHouseSetup(bad, in);
    } catch (const HouseSetupError& e) {
      serial = std::string("pellumar-cli: ") + e.what() + "\n";
    }
    ASSERT_NE(serial, "");
    EXPECT_EQ(cli("setup check '" + in + "'").err, serial);
    test::writeFile(out, "kept");
    EXPECT_EQ(cli("setup resave '" + in + "' '" + out + "'").err, serial);
    EXPECT_EQ(test::readFile(out), "kept");
  }
}

TEST(CliSetup, GenerateMakesTheTownAskedFor) {
  test::TempDir dir;
  const std::string out = dir.file("town.setup");
  CliRun r = cli("setup generate --rows 3 --cols 4 --containers 2 --egg-cohorts 3 --seed 9 '" + out + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  HouseSetup town = readHouseSetupFile(out);
  // GridSize holds the house count, then rows and columns, so a 3 x 4 grid gives 12 houses.
  EXPECT_EQ(town.grid, (GridSize{12, 3, 4}));
  ASSERT_EQ(town.houses.size(), 12u);
  for (const Building& b : town.houses) {
    ASSERT_EQ(b.Containers.size(), 2u);
    for (const Receptacle& c : b.Containers) EXPECT_EQ(c.Initial_Egg_Cohorts.size(), 3u);
  }
  // The two containers of the first house get different heights, so the generator draws values per
  // container.
  EXPECT_NE(town.houses[0].Containers[0].Height, town.houses[0].Containers[1].Height);
  // Same seed, same town.
  cli("setup generate --rows 3 --cols 4 --containers 2 --egg-cohorts 3 --seed 9 '" + dir.file("again.setup") + "'");
  // The same seed and options must give a byte-identical file.
  EXPECT_EQ(test::readFile(dir.file("again.setup")), test::readFile(out));

  // Negative dimensions are refused with a message that names the option and points to --help.
  r = cli("setup generate --rows -1 --cols 4 '" + out + "'");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "pellumar-cli: --rows: must be 0 or more, not -1 (see --help)\n");
}

TEST(CliSetup, OvitrapsFollowTheChosenPattern) {
  test::TempDir dir;
  const std::string in = dir.file("in.setup"), out = dir.file("out.setup");
  // Twelve empty houses on a 3 x 4 grid, so every container found afterwards was placed by the
  // command.
  std::vector<Building> empty(12);
  saveHouseSetupFile(in, GridSize{12, 3, 4}, empty);

  // The region covers row 1, columns 0 to 2; on a grid four columns wide these are houses 4, 5 and
  // 6, and 2 traps each makes 6.
  CliRun r = cli("setup ovitraps '" + in + "' '" + out +
                          "' --region 1 1 0 2 --per-house 2 --release-date 30 --height 12 --surface 100");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "placed 6 ovitraps in 3 of 12 houses\n");
  HouseSetup town = readHouseSetupFile(out);
  const Receptacle trap = ovitrapContainer(30, 12, 100);
  for (std::size_t h = 0; h < 12; ++h) {
    bool inRegion = h >= 4 && h <= 6;
    ASSERT_EQ(town.houses[h].Containers.size(), inRegion ? 2u : 0u) << h;
    if (inRegion) {
      // Both containers in a house of the region are traps, and the second must equal the trap
      // built from the same date, height and surface.
      EXPECT_TRUE(town.houses[h].Containers[1] == trap);
    }
  }

  // A seeded random placement is the one the core makes from that seed.
  r = cli("setup ovitraps '" + in + "' '" + out + "' --random 0.5 --per-house 1 --seed 4");
  ASSERT_EQ(r.code, 0) << r.err;
  // The expected houses come from the core with a UniformGenerator seeded with 4, and from a trap
  // built with 365, 15 and 201.06, the values this test expects when no date, height or surface is
  // given. The program must make the same draws in the same order.
  auto rng = std::make_unique<UniformGenerator>();
  rng->seed(4);
  std::vector<Building> expected = empty;
  placeOvitraps(expected, GridSize{12, 3, 4}, {OvitrapPattern::Kind::Random, 0.5}, 1,
                ovitrapContainer(365, 15, 201.06), *rng);
  EXPECT_TRUE(readHouseSetupFile(out).houses == expected);

  // Giving no pattern, or two patterns, is refused.
  EXPECT_EQ(cli("setup ovitraps '" + in + "' '" + out + "'").code, 2);
  EXPECT_EQ(cli("setup ovitraps '" + in + "' '" + out + "' --everywhere --random 0.2").code, 2);
  // A probability above 1, below 0, NaN or not a number is each refused with an error that names
  // --random.
  for (const char* p : {"2", "-0.1", "nan", "x"}) {
    r = cli("setup ovitraps '" + in + "' '" + out + "' --random " + p);
    EXPECT_EQ(r.code, 2) << p;
    EXPECT_NE(r.err.find("pellumar-cli: --random: "), std::string::npos) << r.err;
  }
  EXPECT_EQ(cli("setup ovitraps '" + dir.file("absent") + "' '" + out + "' --everywhere").code, 2);
}

// The command line releases into the houses the core call that the window
// makes gives, pattern by pattern.
TEST(CliSetup, ReleaseIsTheCoreRelease) {
  test::TempDir dir;
  const std::string in = dir.file("in.setup"), out = dir.file("out.setup");
  HouseSetup start;
  start.grid = GridSize{20, 4, 5};
  start.houses.resize(20);
  // Every even house gets one container, so 10 of the 20 houses have one.
  for (std::size_t h = 0; h < 20; h += 2) addRecord(start.houses, {h}, Receptacle());
  saveHouseSetupFile(in, start.grid, start.houses);

  HousePattern listed{HousePattern::Kind::Listed};
  listed.houses = {3, 8, 19};
  struct Case {
    std::string args;
    ReleaseStage stage;
    HousePattern where;
    int seed;
    ReleaseSeries when;
    double weight;
    std::string said;
  };
  // The expected Release fills in seed 1 and the weights 1.0, 0.1 and 0.5 when the command line
  // gives no --seed or --weight. In the first case 50 males x 20 houses = 1000 in 20 cohorts, with
  // a single release on day 30.
  const Case cases[] = {
      {"--stage male --number 50 --genotype 2 --everywhere --date 30", ReleaseStage::MaleAdults,
       {HousePattern::Kind::Everywhere}, 1, {30, 7, 1}, 1.0,
       "released 1000 male adults in 20 cohorts into 20 of 20 houses, on day 30\n"},
      {"--stage female --number 5 --genotype 1 --wolbachia 1 --age 2 --weight 1.5 --random 0.3 --seed 12345 --date 10 --every 7 --times 3",
       ReleaseStage::FemaleAdults, {HousePattern::Kind::Random, 0.3}, 12345, {10, 7, 3}, 1.5, ""},
      {"--stage larvae --number 9 --genotype 3 --region 1 2 0 4 --date 0", ReleaseStage::Larvae,
       {HousePattern::Kind::Region, 0, 1, 2, 0, 4}, 1, {0, 7, 1}, 0.1,
       "released 45 larvae in 5 cohorts into 5 of 20 houses, on day 0\n"
       "skipped 5 selected houses without a container: larvae live in containers\n"},
      {"--stage pupae --number 4 --genotype 2 --houses 19 3 8 --date 5 --every 1 --times 2", ReleaseStage::Pupae,
       listed, 1, {5, 1, 2}, 0.5, "released 8 pupae in 2 cohorts into 1 of 20 houses, 2 releases, every day from day 5 to day 6\n"
       "skipped 2 selected houses without a container: pupae live in containers\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    CliRun r = cli("setup release '" + in + "' '" + out + "' " + c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    if (!c.said.empty()) {
      EXPECT_EQ(r.out, c.said);
    }
    Release rel;
    rel.stage = c.stage;
    rel.where = c.where;
    rel.seed = c.seed;
    rel.when = c.when;
    rel.weight = c.weight;
    std::vector<Building> expected = start.houses;
    switch (c.stage) {
      // The number per house and the genotype for each stage repeat what the case's arguments
      // give.
      case ReleaseStage::MaleAdults: rel.numberPerHouse = 50; rel.genotype = 2; break;
      case ReleaseStage::FemaleAdults: rel.numberPerHouse = 5; rel.genotype = 1; rel.wolbachia = 1; rel.age = 2; break;
      case ReleaseStage::Larvae: rel.numberPerHouse = 9; rel.genotype = 3; break;
      case ReleaseStage::Pupae: rel.numberPerHouse = 4; rel.genotype = 2; break;
    }
    // The core release is applied to a copy of the starting houses, and the program's output file
    // must hold exactly those houses.
    release(expected, start.grid, rel);
    EXPECT_TRUE(readHouseSetupFile(out).houses == expected);
  }
}

TEST(CliSetup, ReleaseRefusesWhatItCannotDoInWords) {
  test::TempDir dir;
  const std::string in = dir.file("in.setup"), out = dir.file("out.setup");
  saveHouseSetupFile(in, GridSize{4, 2, 2}, std::vector<Building>(4));
  test::writeFile(out, "kept");
  const std::string base = "setup release '" + in + "' '" + out + "' ";
  struct Case {
    std::string args;
    std::string message;
  };
  // Each case must fail with code 2 and a message that names the problem, leaving the prepared
  // "kept" output untouched. Accepted seeds run from 1 to 2147483646, so 0 and 2147483647 are both
  // refused.
  const Case cases[] = {
      {"--stage male --number 5 --genotype 0 --random 1.2 --seed 3 --date 1", "the probability must lie between 0 and 1 (it is 1.2)"},
      {"--stage male --number 5 --genotype 0 --random 0.5 --seed 0 --date 1", "the seed must be a whole number from 1 to 2147483646 (it is 0)"},
      {"--stage male --number 5 --genotype 0 --random 0.5 --seed 2147483647 --date 1", "from 1 to 2147483646 (it is 2147483647)"},
      {"--stage male --number 5 --genotype 0 --random 0.5 --date 1", "--random needs --seed S"},
      {"--stage male --number -5 --genotype 0 --everywhere --date 1", "the number per house must be 0 or more (it is -5)"},
      {"--stage male --number 5 --genotype 0 --everywhere --date 1 --times 0", "the number of releases must be 1 or more (it is 0)"},
      {"--stage male --number 5 --genotype 0 --everywhere --date 1 --times 3", "--times 3 needs --every DAYS"},
      {"--stage bees --number 5 --genotype 0 --everywhere --date 1", "--stage must be female, male, larvae or pupae (it is \"bees\")"},
      {"--stage male --number 5 --genotype 0 --date 1", "give one pattern"},
      {"--stage male --number 5 --genotype 0 --houses -1 --date 1", "house numbers start at 0"},
      {"--stage male --number 5 --genotype -1 --everywhere --date 1", "the genotype must be 0 or more (it is -1)"},
      {"--stage male --number 5 --genotype 0 --wolbachia -2 --everywhere --date 1", "the Wolbachia code must be 0 or more (it is -2)"},
      {"--stage male --number 5 --genotype 0 --everywhere --date 1 --every 7 --times 1000000",
       "a series has at most 1000 releases (it has 1000000)"},
      {"--stage male --number 5 --genotype 0 --everywhere --date 10 --every 7 --times 10 --config '" + dir.file("short.conf") + "'",
       "the last release would fall on day 73, after the run's last day 60 (NUMBER_OF_DAYS) in " + dir.file("short.conf")},
      {"--stage male --number 5 --genotype 0 --everywhere --date 1 --config '" + dir.file("absent.conf") + "'", "--config: "},
  };
  // The configuration is written after the table is built but before any case runs, because the
  // table holds only its path.
  test::writeFile(dir.file("short.conf"), "NUMBER_OF_DAYS = 60\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    CliRun r = cli(base + c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(test::readFile(out), "kept");
  }
  // Two patterns given together are refused even when each is valid by itself.
  EXPECT_EQ(cli(base + "--stage male --number 5 --genotype 0 --everywhere --random 0.5 --seed 2 --date 1").code, 2);
}

// A long series is said in one line, and one that ends within the run's
// days is placed.
TEST(CliSetup, ReleaseSeriesIsSummarised) {
  test::TempDir dir;
  const std::string in = dir.file("in.setup"), out = dir.file("out.setup");
  saveHouseSetupFile(in, GridSize{2, 1, 2}, std::vector<Building>(2));
  test::writeFile(dir.file("run.conf"), "NUMBER_OF_DAYS = 703\n");
  // The last release falls on 10 + 7 x 99 = 703, exactly the run's last day, so it is accepted: 5
  // males x 2 houses x 100 releases = 1000 in 200 cohorts.
  CliRun r = cli("setup release '" + in + "' '" + out + "' --stage male --number 5 --genotype 0 --everywhere --date 10 "
                 "--every 7 --times 100 --config '" + dir.file("run.conf") + "'");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "released 1000 male adults in 200 cohorts into 2 of 2 houses, 100 releases, every 7 days from day 10 to day 703\n");
}

// Values that would make a town nothing can read again, and seeds that
// make every draw zero, are refused, the file left as it was.
TEST(CliSetup, OvitrapsAndGenerateRefuseWhatCannotBeUsed) {
  test::TempDir dir;
  const std::string in = dir.file("in.setup"), out = dir.file("out.setup");
  saveHouseSetupFile(in, GridSize{4, 2, 2}, std::vector<Building>(4));
  test::writeFile(out, "kept");
  const std::string ovitraps = "setup ovitraps '" + in + "' '" + out + "' --everywhere ";
  const std::string generate = "setup generate --rows 2 --cols 2 --containers 1 --egg-cohorts 1 '" + out + "' ";
  struct Case {
    std::string args;
    std::string message;
  };
  // NaN and infinity are printed as NAN and INF in the messages.
  const Case cases[] = {
      {ovitraps + "--height nan", "setup ovitraps: the height must be 0 or more (it is NAN)"},
      {ovitraps + "--height -1", "the height must be 0 or more (it is -1)"},
      {ovitraps + "--surface inf", "the surface must be 0 or more (it is INF)"},
      {ovitraps + "--release-date -5", "the release date must be 0 or more (it is -5)"},
      {"setup ovitraps '" + in + "' '" + out + "' --random 0.01 --seed 0", "the seed must be a whole number from 1 to 2147483646 (it is 0)"},
      {ovitraps + "--seed 2147483647", "from 1 to 2147483646 (it is 2147483647)"},
      {ovitraps + "--seed -3", "(it is -3)"},
      {generate + "--seed 0", "setup generate: the seed must be a whole number from 1 to 2147483646 (it is 0)"},
      {generate + "--seed 2147483647", "(it is 2147483647)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    CliRun r = cli(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(test::readFile(out), "kept");
  }
}

TEST(CliSetup, UnreleaseRemovesOneStageAndDate) {
  test::TempDir dir;
  const std::string in = dir.file("in.setup"), out = dir.file("out.setup");
  saveHouseSetupFile(in, GridSize{4, 2, 2}, std::vector<Building>(4));
  // Three females in each of 4 houses, released on days 8 and 10, give 8 cohorts in total.
  ASSERT_EQ(cli("setup release '" + in + "' '" + out + "' --stage female --number 3 --genotype 0 --everywhere --date 8 --every 2 --times 2").code, 0);
  // Input and output are the same file. Removing day 8 takes 4 cohorts of 3 females, 12 in all,
  // and leaves each house only its day-10 cohort.
  CliRun r = cli("setup unrelease '" + out + "' '" + out + "' --stage female --date 8");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "removed 12 female adults in 4 cohorts from 4 houses, released on day 8\n");
  for (const Building& b : readHouseSetupFile(out).houses) {
    ASSERT_EQ(b.Female_Adult_Cohorts.size(), 1u);
    EXPECT_EQ(b.Female_Adult_Cohorts[0].Release_Date, 10);
  }
  r = cli("setup unrelease '" + out + "' '" + out + "' --stage male --date 10");
  // When nothing matches, the command exits with 1 and writes a message, but reports no error.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "no male adults released on day 10; nothing removed\n");
}

TEST(CliSetup, EveryCommandHasHelp) {
  test::TempDir dir;
  for (const char* cmd : {"setup", "setup check", "setup resave", "setup generate", "setup ovitraps",
                          "setup release", "setup unrelease"}) {
    CliRun r = cli(std::string(cmd) + " --help");
    EXPECT_EQ(r.code, 0) << cmd;
    EXPECT_NE(r.out.find("Usage"), std::string::npos) << cmd;
  }
}

}  // namespace
}  // namespace pellumar
