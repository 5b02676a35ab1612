// The calibration file: what it reads and every mistake with its place.
#include <gtest/gtest.h>

#include <filesystem>

#include "experiment/calibration_file.h"
#include "test_support.h"

namespace pellumar {
namespace {

// A calibration file beside a town and observations; `calibrate` and
// `priors` replace the tables' bodies.
struct CalibrationDir {
  // Each case builds its own folder, so rewriting observed.csv cannot affect another case.
  test::TempDir dir;
  CalibrationDir() {
    std::filesystem::copy_file(std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.setup", dir.file("town.setup"));
    test::writeFile(dir.file("observed.csv"), "# field counts\nday,eggs\n7,120\n14,340.5\n");
  }
  std::string write(const std::string& head, const std::string& calibrate, const std::string& priors) const {
    std::string text = "name = \"fit\"\nsetup = \"town.setup\"\n" + head +
                       "[[output]]\nname = \"daily\"\nfile = \"standin-daily.csv\"\ntime = \"day\"\n"
                       "[calibrate]\n" + calibrate + "[calibrate.priors]\n" + priors;
    test::writeFile(dir.file("fit.toml"), text);
    // Returns the path so that a case can read it, or first rewrite it in place.
    return dir.file("fit.toml");
  }
};

const std::string kCalibrate =
    "observed = \"observed.csv\"\nobserved_time = \"day\"\nobserved_column = \"eggs\"\noutput = \"daily\"\ncolumn = \"eggs\"\n";
// A linear prior: it has no scale, and only the prior written with scale = "log" gets logScale
// below.
const std::string kPriors = "NOMINAL_DAILY_SURVIVAL_EGGS = { low = 0.8, high = 1.0 }\n";

TEST(CalibrationFile, ReadsTheObservationsPriorsAndSettings) {
  CalibrationDir d;
  const std::string path =
      d.write("[set]\nNUMBER_OF_DAYS = 60\n",
              kCalibrate + "distance = \"rmse-log1p\"\npopulation = 50\ngenerations = 4\nepsilon_quantile = 0.3\n"
                           "min_epsilon = 0.1\nmax_runs = 900\nreplicates = 2\nseed = 9\n",
              "ADULTICIDE_EFFICACY = { low = 0.01, high = 1.0, scale = \"log\" }\n" + kPriors +
                  "CHROM_NUMBER = { low = 1, high = 3 }\n");
  // Observed times and values come from the day and eggs columns, with the comment line skipped.
  Calibration c = readCalibrationFile(path);
  EXPECT_EQ(c.experiment.name, "fit");
  ASSERT_EQ(c.experiment.set.size(), 1u);
  EXPECT_EQ(c.observed.times, (std::vector<double>{7, 14}));
  EXPECT_EQ(c.observed.values, (std::vector<double>{120, 340.5}));
  // outputDeclaration() is the [[output]] that output = "daily" names.
  EXPECT_EQ(c.outputDeclaration().time, "day");
  EXPECT_EQ(c.distance, abc::DistanceKind::RmseLog1p);
  EXPECT_EQ(c.population, 50);
  EXPECT_EQ(c.generations, 4);
  EXPECT_EQ(c.epsilonQuantile, 0.3);
  EXPECT_EQ(c.minEpsilon, 0.1);
  EXPECT_EQ(c.maxRuns, 900);
  EXPECT_EQ(c.replicates, 2);
  // seed is unsigned, hence 9u.
  EXPECT_EQ(c.seed, 9u);
  // Priors in catalogue order, whatever the file's order.
  ASSERT_EQ(c.priors.size(), 3u);
  // Each adjacent pair must be strictly increasing, so the three priors are sorted and no key
  // appears twice, although the file lists them in another order.
  for (std::size_t i = 1; i < c.priors.size(); ++i) EXPECT_LT(c.priors[i - 1].key, c.priors[i].key);
  for (const CalibrationPrior& p : c.priors) EXPECT_EQ(p.logScale, p.key->name == "ADULTICIDE_EFFICACY") << p.key->name;
}

// Each case spoils one input, and readCalibrationFile must throw an ExperimentError whose message
// starts with the file, line and column of the mistake.
TEST(CalibrationFile, EveryMistakeNamesItsPlace) {
  struct Case {
    const char* name;
    std::string head, calibrate, priors, observed;
    // FILE is replaced by its full path in the case's folder before comparing.
    std::string error;  // "FILE:LINE:COLUMN: message", FILE fit.toml or observed.csv
  };
  const std::string ok = kCalibrate;
  const std::string obs = "# field counts\nday,eggs\n7,120\n14,340.5\n";
  // fit.toml: [calibrate] is on line 7, its first key on line 8; with the
  // five usual lines under it, [calibrate.priors] is on line 13.
  const Case cases[] = {
      {"unknown key", "", ok + "populaton = 3\n", kPriors, obs, "fit.toml:13:1: [calibrate] knows observed"},
      {"an experiment's table", "[vary]\nNUMBER_OF_DAYS = [1, 2]\n", ok, kPriors, obs,
       "fit.toml:3:2: a calibration draws its values from [calibrate.priors], not from [vary]"},
      {"missing field", "", "observed = \"observed.csv\"\n", kPriors, obs, "fit.toml:7:1: [calibrate] needs observed_time"},
      {"no priors", "", ok, "", obs, "fit.toml:13:1: [calibrate.priors] names no key"},
      {"unknown key in priors", "", ok, "NOMINAL_DAILY_SURVIVAL_EGG = { low = 0, high = 1 }\n", obs,
       "fit.toml:14:1: [calibrate.priors]: NOMINAL_DAILY_SURVIVAL_EGG is not a configuration key (did you mean "
       "NOMINAL_DAILY_SURVIVAL_EGGS?)"},
      {"forced key", "", ok, "DEVELOPMENT_MODE = { low = 0, high = 1 }\n", obs,
       "fit.toml:14:1: [calibrate.priors]: DEVELOPMENT_MODE cannot be set: the editor always writes 0 here"},
      {"text key", "", ok, "WEATHER_YEAR_ONE = { low = 0, high = 1 }\n", obs,
       "fit.toml:14:1: [calibrate.priors] WEATHER_YEAR_ONE is a text key"},
      {"switch key", "", ok, "DISPERSAL_MODE = { low = 0, high = 2 }\n", obs,
       "fit.toml:14:1: [calibrate.priors] DISPERSAL_MODE is a switch"},
      {"fraction for a whole-number key", "", ok, "CHROM_NUMBER = { low = 0.5, high = 4 }\n", obs,
       "fit.toml:14:24: [calibrate.priors] CHROM_NUMBER takes whole numbers, not 0.5"},
      {"low not below high", "", ok, "NOMINAL_DAILY_SURVIVAL_EGGS = { low = 1, high = 1 }\n", obs,
       "fit.toml:14:31: [calibrate.priors] NOMINAL_DAILY_SURVIVAL_EGGS: low (1) must lie below high (1)"},
      {"log from zero", "", ok, "ADULTICIDE_EFFICACY = { low = 0, high = 1, scale = \"log\" }\n", obs,
       "fit.toml:14:31: [calibrate.priors] ADULTICIDE_EFFICACY: a log-uniform prior needs low above zero"},
      {"unknown scale", "", ok, "ADULTICIDE_EFFICACY = { low = 0.1, high = 1, scale = \"ln\" }\n", obs,
       "fit.toml:14:54: [calibrate.priors] ADULTICIDE_EFFICACY: scale is \"linear\" or \"log\", not \"ln\""},
      {"prior also set", "[set]\nNOMINAL_DAILY_SURVIVAL_EGGS = 0.9\n", ok, kPriors, obs,
       "fit.toml:4:1: [set] NOMINAL_DAILY_SURVIVAL_EGGS has a prior"},
      {"unknown distance", "", ok + "distance = \"rms\"\n", kPriors, obs,
       "fit.toml:13:12: [calibrate] distance is one of rmse | rmse-log1p | mae, not \"rms\""},
      {"quantile", "", ok + "epsilon_quantile = 0\n", kPriors, obs, "fit.toml:13:20: [calibrate] epsilon_quantile lies above 0"},
      {"population against priors", "", ok + "population = 2\n",
       kPriors + "ADULTICIDE_EFFICACY = { low = 0.1, high = 1 }\n", obs,
       "fit.toml:13:14: [calibrate] population (2) must be larger than the number of priors (2)"},
      {"budget below one generation", "", ok + "population = 100\nmax_runs = 99\n", kPriors, obs,
       "fit.toml:14:12: [calibrate] max_runs (99) cannot complete even the first generation"},
      {"undeclared output", "", "observed = \"observed.csv\"\nobserved_time = \"day\"\nobserved_column = \"eggs\"\n"
                                "output = \"weekly\"\ncolumn = \"eggs\"\n",
       kPriors, obs, "fit.toml:11:10: [calibrate] output: no output is named \"weekly\" (the outputs are: daily)"},
      {"observed file missing", "", "observed = \"gone.csv\"\nobserved_time = \"day\"\nobserved_column = \"eggs\"\n"
                                    "output = \"daily\"\ncolumn = \"eggs\"\n",
       kPriors, obs, "fit.toml:8:12: [calibrate] observed: cannot read"},
      {"observed column missing", "", ok, kPriors, "day,count\n7,120\n",
       "fit.toml:10:19: [calibrate] observed_column: observed.csv has no column \"eggs\" (its columns: day, count)"},
      {"observed cell not a number", "", ok, kPriors, obs + "21, n/a\n", "observed.csv:5:5: eggs: \"n/a\" is not a number"},
      {"observed time twice", "", ok, kPriors, obs + "7,130\n", "observed.csv:5:1: day 7 is observed twice (also on line 3)"},
      // A byte-order mark at a row's start is the cell's, not the file's.
      {"observed row opening with a byte-order mark", "", ok, kPriors, obs + "\xEF\xBB\xBF\",0\n",
       "observed.csv:5:1: day: \"\xEF\xBB\xBF\"\" is not a number"},
      {"observed row too short", "", ok, kPriors, obs + "21\n", "observed.csv:5:1: 1 cell(s) where the header (line 2) names 2"},
      {"observed with no rows", "", ok, kPriors, "day,eggs\n", "fit.toml:8:12: [calibrate] observed: observed.csv has no observations"},
      {"log1p of a negative count", "", ok + "distance = \"rmse-log1p\"\n", kPriors, obs + "21,-2\n",
       "observed.csv:5:4: eggs -2 has no log(1 + value)"},
      {"several towns", "", ok, kPriors, obs, "fit.toml:2:24: setup: a calibration runs one town"},
  };
  for (const Case& c : cases) {
    // Names the case in any failure, since all cases share one loop.
    SCOPED_TRACE(c.name);
    CalibrationDir d;
    // Overwrites the fixture's observations with the case's own, which may have other columns or
    // no rows at all.
    test::writeFile(d.dir.file("observed.csv"), c.observed);
    std::string path = d.write(c.head, c.calibrate, c.priors);
    if (std::string(c.name) == "several towns") {
      std::string text = test::readFile(path);
      // 20 is the length of setup = "town.setup", which is replaced whole.
      text.replace(text.find("setup = \"town.setup\""), 20, "setup = [\"town.setup\", \"town.setup\"]");
      test::writeFile(path, text);
    }
    try {
      readCalibrationFile(path);
      // Reaching this line is a failure: every case must be rejected.
      ADD_FAILURE() << "no error";
    } catch (const ExperimentError& e) {
      const std::string what = e.what();
      // Splits the expected text at its first ':' and puts the case folder's path in front of the
      // file name, because the reader reports full paths.
      const std::string expected = d.dir.file(c.error.substr(0, c.error.find(':'))) + c.error.substr(c.error.find(':'));
      // The prefix comparison lets a case state only the start of the message.
      EXPECT_EQ(what.substr(0, expected.size()), expected) << what;
    }
  }
}

}  // namespace
}  // namespace pellumar
