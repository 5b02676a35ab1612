#include <gtest/gtest.h>

#include <sys/wait.h>

#include <memory>

#include "house/house_edit.h"
#include "house/house_setup_file.h"
#include "house_fixtures.h"
#include "test_support.h"

namespace pellumar {
namespace {

struct CliRun {
  int code;
  std::string out;
  std::string err;
};

CliRun cli(const test::TempDir& dir, const std::string& args) {
  std::string cmd = std::string("'") + PELLUMAR_CLI + "' " + args + " >'" + dir.file("out.txt") +
                    "' 2>'" + dir.file("err.txt") + "'";
  int status = std::system(cmd.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::readFile(dir.file("out.txt")),
          test::readFile(dir.file("err.txt"))};
}

TEST(CliSetup, CheckSummarisesAndSetsTheExitCode) {
  test::TempDir dir;
  HouseSetup s = test::sampleTown();
  test::writeFile(dir.file("good.setup"), formatHouseSetup(s.grid, s.houses));
  CliRun good = cli(dir, "setup check '" + dir.file("good.setup") + "'");
  EXPECT_EQ(good.code, 0) << good.err;
  for (const char* line : {"grid 1 rows x 3 columns, 3 houses", "containers            3 (type 1: 1, type 3: 1, type 101: 1)",
                           "ovitraps              1", "egg cohorts           2", "larval cohorts        1",
                           "pupal cohorts         1", "female adult cohorts  1", "male adult cohorts    2",
                           "houses without containers 1", "clean"})
    EXPECT_NE(good.out.find(line), std::string::npos) << line << "\n" << good.out;

  s.grid.rows = 2;  // the header now says 3 houses on a 2 x 3 grid
  std::string oddText = test::replaceFirst(formatHouseSetup(s.grid, s.houses), "HEIGHT = 8.5", "HIEGHT = 8.5");
  test::writeFile(dir.file("odd.setup"), oddText);
  CliRun odd = cli(dir, "setup check '" + dir.file("odd.setup") + "'");
  EXPECT_EQ(odd.code, 1);
  EXPECT_NE(odd.out.find("warning  the header says 3 houses but the grid is 2 x 3 = 6"), std::string::npos) << odd.out;
  EXPECT_NE(odd.out.find("  warning  line " + std::to_string(test::lineOf(oddText, "HIEGHT")) +
                         ": found the key \"HIEGHT\" where HEIGHT was expected (house 2, container 0)\n"),
            std::string::npos)
      << odd.out;
  EXPECT_NE(odd.out.find("2 warning(s)"), std::string::npos);

  // Negative counts are errors now, with their line.
  s.houses[1].Number_of_Male_Adult_Cohorts = -1;
  std::string negative = formatHouseSetup(s.grid, s.houses);
  test::writeFile(dir.file("negative.setup"), negative);
  CliRun neg = cli(dir, "setup check '" + dir.file("negative.setup") + "'");
  EXPECT_EQ(neg.code, 2);
  EXPECT_EQ(neg.err, "pellumar-cli: " + dir.file("negative.setup") + ", line " +
                         std::to_string(test::lineOf(negative, "NUMBER_OF_MALE_ADULT_COHORTS = -1")) +
                         ": NUMBER_OF_MALE_ADULT_COHORTS = -1: a count cannot be negative (house 1)\n");

  std::string text = test::replaceFirst(formatHouseSetup(s.grid, s.houses), "HEIGHT = 19.000000", "HEIGHT = ?");
  test::writeFile(dir.file("bad.setup"), text);
  CliRun bad = cli(dir, "setup check '" + dir.file("bad.setup") + "'");
  EXPECT_EQ(bad.code, 2);
  EXPECT_EQ(bad.err, "pellumar-cli: " + dir.file("bad.setup") + ", line " +
                         std::to_string(test::lineOf(text, "HEIGHT = ?")) +
                         ": expected a number after HEIGHT, found \"?\" (house 0, container 0)\n");

  EXPECT_EQ(cli(dir, "setup check '" + dir.file("absent.setup") + "'").code, 2);
}

TEST(CliSetup, ResaveWritesTheLayoutAndKeepsOutOnError) {
  test::TempDir dir;
  HouseSetup s = test::sampleTown();
  std::string layout = formatHouseSetup(s.grid, s.houses);
  std::string crlf;
  for (char c : layout) c == '\n' ? crlf += "\r\n" : crlf += c;
  test::writeFile(dir.file("in.setup"), crlf);
  EXPECT_EQ(cli(dir, "setup resave '" + dir.file("in.setup") + "' '" + dir.file("out.setup") + "'").code, 0);
  EXPECT_EQ(test::readFile(dir.file("out.setup")), layout);

  test::writeFile(dir.file("in.setup"), crlf.substr(0, crlf.size() / 2));
  CliRun r = cli(dir, "setup resave '" + dir.file("in.setup") + "' '" + dir.file("out.setup") + "'");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find(", line "), std::string::npos);
  EXPECT_EQ(test::readFile(dir.file("out.setup")), layout);

