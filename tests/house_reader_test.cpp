/*
 * Tests the house setup reader: parseHouseSetup reads text and readHouseSetupFile reads a path.
 * The reader takes values in layout order, so spelling, comments, spacing, line ends and number
 * forms change nothing, while keys that differ from the layout become warnings with line numbers.
 * A bad file throws HouseSetupError with a message, a line and a what() prefixed by the path, and
 * the caller's town keeps its old value. Further tests check that windowed and split reads
 * (detail::readHouseSetupFile) agree with one parse, that memory stays within the file's size in a
 * forked child with a limited address space, and that a named pipe is read.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "house/detail/house_setup_detail.h"
#include "house/house_setup_file.h"
#include "house_fixtures.h"
#include "params/parameter_store.h"
#include "test_support.h"

namespace pellumar {
namespace {

using test::lineOf;
using test::replaceFirst;
using test::sampleTown;

// Replaces every occurrence; the search restarts after the inserted text, so replacing "\n" with
// "\r\n" does not find its own "\n" again and loop.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The sample town as the writer formats it; every variant and bad file starts from this text.
std::string sampleText() {
  HouseSetup s = sampleTown();
  return formatHouseSetup(s.grid, s.houses);
}

// Texts that differ from the written layout in ways the positional reader
// must not notice.
struct Variant {
  const char* name;
  // Turns the formatted text into the variant to be read.
  std::function<std::string(std::string)> change;
};

// Every variant must read back as the sample town.
TEST(HouseSetupReader, ReadsTheSameTownWhateverTheKeysNumbersAndSpacing) {
  const Variant variants[] = {
      {"as written", [](std::string t) { return t; }},
      {"misspelt keys after the header",
       [](std::string t) {
         // body starts at the end of the NUMBER_OF_ROWS line, so the header keys stay intact; a
         // differing header key is an error, not a warning.
         auto body = t.find("\n", t.find("NUMBER_OF_ROWS"));
         std::string rest = replaceAll(t.substr(body), "NUMBER_OF", "NUMBRE_OF");
         rest = replaceAll(rest, "HEIGHT", "HIEGHT");
         return t.substr(0, body) + replaceAll(rest, "GENOTYPE", "GENOTYP");
       }},
      {"comments anywhere, holding anything",
       [](std::string t) {
         // Comment lines, including one holding "=", may stand between entries and after the last
         // one.
         t = replaceFirst(t, "HEIGHT = 19", "# a note = 2\n  # another\nHEIGHT = 19");
         return t + "# the end = here\n\n";
       }},
      {"house and container numbers out of order",
       [](std::string t) {
         t = replaceFirst(t, "HOUSE_NUMBER = 0", "HOUSE_NUMBER = 2");
         t = replaceFirst(t, "HOUSE_NUMBER = 2", "HOUSE_NUMBER = 0");
         // Container 1 gets the number 17, which must be read without effect.
         return replaceFirst(t, "CONTAINER_NUMBER = 1", "CONTAINER_NUMBER = 17");
       }},
      {"CR LF line ends", [](std::string t) { return replaceAll(t, "\n", "\r\n"); }},
      {"integers written with fractions",
       [](std::string t) {
         // Appends ".000000" to every value made only of digits with an optional leading minus:
         // "AGE = 3" becomes "AGE = 3.000000", while "HEIGHT = 19.000000" is left alone because it
         // holds a dot.
         std::string out;
         std::size_t start = 0;
         for (std::size_t end; (end = t.find('\n', start)) != std::string::npos; start = end + 1) {
           std::string line = t.substr(start, end - start);
           const std::size_t eq = line.rfind("= ");
           // Without "= " digits stays npos and the line is copied unchanged; the minus sign, if
           // present, is skipped.
           const std::size_t digits = eq == std::string::npos ? eq : eq + 2 + (line.compare(eq + 2, 1, "-") == 0);
           if (digits < line.size() && line.find_first_not_of("0123456789", digits) == std::string::npos)
             line += ".000000";
           out += line + '\n';
         }
         // Text after the last newline is kept as it is.
         return out + t.substr(start);
       }},
      {"reals with exponents",
       [](std::string t) {
         // Exponent forms with upper and lower case e and an explicit plus give the same values:
         // 2.2698e2 is 226.98.
         t = replaceAll(t, "= 226.980000", "= 2.2698e2");
         t = replaceAll(t, "= 0.250000", "= 25E-2");
         return replaceAll(t, "= 0.100000", "= +1e-1");
       }},
      {"no empty lines and no blanks",
       [](std::string t) { return replaceAll(replaceAll(t, "\n\n", "\n"), " = ", "="); }},
  };
  HouseSetup expected = sampleTown();
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    HouseSetup got = parseHouseSetup(v.change(sampleText()));
    EXPECT_EQ(got.grid, expected.grid);
    EXPECT_TRUE(got.houses == expected.houses);
  }
}

// Each raw value replaces the first container's height and must scan to the given double.
TEST(HouseSetupReader, ValuesScanLikeFormattedInput) {
  struct Case {
    const char* raw;
    double value;
  };
  const Case reals[] = {{"19", 19},        {"1e-05", 1e-05}, {"-1.5", -1.5}, {"+2", 2},
                        {".5", 0.5},       {"7.25 \t\r", 7.25}, {"1e-400", 0}, {"3.", 3},
                        {"  \r\n 4.5", 4.5}};
  for (const Case& c : reals) {
    SCOPED_TRACE(c.raw);
    HouseSetup s = parseHouseSetup(replaceFirst(sampleText(), "= 19.000000", std::string("= ") + c.raw));
    EXPECT_EQ(s.houses[0].Containers[0].Height, c.value);
  }
  // The first AGE is that of the first egg cohort, the first MATURE its flag.
  const Case ints[] = {{"3", 3}, {"2.000000", 2}, {"-4", -4}, {"+5", 5}, {"7.", 7}};
  for (const Case& c : ints) {
    SCOPED_TRACE(c.raw);
    HouseSetup s = parseHouseSetup(replaceFirst(sampleText(), "AGE = 3", std::string("AGE = ") + c.raw));
    EXPECT_EQ(s.houses[0].Containers[0].Initial_Egg_Cohorts[0].Age, c.value);
  }
  // Any nonzero flag, including 2 and -1, reads as true.
  const Case flags[] = {{"0", 0}, {"1", 1}, {"2", 1}, {"-1", 1}};
  for (const Case& c : flags) {
    SCOPED_TRACE(c.raw);
    HouseSetup s = parseHouseSetup(replaceFirst(sampleText(), "MATURE = 1", std::string("MATURE = ") + c.raw));
    EXPECT_EQ(s.houses[0].Containers[0].Initial_Egg_Cohorts[0].Mature, c.value != 0);
  }
}

TEST(HouseSetupReader, SexFollowsTheParityOfTheGenotype) {
  // The sample's larva has genotype 3 and its pupa genotype 2.
  HouseSetup s = parseHouseSetup(sampleText());
  EXPECT_TRUE(s.houses[0].Containers[0].Initial_Larval_Cohorts[0].Sex);
  EXPECT_FALSE(s.houses[0].Containers[0].Initial_Pupal_Cohorts[0].Sex);

  // Genotype 4 is even, so the larva's flag turns false.
  std::string swapped = replaceFirst(sampleText(), "GENOTYPE = 3", "GENOTYPE = 4");
  // The egg cohort also has genotype 2 and Wolbachia 1 but release date 12, so adding release date
  // 7 picks the pupa's genotype; -1 is odd, so its flag turns true.
  swapped = replaceFirst(swapped, "GENOTYPE = 2\n\nWOLBACHIA = 1\n\nRELEASE_DATE = 7",
                         "GENOTYPE = -1\n\nWOLBACHIA = 1\n\nRELEASE_DATE = 7");
  s = parseHouseSetup(swapped);
  EXPECT_FALSE(s.houses[0].Containers[0].Initial_Larval_Cohorts[0].Sex);
  EXPECT_TRUE(s.houses[0].Containers[0].Initial_Pupal_Cohorts[0].Sex);
}

TEST(HouseSetupReader, NoHousesLeavesTheListEmpty) {
  // The file lists columns before rows, while GridSize holds the house count, then rows, then
  // columns, so the grid reads {0, 2, 4}.
  HouseSetup s = parseHouseSetup(
      "# PELLUMAR house setup file\nNUMBER_OF_HOUSES = 0\nNUMBER_OF_COLUMNS = 4\nNUMBER_OF_ROWS = 2\n# only comments\n");
  EXPECT_EQ(s.grid, (GridSize{0, 2, 4}));
  EXPECT_TRUE(s.houses.empty());
}

TEST(HouseSetupReader, ACountOfZeroReadsNoBlocks) {
  // With no containers, the next value read is the female adult count; the
  // keys after the header differ from the layout's and are warnings.
  const std::string text =
      "NUMBER_OF_HOUSES = 1\nNUMBER_OF_COLUMNS = 1\nNUMBER_OF_ROWS = 1\n"
      "HOUSE_NUMBER = 0\nNUMBER_OF_CONTAINERS = 0\n"
      "NUMBER_OF_FEMALE_ADULT_COHORTS = 1\n"
      "N = 12\nPD = 0.5\nAGE = 6\nW = 2.25\nMATURE = 1\nNULLIPAROUS = 0\nG = 1\nWB = 1\nRD = 3\n"
      "NUMBER_OF_MALE_ADULT_COHORTS = 0\n";
  HouseSetup s = parseHouseSetup(text);
  ASSERT_EQ(s.houses.size(), 1u);
  const Building& b = s.houses[0];
  EXPECT_EQ(b.Number_of_Containers, 0);
  EXPECT_TRUE(b.Containers.empty());
  ASSERT_EQ(b.Female_Adult_Cohorts.size(), 1u);
  // The values, read by position, equal the sample's first female cohort.
  EXPECT_EQ(b.Female_Adult_Cohorts[0], sampleTown().houses[0].Female_Adult_Cohorts[0]);
  EXPECT_EQ(b.Number_of_Male_Adult_Cohorts, 0);
  EXPECT_EQ(s.warningCount, 6u);
  EXPECT_EQ(s.warnings.front(),
            "line 7: found the key \"N\" where NUMBER_OF_FEMALE_ADULTS was expected (house 0, female adult cohort 0)");
}

TEST(HouseSetupReader, KeysThatDifferFromTheLayoutAreWarningsWithTheirLines) {
  // A misspelt key and a line with no key before its "=" both keep their values and only warn.
  std::string text = replaceFirst(sampleText(), "HEIGHT = 19", "HIEGHT = 19");
  text = replaceFirst(text, "WOLBACHIA = 2", " = 2");
  HouseSetup s = parseHouseSetup(text);
  EXPECT_TRUE(s.houses == sampleTown().houses);
  EXPECT_EQ(s.warnings,
            (std::vector<std::string>{
                "line " + std::to_string(lineOf(text, "HIEGHT")) +
                    ": found the key \"HIEGHT\" where HEIGHT was expected (house 0, container 0)",
                "line " + std::to_string(lineOf(text, "\n = 2") + 1) +
                    ": found no key where WOLBACHIA was expected (house 0, container 0, larval cohort 0)"}));
  EXPECT_EQ(s.warningCount, 2u);
  // The unaltered sample text raises no warnings.
  EXPECT_TRUE(parseHouseSetup(sampleText()).warnings.empty());

  // A town of misspellings lists the first hundred and counts them all.
  HouseSetup big;
  // Three hundred empty houses give three hundred misspelt HOUSE_NUMBER keys.
  big.grid = GridSize{300, 1, 300};
  big.houses.resize(300);
  test::TempDir dir;
  text = replaceAll(formatHouseSetup(big.grid, big.houses), "HOUSE_NUMBER", "HOUSE_NR");
  test::writeFile(dir.file("big.setup"), text);
  s = readHouseSetupFile(dir.file("big.setup"));
  // All 300 are counted, but only the first 100 are kept, the last of them house 99's.
  EXPECT_EQ(s.warningCount, 300u);
  ASSERT_EQ(s.warnings.size(), 100u);
  EXPECT_EQ(s.warnings[99], "line " + std::to_string(lineOf(text, "HOUSE_NR = 99")) +
                                ": found the key \"HOUSE_NR\" where HOUSE_NUMBER was expected (house 99)");
}

// Bad files: each names the line and what was expected, and the town the
// user had stays as it was.
struct BadFile {
  const char* name;
  std::function<std::string(std::string)> change;
  // A non-empty lineText names the error's line through lineOf.
  const char* lineText;  // text on the line the error names; "" for the last line
  const char* message;
};

// Every bad file must throw with its message and line, and leave the caller's town unchanged.
TEST(HouseSetupReader, BadFilesNameTheLineAndLeaveTheTownAsItWas) {
  const BadFile cases[] = {
      {"file ends before a key",
       [](std::string t) { return t.substr(0, t.rfind("NUMBER_OF_MALE_ADULT_COHORTS")); }, "",
       "the file ends where NUMBER_OF_MALE_ADULT_COHORTS was expected (house 2)"},
      {"file ends after the last =",
       [](std::string t) { return t.substr(0, t.rfind("= 0")) + "= "; },
       "",
       "expected a whole number after NUMBER_OF_MALE_ADULT_COHORTS, found the end of the file (house 2)"},
      {"real that does not scan",
       [](std::string t) { return replaceFirst(t, "HEIGHT = 19.000000", "HEIGHT = abc"); },
       "HEIGHT = abc", "expected a number after HEIGHT, found \"abc\" (house 0, container 0)"},
      {"sign without digits",
       [](std::string t) { return replaceFirst(t, "SURFACE = 201.060000", "SURFACE = -.e5"); },
       "SURFACE = -.e5", "expected a number after SURFACE, found \"-.e5\" (house 0, container 1)"},
      {"integer that does not scan",
       [](std::string t) { return replaceFirst(t, "AGE = 3", "AGE = x3"); }, "AGE = x3",
       "expected a whole number after AGE, found \"x3\" (house 0, container 0, egg cohort 0)"},
      {"value missing between two =",
       [](std::string t) { return replaceFirst(t, "NUMBER_OF_PUPAE = 8.000000", "NUMBER_OF_PUPAE = "); },
       "NUMBER_OF_PUPAE = \n",
       "expected a number after NUMBER_OF_PUPAE, found \"PHYS_DEV = 0.750000\" "
       "(house 0, container 0, pupal cohort 0)"},
      {"integer too large",
       [](std::string t) { return replaceFirst(t, "WOLBACHIA = 2", "WOLBACHIA = 99999999999"); },
       "WOLBACHIA = 99999999999", "WOLBACHIA is too large for a whole number (house 0, container 0, larval cohort 0)"},
      {"real too large",
       [](std::string t) { return replaceFirst(t, "NUMBER_OF_FEMALE_ADULTS = 12.000000", "NUMBER_OF_FEMALE_ADULTS = 1e999"); },
       "NUMBER_OF_FEMALE_ADULTS = 1e999", "NUMBER_OF_FEMALE_ADULTS is too large for a number (house 0, female adult cohort 0)"},
      {"house count beyond the file",
       [](std::string t) { return replaceFirst(t, "NUMBER_OF_HOUSES = 3", "NUMBER_OF_HOUSES = 2000000000"); },
       "NUMBER_OF_HOUSES = 2000000000", "NUMBER_OF_HOUSES = 2000000000 is more than the rest of the file can hold"},
      {"container count beyond the file",
       [](std::string t) { return replaceFirst(t, "NUMBER_OF_CONTAINERS = 2", "NUMBER_OF_CONTAINERS = 5000"); },
       "NUMBER_OF_CONTAINERS = 5000", "NUMBER_OF_CONTAINERS = 5000 is more than the rest of the file can hold (house 0)"},
      {"egg cohort count beyond the file",
       [](std::string t) {
         // 2147483647 is the largest int; it must fail the size check instead of being allocated.
         return replaceFirst(t, "NUMBER_OF_INITIAL_EGG_COHORTS = 2", "NUMBER_OF_INITIAL_EGG_COHORTS = 2147483647");
       },
       "NUMBER_OF_INITIAL_EGG_COHORTS = 2147483647",
       "NUMBER_OF_INITIAL_EGG_COHORTS = 2147483647 is more than the rest of the file can hold (house 0, container 0)"},
      {"fewer houses counted than the file holds",
       [](std::string t) { return replaceFirst(t, "NUMBER_OF_HOUSES = 3", "NUMBER_OF_HOUSES = 1"); },
       "HOUSE_NUMBER = 1", "data after the last house (NUMBER_OF_HOUSES = 1): \"HOUSE_NUMBER = 1\""},
      {"data after the last house", [](std::string t) { return t + "\n# more\nEXTRA = junk\n"; }, "EXTRA",
       "data after the last house (NUMBER_OF_HOUSES = 3): \"EXTRA = junk\""},
      {"a header key that differs",
       [](std::string t) { return replaceFirst(t, "NUMBER_OF_COLUMNS", "NUMBER_OF_COLS"); }, "NUMBER_OF_COLS",
       "found the key \"NUMBER_OF_COLS\" where NUMBER_OF_COLUMNS was expected"},
      {"a configuration file",
       [](std::string) { return std::string("# PELLUMAR configuration file\n\n\n\nSIMULATION_MODE1 = 1\n"); },
       "SIMULATION_MODE1", "found the key \"SIMULATION_MODE1\" where NUMBER_OF_HOUSES was expected"},
      {"a line without =",
       [](std::string t) { return replaceFirst(t, "HEIGHT = 19", "stray words\nHEIGHT = 19"); }, "stray",
       "expected the entry HEIGHT, found \"stray words\" (house 0, container 0)"},
      {"negative house count",
       [](std::string t) { return replaceFirst(t, "NUMBER_OF_HOUSES = 3", "NUMBER_OF_HOUSES = -1"); },
       "NUMBER_OF_HOUSES", "NUMBER_OF_HOUSES = -1: a count cannot be negative"},
      {"negative grid",
       [](std::string t) { return replaceFirst(t, "NUMBER_OF_ROWS = 1", "NUMBER_OF_ROWS = -2"); },
       "NUMBER_OF_ROWS", "NUMBER_OF_ROWS = -2: a grid size cannot be negative"},
      {"negative container count",
       [](std::string t) { return replaceFirst(t, "NUMBER_OF_CONTAINERS = 0", "NUMBER_OF_CONTAINERS = -2"); },
       "NUMBER_OF_CONTAINERS = -2", "NUMBER_OF_CONTAINERS = -2: a count cannot be negative (house 1)"},
      {"hexadecimal real",
       [](std::string t) { return replaceFirst(t, "HEIGHT = 19.000000", "HEIGHT = 0x1p3"); }, "HEIGHT",
       "expected a number after HEIGHT, found \"0x1p3\" (house 0, container 0)"},
      {"exponent without digits",
       [](std::string t) { return replaceFirst(t, "HEIGHT = 19.000000", "HEIGHT = 1e"); }, "HEIGHT",
       "expected a number after HEIGHT, found \"1e\" (house 0, container 0)"},
      {"letters after a real",
       [](std::string t) { return replaceFirst(t, "HEIGHT = 19.000000", "HEIGHT = 7.25abc"); }, "HEIGHT",
       "expected a number after HEIGHT, found \"7.25abc\" (house 0, container 0)"},
      {"letters after an integer",
       [](std::string t) { return replaceFirst(t, "AGE = 3", "AGE = 7days"); }, "AGE = 7days",
       "expected a whole number after AGE, found \"7days\" (house 0, container 0, egg cohort 0)"},
      {"fraction in an integer",
       [](std::string t) { return replaceFirst(t, "AGE = 3", "AGE = 2.5"); }, "AGE = 2.5",
       "expected a whole number after AGE, found \"2.5\" (house 0, container 0, egg cohort 0)"},
      {"decimal comma",
       [](std::string t) { return replaceFirst(t, "SURFACE = 226.980000", "SURFACE = 49,31"); }, "SURFACE = 49",
       "SURFACE holds \"49,31\": the decimal separator in these files is \".\" (house 0, container 0)"},
      {"a unit after the value",
       [](std::string t) { return replaceFirst(t, "HEIGHT = 19.000000", "HEIGHT = 19.000000 cm"); }, "HEIGHT",
       "expected the line to end after the value of HEIGHT, found \"cm\" (house 0, container 0)"},
      {"count larger than the blocks present",
       [](std::string t) {
         // Overwrites the 24 characters of house 2's "NUMBER_OF_CONTAINERS = 1" with a count of 2,
         // so the file ends inside a second container.
         auto at = t.rfind("NUMBER_OF_CONTAINERS = 1");
         return t.replace(at, 24, "NUMBER_OF_CONTAINERS = 2");
       },
       "", "the file ends where RELEASE_DATE was expected (house 2, container 1)"},
  };

  test::TempDir dir;
  const std::string path = dir.file("bad.setup");
  const HouseSetup before = sampleTown();
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.change(sampleText());
    test::writeFile(path, text);
    // With no lineText the error is on the last line: a text with N newlines ends on line N + 1.
    long expectedLine = *c.lineText ? lineOf(text, c.lineText)
                                    : 1 + static_cast<long>(std::count(text.begin(), text.end(), '\n'));
    HouseSetup town = before;
    try {
      // town is assigned only if the read returns, so a throw leaves it as it was.
      town = readHouseSetupFile(path);
      ADD_FAILURE() << "no error";
    } catch (const HouseSetupError& e) {
      EXPECT_EQ(e.message, c.message);
      EXPECT_EQ(e.line, expectedLine);
      // what() joins the path, the line and the message.
      EXPECT_EQ(std::string(e.what()), path + ", line " + std::to_string(expectedLine) + ": " + c.message);
    }
    EXPECT_TRUE(town.houses == before.houses);
    EXPECT_EQ(town.grid, before.grid);
  }
}

TEST(HouseSetupReader, MissingFileOrFolderIsAnErrorNamingIt) {
  test::TempDir dir;
  for (const std::string& path : {dir.file("absent.setup"), dir.path().string()}) {
    SCOPED_TRACE(path);
    HouseSetup town = sampleTown();
    try {
      town = readHouseSetupFile(path);
      ADD_FAILURE() << "no error";
    } catch (const HouseSetupError& e) {
      EXPECT_EQ(e.line, 0);
      EXPECT_EQ(std::string(e.what()).rfind(path + ": cannot open", 0), 0u) << e.what();
    }
    EXPECT_TRUE(town.houses == sampleTown().houses);
  }
}

// A header that disagrees with the house count (2×5 = 10 cells for 3 houses) is read as written.
TEST(HouseSetupReader, HeaderThatDisagreesWithTheGridIsReadAsItIs) {
  test::TempDir dir;
  HouseSetup s = sampleTown();
  s.grid = GridSize{3, 2, 5};
  test::writeFile(dir.file("town.setup"), formatHouseSetup(s.grid, s.houses));
  const HouseSetup read = readHouseSetupFile(dir.file("town.setup"));
  EXPECT_TRUE(read.houses == s.houses);
  EXPECT_EQ(read.grid, (GridSize{3, 2, 5}));
}

TEST(HouseSetupReader, LargeFilesReadAcrossChunkBoundaries) {
  // Long enough to need several refills of the read window, with values cut
  // at every possible offset of a window boundary somewhere in the file.
  HouseSetup town;
  town.grid = GridSize{1000, 25, 40};
  town.houses.resize(1000);
  for (std::size_t h = 0; h < town.houses.size(); ++h) {
    Building& b = town.houses[h];
    // House h gets h % 4 containers and container c gets c egg cohorts; heights step by 0.125 and
    // numbers end in .5, so they survive six decimals exactly.
    b.Containers.resize(h % 4);
    b.Number_of_Containers = static_cast<int>(h % 4);
    for (std::size_t c = 0; c < b.Containers.size(); ++c) {
      b.Containers[c].Height = static_cast<double>(h) + 0.125 * static_cast<double>(c);
      b.Containers[c].Initial_Egg_Cohorts.resize(c);
      b.Containers[c].Number_of_Initial_Egg_Cohorts = static_cast<int>(c);
      for (auto& e : b.Containers[c].Initial_Egg_Cohorts) e.Number = 1234567.5 + static_cast<double>(h);
    }
  }
  std::string text = formatHouseSetup(town.grid, town.houses);
  // Over a million bytes, so the read window has to be refilled many times.
  ASSERT_GT(text.size(), 1000000u);
  test::TempDir dir;
  test::writeFile(dir.file("big.setup"), text);
  HouseSetup got = readHouseSetupFile(dir.file("big.setup"));
  EXPECT_TRUE(got.houses == town.houses);
}

// Window sizes down to one byte must read the same town and raise the same error as a single
// parse.
TEST(HouseSetupReader, AnyReadWindowGivesTheSameTownOrTheSameError) {
  test::TempDir dir;
  const std::string path = dir.file("town.setup");
  const std::string good = sampleText();
  const std::string bad = replaceFirst(good, "AVERAGE_LIPID_RESERVE = 0.200000", "AVERAGE_LIPID_RESERVE = ?!");
  test::writeFile(path, good);
  for (std::size_t window : {1, 2, 3, 5, 8, 13, 64, 1000}) {
    SCOPED_TRACE(window);
    EXPECT_TRUE(detail::readHouseSetupFile(path, window).houses == sampleTown().houses);
  }
  std::string expected;
  try {
    // The in-memory parse with the same path gives the expected message for the windowed reads to
    // match.
    parseHouseSetup(bad, path);
  } catch (const HouseSetupError& e) {
    expected = e.what();
  }
  // Checks that the expected message points at the pupa's lipid reserve, so the comparisons below
  // test the right error.
  ASSERT_NE(expected.find("found \"?!\" (house 0, container 0, pupal cohort 0)"), std::string::npos) << expected;
  test::writeFile(path, bad);
  for (std::size_t window : {1, 2, 7, 4096}) {
    SCOPED_TRACE(window);
    try {
      detail::readHouseSetupFile(path, window);
      ADD_FAILURE() << "no error";
    } catch (const HouseSetupError& e) {
      EXPECT_EQ(e.what(), expected);
    }
  }
}

// text with the first occurrence of from at or after the given share of
// its length replaced by to.
std::string replaceAfter(std::string text, double share, const std::string& from, const std::string& to) {
  auto at = text.find(from, static_cast<std::size_t>(static_cast<double>(text.size()) * share));
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(HouseSetupReader, TwoReadersGiveWhatOneGivesByteForByteAndLineForLine) {
  // The second reader starts at the first house line after the middle of
  // the file. Whatever stands there, and wherever a fault lies, the town,
  // the warnings and the error are those of one reader going through.
  HouseSetup town = sampleTown();
  // Forty houses, cycling through the sample's three (h % 3), so both halves hold every kind of
  // block.
  town.grid = GridSize{40, 4, 10};
  for (std::size_t h = 3; h < 40; ++h) town.houses.push_back(town.houses[h % 3]);
  const std::string text = formatHouseSetup(town.grid, town.houses);
  const Variant variants[] = {
      {"as written", [](std::string t) { return t; }},
      {"CR LF line ends", [](std::string t) { return replaceAll(t, "\n", "\r\n"); }},
      {"a fault in the second half",
       [](std::string t) { return replaceAfter(t, 0.7, "AGE = 3", "AGE = x3"); }},
      {"a fault in the first half",
       [](std::string t) { return replaceAfter(t, 0.2, "HEIGHT = 19.000000", "HEIGHT = 19 cm"); }},
      {"a fault just after the middle",
       [](std::string t) { return replaceAfter(t, 0.5, "HOUSE_NUMBER = ", "HOUSE_NUMBER = ?"); }},
      {"a house line that is no house's",
       [](std::string t) {
         // Renames the first house key after the middle and turns the next container key into
         // HOUSE_NUMBER, so a house key stands where the layout expects a container.
         t = replaceAfter(t, 0.5, "HOUSE_NUMBER = ", "HOUSE_NR = ");
         return replaceAfter(t, 0.5, "\nCONTAINER_NUMBER = ", "\nHOUSE_NUMBER = ");
       }},
      {"misspelt keys in the second half",
       [](std::string t) { return replaceAfter(replaceAfter(t, 0.6, "HEIGHT", "HIEGHT"), 0.9, "GENOTYPE", "GENOTYP"); }},
      {"fewer houses counted than the file holds",
       [](std::string t) { return replaceFirst(t, "NUMBER_OF_HOUSES = 40", "NUMBER_OF_HOUSES = 39"); }},
      {"more houses counted than the file holds",
       [](std::string t) { return replaceFirst(t, "NUMBER_OF_HOUSES = 40", "NUMBER_OF_HOUSES = 41"); }},
      {"comments after the last house", [](std::string t) { return t + "# the end\n\n"; }},
      {"data after the last house", [](std::string t) { return t + "EXTRA = 1\n"; }},
      {"a count in the second half larger than its blocks",
       [](std::string t) { return replaceAfter(t, 0.8, "NUMBER_OF_CONTAINERS = 1", "NUMBER_OF_CONTAINERS = 2"); }},
  };
  test::TempDir dir;
  const std::string path = dir.file("town.setup");
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    // Each variant is parsed in memory and written to the file read by the split readers.
    const std::string changed = v.change(text);
    test::writeFile(path, changed);
    std::string alone;
    HouseSetup one;
    try {
      // alone stays empty when the single parse succeeds and holds its what() when it fails.
      one = parseHouseSetup(changed, path);
    } catch (const HouseSetupError& e) {
      alone = e.what();
    }
    // Windows of 64 bytes, 4 KiB and 256 KiB.
    for (std::size_t window : {64, 4096, 1 << 18}) {
      SCOPED_TRACE(window);
      try {
        HouseSetup two = detail::readHouseSetupFile(path, window, 0);
        // A split read that succeeds is only right if the single parse succeeded too.
        EXPECT_EQ(alone, "");
        EXPECT_TRUE(two.houses == one.houses);
        EXPECT_EQ(two.warnings, one.warnings);
        EXPECT_EQ(two.warningCount, one.warningCount);
        // Comparing the formatted texts also covers the grid and catches any byte that differs.
        EXPECT_TRUE(formatHouseSetup(two.grid, two.houses) == formatHouseSetup(one.grid, one.houses));
      } catch (const HouseSetupError& e) {
        EXPECT_EQ(e.what(), alone);
      }
    }
  }
}

// Reads path in a child whose address space may grow by at most extra
// bytes; gives what the read ended with.
std::string readWithin(const std::string& path, std::size_t extra) {
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    long pages = 0;
    // The first field of /proc/self/statm is the process's total size in pages.
    std::ifstream("/proc/self/statm") >> pages;
    rlimit limit{};
    // The limit is the current size in bytes (pages × page size) plus extra, so extra is all the
    // read may add.
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + extra;
    ::setrlimit(RLIMIT_AS, &limit);
    std::string result = "read";
    try {
      // "read" is sent if the read returns, otherwise the error's what() or "std::bad_alloc".
      readHouseSetupFile(path);
    } catch (const HouseSetupError& e) {
      result = e.what();
    } catch (const std::bad_alloc&) {
      result = "std::bad_alloc";
    }
    // _exit after the write leaves the child without running the parent's test teardown.
    ssize_t ignored = ::write(out[1], result.data(), result.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(out[1]);
  std::string result;
  char buf[512];
  // Reads until end of file, which comes once the child exits, since the parent closed its own
  // write end.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) result.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  ::waitpid(child, nullptr, 0);
  return result;
}

TEST(HouseSetupReader, MemoryFollowsTheFileWhateverTheCountsSay) {
  // 19.6 MB of blanks under a count of two million houses: the count passes
  // the size check, but what is set aside for it stays within the file's
  // size, and the read ends in "the file ends", not in a lack of memory.
  test::TempDir dir;
  const std::string path = dir.file("blanks.setup");
  const std::string header = "NUMBER_OF_HOUSES = 2000000\nNUMBER_OF_COLUMNS = 1\nNUMBER_OF_ROWS = 1\n";
  test::writeFile(path, header + std::string(19600000, '\n'));
  // The child may grow by twice the file's size plus 64 MiB.
  EXPECT_EQ(readWithin(path, 2 * 19600000 + (64u << 20)),
            path + ", line " + std::to_string(19600004) + ": the file ends where HOUSE_NUMBER was expected (house 0)");

  // When memory does run out, the message names the file.
  std::string houses;
  // Each house is four "=0" lines, 12 bytes, so two million houses make 24 MB of text.
  for (int h = 0; h < 2000000; ++h) houses += "=0\n=0\n=0\n=0\n";
  test::writeFile(path, header + houses);
  // With only 64 MiB to spare the read runs out of memory, and the message must name the file.
  EXPECT_EQ(readWithin(path, 64u << 20), path + ": not enough memory to read the town");
}

TEST(HouseSetupReader, PipeOfUnknownLengthGrowsItsListsAsRecordsArrive) {
  // A count cannot be checked against the size of a pipe, so nothing may be
  // set aside for it: two thousand million houses must end in "the file
  // ends", not in an attempt to hold them all.
  test::TempDir dir;
  const std::string fifo = dir.file("town.fifo");
  // A FIFO has no size to check a count against.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string text = replaceFirst(sampleText(), "NUMBER_OF_HOUSES = 3", "NUMBER_OF_HOUSES = 2000000000");
  // The writer thread's open blocks until the reader opens the FIFO, so it runs alongside the
  // read.
  std::thread writer([&] { test::writeFile(fifo, text); });
  try {
    readHouseSetupFile(fifo);
    ADD_FAILURE() << "no error";
  } catch (const HouseSetupError& e) {
    // The file holds only houses 0 to 2, so the read ends where house 3 should begin.
    EXPECT_EQ(e.message, "the file ends where HOUSE_NUMBER was expected (house 3)");
  }
  // join waits until the writer has passed all the text.
  writer.join();
}

}  // namespace
}  // namespace pellumar
