// Experiment files: their mistakes, the expansion into points and runs, and
// the runs folder plan writes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <set>

#include "config/config_loader.h"
#include "config/config_writer.h"
#include "experiment/json_text.h"
#include "experiment/plan.h"
#include "experiment/run_folder.h"
#include "experiment/sha256.h"
#include "params/key_rules.h"
#include "test_support.h"

namespace pellumar {
namespace {

namespace fs = std::filesystem;

// Each of the three messages is checked against its expected digest.
TEST(Sha256, StandardVectors) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million 'a's go in 997-byte updates: 1003 full pieces (999,991 bytes) and a last one of 9.
  // Since 997 is not a multiple of the 64-byte block, pieces start and end inside blocks.
  Sha256 million;  // fed in uneven pieces across block boundaries
  std::string a(997, 'a');
  for (int left = 1000000; left > 0; left -= 997) million.update(a.data(), std::min(left, 997));
  EXPECT_EQ(million.hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

class ExperimentPlan : public ::testing::Test {
 protected:
  // Every test gets its own copy of the default house setup as town.setup, so experiment files can
  // name it relative to themselves.
  void SetUp() override {
    fs::copy_file(std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.setup", dir.file("town.setup"));
  }
  // The default name is exp.toml, so each call overwrites the previous experiment and returns the
  // same path.
  std::string write(const std::string& text, const std::string& name = "exp.toml") {
    test::writeFile(dir.file(name), text);
    return dir.file(name);
  }
  test::TempDir dir;
};

TEST_F(ExperimentPlan, MistakesNameTheLineAndWhatIsWrong) {
  struct Case {
    const char* text;  // after the setup line
    int line;
    const char* says;
  };
  const Case cases[] = {
      {"[vary]\nNOMINAL_DAILY_SURVIVAL_EGG = [0.9]", 3, "is not a configuration key (did you mean NOMINAL_DAILY_SURVIVAL_EGGS?)"},
      {"[set]\nNUMBER_OF_DAYS = 2.5", 3, "NUMBER_OF_DAYS takes a whole number, not 2.5"},
      {"[set]\nNUMBER_OF_DAYS = \"ten\"", 3, "takes a whole number, not a text"},
      {"[set]\nNOMINAL_DAILY_SURVIVAL_EGGS = true", 3, "takes a number, not true/false"},
      {"[set]\nEGGS_SEX_PERCENTAGE_FEMALE = 50", 3, "a key the configuration file never carries"},
      {"[vary]\nNUMBER_OF_ROWS = [1, 2]", 3, "belongs to the house setup"},
      {"[vary]\nSIMULATION_MODE2 = [0, 1]", 3, "always written as 1"},
      {"[set]\nRESULTS_DIR = \"out\"", 3, "always written empty"},
      {"[vary]\nMALE_LARVAE_CONVERSION_RATE_OF_CADAVERS_TO_FOOD = [0.1]", 3, "set FEMALE_LARVAE_CONVERSION_RATE_OF_CADAVERS_TO_FOOD instead"},
      // Keys the editor sets for the engine.
      {"[set]\nDEVELOPMENT_MODE = 1", 3, "[set]: DEVELOPMENT_MODE cannot be set: the editor always writes 0 here"},
      {"[vary]\nFEMALE_MAXIMUM_AGE_2 = [30, 40]", 3, "FEMALE_MAXIMUM_AGE_2 cannot be set: the editor writes FEMALE_MAXIMUM_AGE_1 here; set FEMALE_MAXIMUM_AGE_1 instead"},
      {"[[scenario]]\nname = \"a\"\nMINIMUM_DEVELOPMENTAL_TEMPERATURE = 12.5", 4, "the editor always writes 0 here"},
      {"[sample]\ncount = 5\nranges = { FITNESS_COST_STAGE_SPECIFIC_AGE = [0, 1] }", 4, "the editor writes 1 here when FITNESS_COST_STAGE is 3, else 0; set FITNESS_COST_STAGE instead"},
      {"[vary]\nADULTICIDE_EFFICACY = { from = 0.9, to = 0.5, step = 0.1 }", 3, "the range runs backwards"},
      {"[vary]\nADULTICIDE_EFFICACY = { from = 0.5, to = 0.9, step = 0 }", 3, "the step is zero"},
      {"[vary]\nADULTICIDE_EFFICACY = []", 3, "the list of values is empty"},
      {"[vary]\nADULTICIDE_EFFICACY = 0.5", 3, "a single value belongs under [set]"},
      {"[vary]\nADULTICIDE_SIZE = { from = 1, to = 9, step = 2.5 }", 3, "takes whole numbers, not 2.5"},
      {"[vary]\nADULTICIDE_EFFICACY = { from = 0.1, to = 1, count = 3, scale = \"log\", step = 1 }", 3, "either step or count"},
      {"[vary]\nADULTICIDE_EFFICACY = { from = 0, to = 1, count = 3, scale = \"log\" }", 3, "above zero"},
      {"[vary]\nADULTICIDE_SIZE = [1, 2]\n[set]\nADULTICIDE_SIZE = 3", 5, "also varies"},
      {"configuration = \"missing.conf\"", 2, "configuration: cannot read"},
      {"replicates = 0", 2, "replicates must be at least 1"},
      {"order = \"random\"", 2, "order is \"interleaved\" or \"grouped\""},
      {"replicate = 3", 2, "unknown setting \"replicate\""},
      {"name = \"a\\nrm -rf ~\"", 2, "name cannot hold control characters"},
      {"NUMBER_OF_DAYS = 10", 2, "is a configuration key: put it under [set] or [vary]"},
      {"replicates = ", 2, ""},  // TOML syntax: toml++ says what
      {"[sample]\ncount = 5\nranges = { ADULTICIDE_EFFICACY = [0.9, 0.5] }", 4, "runs backwards"},
      {"[sample]\ncount = 5\nranges = { WEATHER_YEAR_ONE = [0, 1] }", 4, "a text key cannot be sampled"},
      {"[sample]\ncount = 5\nranges = { ADULTICIDE_EFFICACY = [0.1, 0.5] }\n[vary]\nADULTICIDE_SIZE = [1]", 2, "either [vary] or [sample]"},
      {"[set]\nDESTINATION = 1", 3, "one shared place (DESTINATION = 1)"},
      {"[set]\nWEATHER_YEAR_ONE = \"year#1.txt\"", 3, "cannot hold \"#\""},
      {"[set]\nWEATHER_YEAR_ONE = \"a\\nDESTINATION = 1\"", 3, "cannot hold a line break"},
      {"[[scenario]]\nGENETIC_CONTROL_METHOD = 2", 2, "has no name"},
      {"[[scenario]]\nname = \"a\\nb\"", 3, "[[scenario]] 1: the name cannot hold control characters"},
      {"[vary]\nNUMBER_OF_DAYS = { from = 1, to = 3, count = 7 }", 3, "the range gives 1 more than once (1, 1, 2, 2, 2, 3, 3)"},
      {"[vary]\nNUMBER_OF_DAYS = [100, 200,\n  100]", 4, "100 is listed twice; a point is repeated through replicates"},
      {"[set]\nADULTICIDE_SIZE = 3\n[[scenario]]\nname = \"big\"\nADULTICIDE_SIZE = 9", 6, "which [set] sets too"},
      {"[set]\nWEATHER_YEAR_ONE = \"y\\u001b[2J.txt\"", 3, "cannot hold control characters (a tab, an escape)"},
      {"[set]\n\"NUMBER_OF\\u0000DAYS\" = 3", 3, "[set]: NUMBER_OF\\x00DAYS is not a configuration key"},
      {"[[scenario]]\nname = \"w\"\nGENETIC_CONTROL_METHOD = 2\n[vary]\nGENETIC_CONTROL_METHOD = [1, 2]", 4, "which also varies"},
      {"[vary]\nADULTICIDE_SIZE = { from = 1, to = 1000, step = 1 }\nADULTICIDE_EFFICACY = { from = 0, to = 1, count = 101 }", 2, "more than 100000; plan with --force"},
      // Characters the TOML parser cannot classify itself, where it looks
      // for blanks: quoted as written.
      {"[vary]\nFITNESS_COST_STAGE = [0, \xC9\x9Et]", 3, ""},
      {"[set]\n\"NUMBER_OF_DAYS\xEF\xBB\xBC\" = 3", 3, "[set]: NUMBER_OF_DAYS\xEF\xBB\xBC is not a configuration key"},
      {"name = \"\\U000400A1\"", 2, "the character U+400A1 is not assigned in Unicode"},
  };
  for (const Case& c : cases) {
    std::string path = write(std::string("setup = \"town.setup\"\n") + c.text + "\n");
    try {
      makePlan(path);
      ADD_FAILURE() << "no error for:\n" << c.text;
    } catch (const ExperimentError& e) {
      // Line, message and the "path:line:" prefix of what() are each checked.
      EXPECT_EQ(e.line, c.line) << e.what();
      EXPECT_NE(e.message.find(c.says), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind(path + ":" + std::to_string(c.line) + ":", 0), 0u) << e.what();
    }
  }
  // No town, or a town that cannot be read.
  EXPECT_THROW(makePlan(write("replicates = 2\n")), ExperimentError);
  test::writeFile(dir.file("bad.setup"), "# PELLUMAR house setup file\nNUMBER_OF_HOUSES = 2\n");
  try {
    makePlan(write("replicates = 2\nsetup = [\"town.setup\", \"bad.setup\"]\n"));
    ADD_FAILURE();
  } catch (const ExperimentError& e) {
    EXPECT_EQ(e.line, 2);
    EXPECT_NE(e.message.find("bad.setup"), std::string::npos) << e.what();
  }
}

// Texts keep every character, also those the TOML parser is given moved.
TEST_F(ExperimentPlan, TextsKeepTheirCharacters) {
  // The backslash at the end of the first line of the multi-line string drops the newline and the
  // indent, so "caf" runs straight into the next character. The # comment is not part of the name,
  // and the single-quoted name keeps its backslash.
  Experiment e = parseExperiment(
      "setup = \"town.setup\"\nname = \"\"\"caf\\\n  \xC3\xA9 \xEF\xBB\xBC\"\"\"  # \xD2\x8C\n"
      "[[scenario]]\nname = '\xD2\x8C\\'\n",
      dir.file("exp.toml"));
  EXPECT_EQ(e.name, "caf\xC3\xA9 \xEF\xBB\xBC");
  ASSERT_EQ(e.scenarios.size(), 1u);
  EXPECT_EQ(e.scenarios[0].name, "\xD2\x8C\\");
}

// The base configuration is reported as config check reports it; what
// would silently become a built-in value is refused unless asked for.
TEST_F(ExperimentPlan, TheBaseConfigurationSaysWhatConfigCheckSays) {
  test::writeFile(dir.file("base.conf"), "NUMBER_OF_DAYS = 100\nNUMBR_OF_DAYS = 200\nADULTICIDE_SIZE = banana\n");
  std::string exp = write("setup = \"town.setup\"\nconfiguration = \"base.conf\"\n");
  try {
    makePlan(exp);
    ADD_FAILURE() << "planned a base whose value carries no number";
  } catch (const ExperimentError& e) {
    EXPECT_EQ(e.line, 2);
    EXPECT_NE(e.message.find("base.conf line 3: ADULTICIDE_SIZE = \"banana\" carries no number"), std::string::npos) << e.what();
    EXPECT_NE(e.message.find("--keep-unconverted"), std::string::npos);
  }
  // With the options {false, true} the same base plans. Both problems become warnings and the
  // valid NUMBER_OF_DAYS is kept.
  Plan p = makePlan(exp, {false, true});
  std::string conf = dir.file("base.conf");
  EXPECT_EQ(p.warnings, (std::vector<std::string>{
                            conf + ": ADULTICIDE_SIZE: value \"banana\" did not convert cleanly (not a number); the built-in value is kept",
                            conf + ": unknown key \"NUMBR_OF_DAYS\" (did you mean NUMBER_OF_DAYS?)"}));
  EXPECT_EQ(p.base.NUMBER_OF_DAYS, 100);

  // A base with only a comment and an unknown key is refused even with those options.
  test::writeFile(dir.file("base.conf"), "# nothing but a comment\nNOT_A_KEY = 1\n");
  try {
    makePlan(exp, {false, true});
    ADD_FAILURE() << "planned a base without any configuration key";
  } catch (const ExperimentError& e) {
    EXPECT_NE(e.message.find("holds no configuration key"), std::string::npos) << e.what();
  }
}

TEST_F(ExperimentPlan, TooManyRunsNeedForceAndSharedResultsNeedConsent) {
  // 1000 values times 101 replicates make 101000 runs, over the limit, until forced with {true}.
  std::string many = write("setup = \"town.setup\"\nreplicates = 101\n[vary]\nADULTICIDE_SIZE = { from = 1, to = 1000, step = 1 }\n");
  EXPECT_THROW(makePlan(many), ExperimentError);
  EXPECT_EQ(makePlan(many, {true}).runCount(), 101000);
  // More than the memory there is, forced or not, is refused before planning.
  std::string huge = write("setup = \"town.setup\"\n[sample]\ncount = 1000000000\nranges = { NUMBER_OF_DAYS = [1, 1000] }\n");
  try {
    makePlan(huge, {true});
    ADD_FAILURE() << "planned a billion points";
  } catch (const ExperimentError& e) {
    EXPECT_EQ(e.line, 2);
    EXPECT_NE(e.message.find("planning 1000000000 points needs about"), std::string::npos) << e.what();
  }
  // Replicates alone make the count: said at their line.
  try {
    // 200000 replicates of the one point exceed the limit too, and the error is placed at the
    // replicates line.
    makePlan(write("setup = \"town.setup\"\nreplicates = 200000\n"));
    ADD_FAILURE();
  } catch (const ExperimentError& e) {
    EXPECT_EQ(e.line, 2);
  }

  // A base that shares one results place is refused unless allow_shared_results is set. Once
  // allowed, the built store keeps DESTINATION at 1.
  test::writeFile(dir.file("shared.conf"), "DESTINATION = 1\n");
  EXPECT_THROW(makePlan(write("setup = \"town.setup\"\nconfiguration = \"shared.conf\"\n")), ExperimentError);
  EXPECT_EQ(makePlan(write("setup = \"town.setup\"\nconfiguration = \"shared.conf\"\nallow_shared_results = true\n"))
                .storeFor({-1, 0, {}}).DESTINATION, 1);
}

TEST_F(ExperimentPlan, PointsAndRunsFollowTheirOrderWhateverTheFileOrder) {
  // A second setup with identical content still counts as its own setup.
  test::writeFile(dir.file("town2.setup"), test::readFile(dir.file("town.setup")));
  // The keys are written out of catalogue order: NOMINAL_DAILY_SURVIVAL_EGGS
  // comes after ADULTICIDE_SIZE in the catalogue.
  std::string text =
      "setup = [\"town.setup\", \"town2.setup\"]\nreplicates = 2\n"
      "[vary]\nNOMINAL_DAILY_SURVIVAL_EGGS = [0.95, 0.97, 0.99]\nADULTICIDE_SIZE = [5, 10]\n"
      "[[scenario]]\nname = \"none\"\n[[scenario]]\nname = \"wolbachia\"\nGENETIC_CONTROL_METHOD = 2\n";
  // 3 values times 2 values times 2 setups times 2 scenarios make 24 points, and 2 replicates
  // double them to 48 runs.
  Plan p = makePlan(write(text));
  ASSERT_EQ(p.points.size(), 24u);
  ASSERT_EQ(p.runCount(), 48);
  ASSERT_EQ(p.columns.size(), 2u);
  EXPECT_EQ(p.columns[0]->name, "ADULTICIDE_SIZE");
  // Formats a point as scenario/setup/first value/second value, columns in catalogue order.
  auto at = [&](std::size_t i) {
    const PlanPoint& pt = p.points[i];
    return std::to_string(pt.scenario) + "/" + std::to_string(pt.setup) + "/" + keyValueText(pt.values[0]) + "/" +
           keyValueText(pt.values[1]);
  };
  // With 3 egg values varying fastest, index 3 steps the size. 3 × 2 = 6 steps the setup, and 6 ×
  // 2 = 12 steps the scenario.
  EXPECT_EQ(at(0), "0/0/5/0.95");
  EXPECT_EQ(at(1), "0/0/5/0.97");  // the last key varies fastest
  EXPECT_EQ(at(3), "0/0/10/0.95");
  EXPECT_EQ(at(6), "0/1/5/0.95");  // then the setups
  EXPECT_EQ(at(12), "1/0/5/0.95");  // scenarios outermost
  EXPECT_EQ(p.storeFor(p.points[12]).GENETIC_CONTROL_METHOD, 2);

  // Interleaved: every point once before any point twice.
  for (long long n = 1; n <= p.runCount(); ++n) {
    // Interleaved numbering with zero-based point and replicate is n = replicate × 24 + point + 1.
    // For example, n = 25 is replicate 1, point 0. runNumber gives back n.
    Plan::RunRef r = p.run(n);
    EXPECT_EQ(n, r.replicate * 24 + r.point + 1);
    EXPECT_EQ(p.runNumber(r.point, r.replicate), n);
  }
  // The order line goes before the setup line. Grouped numbering is n = point × 2 + replicate + 1,
  // so n = 3 is point 1, replicate 0.
  Plan g = makePlan(write("order = \"grouped\"\n" + text));
  for (long long n = 1; n <= g.runCount(); ++n) {
    Plan::RunRef r = g.run(n);
    EXPECT_EQ(n, r.point * 2 + r.replicate + 1);
  }
}

TEST_F(ExperimentPlan, RangesStayInsideTheirEnds) {
  Plan p = makePlan(write(
      "setup = \"town.setup\"\n[vary]\n"
      "ADULTICIDE_EFFICACY = { from = 0.5, to = 0.9, step = 0.2 }\n"  // 0.9 despite rounding
      "ADULTICIDE_SIZE = { from = 0, to = 10, step = 4 }\n"             // never 12
      "NOMINAL_DAILY_SURVIVAL_EGGS = { from = 0.001, to = 1, count = 4, scale = \"log\" }\n"
      "ADULTICIDE_FREQUENCY = { from = 1, to = 4, count = 3 }\n"        // 2.5 rounds
      "NOMINAL_DAILY_SURVIVAL_FEMALE_PUPAE = { from = 0, to = 0.29999999999, step = 0.1 }\n"));  // never 0.3
  // Collects the expanded values of the named vary entry, each followed by a space.
  auto values = [&](std::string_view key) {
    std::string out;
    for (const auto& v : p.experiment.vary)
      if (v.key->name == key)
        for (const auto& x : v.values) out += keyValueText(x) + " ";
    return out;
  };
  // Two steps of 0.2 still end on exactly 0.9. Step 4 from 0 stops at 8, since 12 passes 10. The
  // log scale multiplies by 10 three times. Count 3 from 1 to 4 puts 2.5 in the middle, written 3
  // for a whole-number key. 0.3 lies past 0.29999999999.
  EXPECT_EQ(values("ADULTICIDE_EFFICACY"), "0.5 0.7 0.9 ");
  EXPECT_EQ(values("ADULTICIDE_SIZE"), "0 4 8 ");
  EXPECT_EQ(values("NOMINAL_DAILY_SURVIVAL_EGGS"), "0.001 0.01 0.1 1 ");
  EXPECT_EQ(values("ADULTICIDE_FREQUENCY"), "1 3 4 ");
  EXPECT_EQ(values("NOMINAL_DAILY_SURVIVAL_FEMALE_PUPAE"), "0 0.1 0.2 ");
}

TEST_F(ExperimentPlan, LatinHypercubePutsOneValueInEachStratum) {
  std::string text =
      "setup = \"town.setup\"\n[sample]\ncount = 10\nseed = 7\n"
      "ranges = { NUMBER_OF_DAYS = [100, 400], ADULTICIDE_EFFICACY = [0.5, 0.9] }\n";
  Plan p = makePlan(write(text));
  ASSERT_EQ(p.points.size(), 10u);
  ASSERT_EQ(p.columns[0]->name, "NUMBER_OF_DAYS");  // catalogue order
  std::set<int> strata;
  for (const PlanPoint& pt : p.points) {
    int days = std::get<ParamInt>(pt.values[0]);
    double efficacy = std::get<ParamReal>(pt.values[1]);
    EXPECT_GE(days, 100);
    EXPECT_LE(days, 400);
    EXPECT_GE(efficacy, 0.5);
    EXPECT_LE(efficacy, 0.9);
    // The efficacy range 0.5 to 0.9 splits into ten strata of 0.04. For example, 0.63 gives 3.25,
    // which is stratum 3. Ten distinct strata means one value in each.
    strata.insert(static_cast<int>((efficacy - 0.5) / 0.04));
  }
  EXPECT_EQ(strata.size(), 10u);
  // The same seed gives the same value, and replacing the 8 characters of "seed = 7" with seed 8
  // gives another.
  Plan again = makePlan(write(text));
  EXPECT_EQ(keyValueText(again.points[3].values[1]), keyValueText(p.points[3].values[1]));
  Plan other = makePlan(write(std::string(text).replace(text.find("seed = 7"), 8, "seed = 8")));
  EXPECT_NE(keyValueText(other.points[3].values[1]), keyValueText(p.points[3].values[1]));
}

// A run's configuration is what the same changes made by hand through the
// store and the writer give; the point's value survives the load condition
// that would drop it if it went through a file.
TEST_F(ExperimentPlan, RunConfigurationIsTheStoreChangedByHand) {
  fs::create_directory(dir.file("base"));
  // DETAILED_LOG is 0 in the base, so the varied DETAILED_LOG_START is never read. The weather
  // file for year two does not exist.
  test::writeFile(dir.file("base/base.conf"),
                  "NUMBER_OF_DAYS = 100\nDETAILED_LOG = 0\nDETAILED_LOG_START = 5\nDONT_POPUP = 0\n"
                  "WEATHER_YEAR_ONE = weather/y1.txt\nWEATHER_YEAR_TWO = weather/absent.txt\n");
  fs::create_directory(dir.file("base/weather"));
  test::writeFile(dir.file("base/weather/y1.txt"), "20 21 22\n");
  std::string path = write(
      "configuration = \"base/base.conf\"\nsetup = \"town.setup\"\nreplicates = 2\n"
      "[set]\nNUMBER_OF_DAYS = 730\n"
      "[[scenario]]\nname = \"wolbachia, strong\"\nGENETIC_CONTROL_METHOD = 2\n"
      "[vary]\nDETAILED_LOG_START = [10, 20]\n");
  Plan p = makePlan(path);
  ASSERT_EQ(p.warnings.size(), 2u);
  EXPECT_EQ(p.warnings[0], path + ":10: DETAILED_LOG_START varies but DETAILED_LOG is 0 in every run: the engine never reads it");
  EXPECT_NE(p.warnings[1].find("weather/absent.txt"), std::string::npos);
  // The experiment does not set DONT_POPUP, so the plan sets it, and the store built by hand sets
  // DONT_POPUP = 1 to match.
  EXPECT_TRUE(p.dontPopupSet);
  std::string out = dir.file("out");
  writePlan(p, out);

  // The hand-built store is the base with run 2's changes (point 2, DETAILED_LOG_START 20)
  // followed by the editor rules. The run's file must be exactly its configText.
  ParameterStore byHand;
  loadConfigFile(byHand, dir.file("base/base.conf"));
  byHand.NUMBER_OF_DAYS = 730;
  byHand.GENETIC_CONTROL_METHOD = 2;
  byHand.DETAILED_LOG_START = 20;
  byHand.DONT_POPUP = 1;
  applyEditorRules(byHand);
  ExperimentFolder f = openExperimentFolder(out);
  EXPECT_EQ(f.runs, 4);
  EXPECT_EQ(f.runName(2), "00002");  // room to grow
  EXPECT_EQ(test::readFile(f.runFile(2, "Pellumar.conf")), configText(byHand));
  // Run 4 is point 2 again, in the second replicate.
  EXPECT_EQ(test::readFile(f.runFile(4, "Pellumar.conf")), configText(byHand));  // its replicate

  // Inputs are stored once and linked; the weather file sits where the
  // configuration names it, relative to the run folder.
  struct stat a {}, b {};
  // Runs 1 and 4 show the same inode, so the setup is one stored file linked into each run.
  // Masking 0222 shows no one may write to it.
  ASSERT_EQ(::stat(f.runFile(1, "Pellumar.setup").c_str(), &a), 0);
  ASSERT_EQ(::stat(f.runFile(4, "Pellumar.setup").c_str(), &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);
  EXPECT_EQ(a.st_mode & 0222, 0u);
  EXPECT_EQ(test::readFile(f.runFile(3, "weather/y1.txt")), "20 21 22\n");
  EXPECT_EQ(test::readFile(f.file("inputs/base/base.conf")), test::readFile(dir.file("base/base.conf")));
  EXPECT_EQ(test::readFile(f.file("experiment.toml")), test::readFile(path));
  // run.json counts the replicate from 1, and it records the value, the digest of the
  // configuration text and the weather path.
  std::string runJson = test::readFile(f.runFile(2, "run.json"));
  EXPECT_NE(runJson.find("\"replicate\": 1"), std::string::npos) << runJson;
  EXPECT_NE(runJson.find("\"DETAILED_LOG_START\": 20"), std::string::npos) << runJson;
  EXPECT_NE(runJson.find(sha256Hex(configText(byHand))), std::string::npos) << runJson;
  EXPECT_NE(runJson.find("\"weather/y1.txt\""), std::string::npos) << runJson;
  // Point and replicate count from 1, and the scenario name is quoted because it holds a comma.
  EXPECT_EQ(test::readFile(f.file("runs.csv")),
            "run,point,replicate,scenario,setup,DETAILED_LOG_START\n"
            "1,1,1,\"wolbachia, strong\",town.setup,10\n"
            "2,2,1,\"wolbachia, strong\",town.setup,20\n"
            "3,1,2,\"wolbachia, strong\",town.setup,10\n"
            "4,2,2,\"wolbachia, strong\",town.setup,20\n");

  // Only into an empty folder; a full one is left as it was.
  EXPECT_THROW(writePlan(p, out), std::runtime_error);
  // After the refused second writePlan, run 2's configuration is unchanged.
  EXPECT_EQ(test::readFile(f.runFile(2, "Pellumar.conf")), configText(byHand));
  // Values outside their advised range are planned, with a warning naming the line.
  Plan odd = makePlan(write("setup = \"town.setup\"\n[vary]\nNOMINAL_DAILY_SURVIVAL_EGGS = [0.9, 1.5, 2]\n"));
  ASSERT_EQ(odd.warnings.size(), 1u);
  EXPECT_EQ(odd.warnings[0], dir.file("exp.toml") + ":3: NOMINAL_DAILY_SURVIVAL_EGGS = 1.5 is outside its advised range (0 to 1)");
  // An experiment that sets DONT_POPUP itself keeps its value.
  EXPECT_FALSE(makePlan(write("setup = \"town.setup\"\n[set]\nDONT_POPUP = 0\n")).dontPopupSet);
}

// Every run gets what the editor would write for the engine: keys derived
// from a varied key follow it, forced keys are forced, and a base that
// disagrees is said once.
TEST_F(ExperimentPlan, RunsGetTheEditorsRulesForTheEngine) {
  // Said only for keys the file gives, and not for one derived from a varied key.
  test::writeFile(dir.file("base.conf"), "DEVELOPMENT_MODE = 1\nFEMALE_MAXIMUM_AGE_2 = 50\nFITNESS_COST_STAGE_SPECIFIC_AGE = 1\n");
  // The base gives DEVELOPMENT_MODE, which is forced to 0, and two keys the editor derives from
  // FEMALE_MAXIMUM_AGE_1 and FITNESS_COST_STAGE, both of which vary.
  const std::string path = write(
      "configuration = \"base.conf\"\nsetup = \"town.setup\"\n"
      "[vary]\nFITNESS_COST_STAGE = [0, 3]\nFEMALE_MAXIMUM_AGE_1 = [30, 40]\n");
  // Only DONT_POPUP and DEVELOPMENT_MODE get notes. The two derived keys follow varied keys, so
  // their base values are not noted.
  Plan p = makePlan(path);
  const std::string base = dir.file("base.conf");
  EXPECT_EQ(p.notes, (std::vector<std::string>{
                         "DONT_POPUP = 1 in every run, so that no run opens a browser (set DONT_POPUP in the experiment to choose otherwise)",
                         "DEVELOPMENT_MODE = 1 in " + base + " is written as 0 in every run (the editor always writes 0 here)"}));
  writePlan(p, dir.file("out"));
  ExperimentFolder f = openExperimentFolder(dir.file("out"));
  // Two values times two values with one replicate make 4 runs.
  ASSERT_EQ(f.runs, 4);
  for (long long n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    ParameterStore run;
    loadConfigFile(run, f.runFile(n, "Pellumar.conf"));
    EXPECT_EQ(run.DEVELOPMENT_MODE, 0);
    EXPECT_EQ(run.FEMALE_MAXIMUM_AGE_2, run.FEMALE_MAXIMUM_AGE_1);
    EXPECT_EQ(run.FITNESS_COST_STAGE_SPECIFIC_AGE, run.FITNESS_COST_STAGE == 3 ? 1 : 0);
  }
  // Point 4: stage 3 ("Adults"), age 40; run.json shows what was derived too.
  // Compared as unordered objects: the test is about the values, not their order.
  const nlohmann::json json = parseJson(test::readFile(f.runFile(4, "run.json")));
  // Point 4 is the last combination of both lists: stage 3 and age 40. nlohmann objects compare
  // equal whatever their key order.
  EXPECT_EQ(json["values"], nlohmann::json(parseJson(R"({"FITNESS_COST_STAGE": 3, "FITNESS_COST_STAGE_SPECIFIC_AGE": 1,
                                                     "FEMALE_MAXIMUM_AGE_1": 40, "FEMALE_MAXIMUM_AGE_2": 40})")));
}

// A key that varies but matters in no run is planned, with a warning saying
// which switch keeps it out.
TEST_F(ExperimentPlan, VaryingAKeyNoRunUsesIsAWarning) {
  const struct {
    const char* text;
    const char* warning;  // "" for none
  } cases[] = {
      {"[vary]\nEU_TYPE = [1, 2]", ":3: EU_TYPE varies but GENETIC_CONTROL_METHOD is 0 in every run: the engine never reads it"},
      {"[vary]\nEU_TYPE = [1, 2]\n[[scenario]]\nname = \"eu\"\nGENETIC_CONTROL_METHOD = 1\n[[scenario]]\nname = \"none\"", ""},
      {"[vary]\nFEMALE_AGE_DEPENDENT_SURVIVAL = [0, 1]\nFEMALE_START_SENESCENCE_2 = [10, 20]",
       ":4: FEMALE_START_SENESCENCE_2 varies but FEMALE_AGE_DEPENDENT_SURVIVAL is 0 or 1 in every run: the engine does not use it"},
      {"[set]\nGENETIC_CONTROL_METHOD = 6\nIS_RESCUE = 0\n[vary]\nRESCUE_ALLELE_FITNESS_COST_DOMINANCE = [0.1, 0.9]",
       ":6: RESCUE_ALLELE_FITNESS_COST_DOMINANCE varies but IS_RESCUE is 0 in every run: the engine does not use it"},
      {"[sample]\ncount = 4\nranges = { EPS_OUTPUT_FREQ = [1, 10] }", ":4: EPS_OUTPUT_FREQ varies but EPS_OUTPUT is 0 in every run: the engine never reads it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = write(std::string("setup = \"town.setup\"\n") + c.text + "\n");
    Plan p = makePlan(path);
    // An empty warning text means none is expected.
    if (*c.warning) EXPECT_EQ(p.warnings, std::vector<std::string>{path + c.warning});
    else EXPECT_TRUE(p.warnings.empty()) << p.warnings.front();
  }
}

TEST_F(ExperimentPlan, CommandWritesNothingForABadFile) {
  std::string bad = write("setup = \"town.setup\"\n[set]\nNUMBER_OF_DAYZ = 3\n");
  // Paths are single-quoted for the shell, and stderr goes to the err file for an exact
  // comparison.
  std::string cmd = std::string("'") + PELLUMAR_CLI + "' experiment plan '" + bad + "' '" + dir.file("out") + "' 2>'" +
                    dir.file("err") + "'";
  int status = std::system(cmd.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_FALSE(fs::exists(dir.file("out")));
  EXPECT_EQ(test::readFile(dir.file("err")),
            "pellumar-cli: " + bad + ":3:1: [set]: NUMBER_OF_DAYZ is not a configuration key (did you mean NUMBER_OF_DAYS?)\n");
  // No .planning folder is left in the temporary folder either.
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".planning"), std::string::npos);
}

}  // namespace
}  // namespace pellumar