  // A header that counts fewer houses than the file holds loses none of them.
  test::writeFile(dir.file("in.setup"), test::replaceFirst(layout, "NUMBER_OF_HOUSES = 3", "NUMBER_OF_HOUSES = 1"));
  r = cli(dir, "setup resave '" + dir.file("in.setup") + "' '" + dir.file("out.setup") + "'");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find(": data after the last house (NUMBER_OF_HOUSES = 1)"), std::string::npos) << r.err;
  EXPECT_EQ(test::readFile(dir.file("out.setup")), layout);
}

TEST(CliSetup, GenerateMakesTheTownAskedFor) {
  test::TempDir dir;
  const std::string out = dir.file("town.setup");
  CliRun r = cli(dir, "setup generate --rows 3 --cols 4 --containers 2 --egg-cohorts 3 --seed 9 '" + out + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  HouseSetup town = readHouseSetupFile(out);
  EXPECT_EQ(town.grid, (GridSize{12, 3, 4}));
  ASSERT_EQ(town.houses.size(), 12u);
  for (const Building& b : town.houses) {
    ASSERT_EQ(b.Containers.size(), 2u);
    for (const Receptacle& c : b.Containers) EXPECT_EQ(c.Initial_Egg_Cohorts.size(), 3u);
  }
  EXPECT_NE(town.houses[0].Containers[0].Height, town.houses[0].Containers[1].Height);
  // Same seed, same town.
  cli(dir, "setup generate --rows 3 --cols 4 --containers 2 --egg-cohorts 3 --seed 9 '" + dir.file("again.setup") + "'");
  EXPECT_EQ(test::readFile(dir.file("again.setup")), test::readFile(out));

  r = cli(dir, "setup generate --rows -1 --cols 4 '" + out + "'");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "pellumar-cli: --rows: must be 0 or more, not -1 (see --help)\n");
}

TEST(CliSetup, OvitrapsFollowTheChosenPattern) {
  test::TempDir dir;
  const std::string in = dir.file("in.setup"), out = dir.file("out.setup");
  std::vector<Building> empty(12);
  saveHouseSetupFile(in, GridSize{12, 3, 4}, empty);

  CliRun r = cli(dir, "setup ovitraps '" + in + "' '" + out +
                          "' --region 1 1 0 2 --per-house 2 --release-date 30 --height 12 --surface 100");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "placed 6 ovitraps in 3 of 12 houses\n");
  HouseSetup town = readHouseSetupFile(out);
  const Receptacle trap = ovitrapContainer(30, 12, 100);
  for (std::size_t h = 0; h < 12; ++h) {
    bool inRegion = h >= 4 && h <= 6;
    ASSERT_EQ(town.houses[h].Containers.size(), inRegion ? 2u : 0u) << h;
    if (inRegion) {
      EXPECT_TRUE(town.houses[h].Containers[1] == trap);
    }
  }

  // A seeded random placement is the one the core makes from that seed.
  r = cli(dir, "setup ovitraps '" + in + "' '" + out + "' --random 0.5 --per-house 1 --seed 4");
  ASSERT_EQ(r.code, 0) << r.err;
  auto rng = std::make_unique<UniformGenerator>();
  rng->seed(4);
  std::vector<Building> expected = empty;
  placeOvitraps(expected, GridSize{12, 3, 4}, {OvitrapPattern::Kind::Random, 0.5}, 1,
                ovitrapContainer(365, 15, 201.06), *rng);
  EXPECT_TRUE(readHouseSetupFile(out).houses == expected);

  EXPECT_EQ(cli(dir, "setup ovitraps '" + in + "' '" + out + "'").code, 2);
  EXPECT_EQ(cli(dir, "setup ovitraps '" + in + "' '" + out + "' --everywhere --random 0.2").code, 2);
  for (const char* p : {"2", "-0.1", "nan", "x"}) {
    r = cli(dir, "setup ovitraps '" + in + "' '" + out + "' --random " + p);
    EXPECT_EQ(r.code, 2) << p;
    EXPECT_NE(r.err.find("pellumar-cli: --random: "), std::string::npos) << r.err;
  }
  EXPECT_EQ(cli(dir, "setup ovitraps '" + dir.file("absent") + "' '" + out + "' --everywhere").code, 2);
}

TEST(CliSetup, EveryCommandHasHelp) {
  test::TempDir dir;
  for (const char* cmd : {"setup", "setup check", "setup resave", "setup generate", "setup ovitraps"}) {
    CliRun r = cli(dir, std::string(cmd) + " --help");
    EXPECT_EQ(r.code, 0) << cmd;
    EXPECT_NE(r.out.find("Usage"), std::string::npos) << cmd;
  }
}

}  // namespace
}  // namespace pellumar
