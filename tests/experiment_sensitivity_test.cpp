// Sensitivity designs through the experiment: their mistakes, the runs
// folder they plan, and experiment analyse over runs of a test engine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "experiment/collect.h"
#include "experiment/json_text.h"
#include "experiment/plan.h"
#include "experiment/sensitivity_runs.h"
#include "experiment_support.h"

namespace pellumar {
namespace {

namespace fs = std::filesystem;
using test::cli;

class SensitivityDesign : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.setup", dir.file("town.setup"));
    // Reads three keys of its configuration and writes one value:
    // 10 e - 3 ln a + 0.01 d, plus NOISE times a uniform draw seeded by the
    // run's number (not the temporary folder's path, so that a test
    // repeats itself).
    test::writeFile(dir.file("engine.sh"),
                    "#!/bin/sh\n"
                    "exec awk -F' = ' -v noise=\"${NOISE:-0}\" -v run=\"${PWD##*/}\" "
                    "'$1==\"NOMINAL_DAILY_SURVIVAL_EGGS\"{e=$2} $1==\"ADULTICIDE_EFFICACY\"{a=$2} $1==\"NUMBER_OF_DAYS\"{d=$2} "
                    "END{gsub(/[^0-9]/, \"\", run); srand((run * 2654435761) % 1000003); "
                    "printf \"value\\n%.17g\\n\", 10*e - 3*log(a) + 0.01*d + noise*rand() > \"value.csv\"}' "
                    "Pellumar.conf\n");
    ::chmod(dir.file("engine.sh").c_str(), 0755);
  }
  std::string write(const std::string& text, const std::string& name = "exp.toml") {
    test::writeFile(dir.file(name), "setup = \"town.setup\"\n" + text);
    return dir.file(name);
  }
  // Plans and runs the design; the experiment's text after the setup line.
  ExperimentFolder planAndRun(const std::string& text, const std::vector<std::string>& env = {}) {
    const std::string file = write(text + kMeasures);
    test::CliResult p = cli(dir, {"experiment", "plan", file, dir.file("runs")});
    if (p.code != 0) throw std::runtime_error(p.err);
    test::CliResult r = cli(dir, {"experiment", "run", dir.file("runs"), "--jobs", "2", "--engine", dir.file("engine.sh")}, env);
    if (r.code != 0) throw std::runtime_error(r.out + r.err);
    return openExperimentFolder(dir.file("runs"));
  }
  nlohmann::json analyse(const std::vector<std::string>& more = {}, int expect = 0) {
    std::vector<std::string> args = {"experiment", "analyse", dir.file("runs"), "--metric", "f", "--json"};
    args.insert(args.end(), more.begin(), more.end());
    test::CliResult a = cli(dir, args);
    EXPECT_EQ(a.code, expect) << a.out << a.err;
    lastErr = a.err;
    return parseJson(a.out);
  }
  static constexpr const char* kMeasures =
      "\n[[output]]\nname = \"out\"\nfile = \"value.csv\"\n[metric.f]\noutput = \"out\"\ncolumn = \"value\"\nreduce = \"last\"\n";
  test::TempDir dir;
  std::string lastErr;
};

TEST_F(SensitivityDesign, MistakesNameTheLineAndWhatIsWrong) {
  const std::string two = "ranges = { ADULTICIDE_EFFICACY = [0.1, 0.5], NUMBER_OF_DAYS = [100, 400] }";
  struct Case {
    std::string text;  // after the setup line
    int line;
    const char* says;
  };
  const Case cases[] = {
      {"[sample]\nmethod = \"saltelli\"\nbase = 8\n" + two, 3, "\"latin-hypercube\", \"uniform\", \"morris\" or \"sobol\""},
      {"[sample]\nmethod = \"morris\"\ncount = 8\n" + two, 4, "knows method, trajectories, levels, seed and ranges, not \"count\""},
      {"[sample]\nmethod = \"sobol\"\nbase = 8\nseed = 2\n" + two, 5, "knows method, base, second_order and ranges, not \"seed\""},
      {"[sample]\nmethod = \"morris\"\n" + two, 2, "needs trajectories"},
      {"[sample]\nmethod = \"sobol\"\n" + two, 2, "needs base"},
      {"[sample]\nmethod = \"morris\"\ntrajectories = 4\nlevels = 5\n" + two, 5, "levels must be even"},
      {"[sample]\nmethod = \"sobol\"\nbase = 8\nsecond_order = 1\n" + two, 5, "second_order must be true or false"},
      {"[sample]\nmethod = \"morris\"\ntrajectories = 4\nranges = { ADULTICIDE_EFFICACY = [0.1, 0.5] }", 5, "needs two keys or more"},
      {"[sample]\nmethod = \"sobol\"\nbase = 8\nranges = { ADULTICIDE_EFFICACY = [0.5, 0.5], NUMBER_OF_DAYS = [1, 9] }", 5,
       "the range holds one value"},
      {"[sample]\nmethod = \"sobol\"\nbase = 8\nranges = { ADULTICIDE_SIZE = [1, 1.4], NUMBER_OF_DAYS = [1, 9] }", 5,
       "the range holds one value"},
      {"[sample]\nmethod = \"sobol\"\nbase = 8\nranges = { ADULTICIDE_EFFICACY = { low = 0, high = 1, scale = \"log\" }, "
       "NUMBER_OF_DAYS = [1, 9] }", 5, "a log scale needs low above zero"},
      {"[sample]\nmethod = \"sobol\"\nbase = 8\nranges = { ADULTICIDE_EFFICACY = { low = 0.1 }, NUMBER_OF_DAYS = [1, 9] }", 5,
       "needs both low and high"},
      {"[sample]\nmethod = \"sobol\"\nbase = 8\nranges = { ADULTICIDE_EFFICACY = { low = 0.1, high = 1, scale = \"ln\" }, "
       "NUMBER_OF_DAYS = [1, 9] }", 5, "scale is \"linear\" or \"log\""},
      {"[sample]\nmethod = \"sobol\"\nbase = 8\nranges = { ADULTICIDE_EFFICACY = [0.1, 0.5], ADULTICIDE_EFFICACY = [0.1, 0.5] }",
       5, "ADULTICIDE_EFFICACY"},  // a key twice: TOML refuses it
      {"[sample]\nmethod = \"morris\"\ntrajectories = 4\n" + two + "\n[[scenario]]\nname = \"w\"\nGENETIC_CONTROL_METHOD = 2",
       6, "takes no scenarios"},
      {"[sample]\nmethod = \"sobol\"\nbase = 50000\n" + two, 2, "makes 200000 runs, more than 100000"},
      // The keys a design may take are those any sample may take.
      {"[sample]\nmethod = \"morris\"\ntrajectories = 2\nranges = { ADULTICIDE_EFFICACY = [0.1, 0.5], DEVELOPMENT_MODE = [0, 1] }",
       5, "DEVELOPMENT_MODE cannot be set"},
  };
  for (const Case& c : cases) {
    const std::string path = write(c.text + "\n");
    try {
      makePlan(path);
      ADD_FAILURE() << "no error for:\n" << c.text;
    } catch (const ExperimentError& e) {
      EXPECT_EQ(e.line, c.line) << e.what();
      EXPECT_NE(e.message.find(c.says), std::string::npos) << e.what();
    }
  }
  test::writeFile(dir.file("town2.setup"), test::readFile(dir.file("town.setup")));
  test::writeFile(dir.file("two.toml"), "setup = [\"town.setup\", \"town2.setup\"]\n[sample]\nmethod = \"morris\"\ntrajectories = 2\n" + two);
  EXPECT_THROW(makePlan(dir.file("two.toml")), ExperimentError);
}

TEST_F(SensitivityDesign, PlansItsPointsWithTheirPlaceInTheDesign) {
  // Sobol: base 6 is not a power of two (a warning); N (k + 2) points.
  Plan sobol = makePlan(write(
      "[sample]\nmethod = \"sobol\"\nbase = 6\n"
      "ranges = { ADULTICIDE_EFFICACY = { low = 0.01, high = 1, scale = \"log\" }, NUMBER_OF_DAYS = [100, 400] }\n"));
  ASSERT_EQ(sobol.points.size(), 6u * 4);
  ASSERT_EQ(sobol.designColumns, (std::vector<std::string>{"base_row", "role"}));
  ASSERT_EQ(sobol.warnings.size(), 1u);
  EXPECT_NE(sobol.warnings[0].find("base = 6 is not a power of two"), std::string::npos);
  const char* roles[] = {"A", "B", "AB:NUMBER_OF_DAYS", "AB:ADULTICIDE_EFFICACY"};  // the keys in catalogue order
  for (std::size_t p = 0; p < sobol.points.size(); ++p) {
    EXPECT_EQ(sobol.points[p].design, (std::vector<std::string>{std::to_string(p / 4 + 1), roles[p % 4]}));
  }
  // The first base row is the sequence's point (0.5, 0.5 | 0.5, 0.5): the
  // middle of the days, the geometric middle of the log range.
  EXPECT_EQ(std::get<ParamInt>(sobol.points[0].values[0]), 250);
  EXPECT_EQ(keyValueText(sobol.points[0].values[1]), "0.1");

  // Morris: r (k + 1) points; each step changes one value; whole numbers
  // stay whole and on the range.
  Plan morris = makePlan(write("replicates = 2\n[sample]\nmethod = \"morris\"\ntrajectories = 5\nlevels = 4\nseed = 2\n"
                               "ranges = { ADULTICIDE_EFFICACY = [0.5, 0.9], NUMBER_OF_DAYS = [100, 400] }\n"));
  ASSERT_EQ(morris.runCount(), 5 * 3 * 2);
  const std::set<std::string> days = {"100", "200", "300", "400"};
  for (std::size_t p = 0; p < morris.points.size(); ++p) {
    const PlanPoint& pt = morris.points[p];
    EXPECT_EQ(pt.design, (std::vector<std::string>{std::to_string(p / 3 + 1), std::to_string(p % 3)}));
    EXPECT_TRUE(days.count(keyValueText(pt.values[0]))) << keyValueText(pt.values[0]);
    if (p % 3 == 0) continue;
    int changed = 0;
    for (std::size_t c = 0; c < 2; ++c) changed += keyValueText(pt.values[c]) != keyValueText(morris.points[p - 1].values[c]);
    EXPECT_EQ(changed, 1) << "point " << p + 1;
  }
}

TEST_F(SensitivityDesign, MorrisOfALinearFunctionThroughTheRunner) {
  // ADULTICIDE_SIZE is sampled but never read: no effect. Its range holds
  // the whole numbers 1 and 2 on a grid of 8 levels, so some of its steps
  // round to nothing.
  ExperimentFolder f = planAndRun(
      "[sample]\nmethod = \"morris\"\ntrajectories = 20\nlevels = 8\nseed = 5\n"
      "[sample.ranges]\nNOMINAL_DAILY_SURVIVAL_EGGS = [0.9, 0.99]\nADULTICIDE_EFFICACY = { low = 0.1, high = 1, scale = \"log\" }\n"
      "NUMBER_OF_DAYS = [100, 400]\nADULTICIDE_SIZE = [1, 2.2]\n");
  const std::string runs = test::readFile(f.file("runs.csv"));
  EXPECT_EQ(runs.substr(0, runs.find('\n')),
            "run,point,replicate,scenario,setup,NUMBER_OF_DAYS,ADULTICIDE_SIZE,ADULTICIDE_EFFICACY,NOMINAL_DAILY_SURVIVAL_EGGS,"
            "trajectory,step");
  nlohmann::json j = analyse();
  EXPECT_EQ(j["method"], "morris");
  EXPECT_EQ(j["runs_used"], 100);
  EXPECT_EQ(j["dropped"], 0);
  EXPECT_TRUE(j["noise_share"].is_null());
  EXPECT_GT(j["zero_steps"].get<int>(), 0);
  // The effect per whole range: 10 x 0.09, 3 x ln 10 (in log units), 0.01 x 300.
  const std::map<std::string, double> expected = {
      {"NOMINAL_DAILY_SURVIVAL_EGGS", 0.9}, {"ADULTICIDE_EFFICACY", -3 * std::log(10.0)}, {"NUMBER_OF_DAYS", 3}, {"ADULTICIDE_SIZE", 0}};
  ASSERT_EQ(j["keys"].size(), 4u);
  for (const auto& k : j["keys"]) {
    const double e = expected.at(k["key"]);
    EXPECT_NEAR(k["mu"].get<double>(), e, 1e-9) << k;
    EXPECT_NEAR(k["mu_star"].get<double>(), std::fabs(e), 1e-9) << k;
    EXPECT_NEAR(k["sigma"].get<double>(), 0, 1e-9) << k;
    EXPECT_NEAR(k["mu_star_conf"].get<double>(), 0, 1e-9) << k;
  }
  const std::string csv = test::readFile(f.file("analysis/f.csv"));
  EXPECT_EQ(csv.substr(0, csv.find('\n')), "key,mu,mu_star,sigma,mu_star_conf");
  EXPECT_EQ(test::lines(f.file("analysis/f.csv")), 5);
  EXPECT_NE(csv.find("\nADULTICIDE_SIZE,0,0,0,0\n"), std::string::npos) << csv;

  // collect keeps the design's columns beside the keys.
  ASSERT_EQ(cli(dir, {"experiment", "collect", f.root}).code, 0);
  const std::string results = test::readFile(f.file("results.csv"));
  EXPECT_NE(results.find(",NOMINAL_DAILY_SURVIVAL_EGGS,trajectory,step,state,f\n"), std::string::npos) << results.substr(0, 200);

  // A run without its metric drops its trajectory; more than a tenth, exit 1.
  auto lose = [&](long long run) {
    fs::remove(f.runFile(run, "value.csv"));
    fs::remove(f.runFile(run, "metrics.json"));
  };
  lose(7);  // trajectory 2
  j = analyse();
  EXPECT_EQ(j["dropped"], 1);
  EXPECT_EQ(j["runs_used"], 95);
  EXPECT_NE(lastErr.find("1 of 20 trajectories dropped for a run without f (first: run " + f.runName(7) +
                         " f: no file matches value.csv)"),
            std::string::npos)
      << lastErr;
  lose(12);  // trajectory 3
  lose(100);  // trajectory 20
  j = analyse({}, 1);
  EXPECT_EQ(j["dropped"], 3);
  EXPECT_NE(lastErr.find("more than a tenth of the trajectories were dropped"), std::string::npos) << lastErr;
  // All of them: still one document, with no figure.
  for (long long run = 1; run <= 100; run += 5) lose(run);
  j = analyse({}, 1);
  EXPECT_EQ(j["dropped"], 20);
  EXPECT_TRUE(j["keys"][0]["mu_star"].is_null()) << j;
  EXPECT_NE(lastErr.find("nothing to analyse"), std::string::npos) << lastErr;
}

TEST_F(SensitivityDesign, SobolThroughTheRunnerWithReplicatesAndNoise) {
  ExperimentFolder f = planAndRun(
      "replicates = 2\n[sample]\nmethod = \"sobol\"\nbase = 8\nsecond_order = true\n"
      "[sample.ranges]\nNOMINAL_DAILY_SURVIVAL_EGGS = [0.9, 0.99]\nADULTICIDE_EFFICACY = { low = 0.1, high = 1, scale = \"log\" }\n"
      "NUMBER_OF_DAYS = [100, 400]\n",
      {"NOISE=2"});
  EXPECT_EQ(f.runs, 8 * 8 * 2);
  nlohmann::json j = analyse({"--bootstrap", "200", "--seed", "3"});
  EXPECT_EQ(j["method"], "sobol");
  EXPECT_EQ(j["runs_used"], 128);
  // The draws are a fair share of the whole: within-point variance over all.
  const double noise = j["noise_share"].get<double>();
  EXPECT_GT(noise, 0.01);
  EXPECT_LT(noise, 0.5);
  // The log-scaled efficacy carries most of the variance: 3 ln 10 against
  // 3 and 0.9 over the whole ranges.
  std::map<std::string, nlohmann::json> keys;
  for (const auto& k : j["keys"]) keys[k["key"]] = k;
  EXPECT_GT(keys["ADULTICIDE_EFFICACY"]["S1"].get<double>(), keys["NUMBER_OF_DAYS"]["S1"].get<double>());
  EXPECT_GT(keys["NUMBER_OF_DAYS"]["ST"].get<double>(), keys["NOMINAL_DAILY_SURVIVAL_EGGS"]["ST"].get<double>());
  for (const auto& [name, k] : keys) EXPECT_GT(k["ST_conf"].get<double>(), 0) << name;
  ASSERT_EQ(j["S2"].size(), 3u);
  EXPECT_EQ(j["S2"][0]["keys"], (std::vector<std::string>{"NUMBER_OF_DAYS", "ADULTICIDE_EFFICACY"}));
  EXPECT_EQ(test::readFile(f.file("analysis/f.S2.csv")).substr(0, 22), "key1,key2,S2,S2_conf\nN");
  // The same seed gives the same intervals.
  EXPECT_EQ(analyse({"--bootstrap", "200", "--seed", "3"})["keys"], j["keys"]);

  // In process: what the command wrote, and the chart's bars; progress
  // reaches every run, and what it throws (a window's Cancel) goes through.
  EXPECT_EQ(f.design, "sobol");
  long long told = 0;
  SensitivityAnalysis a = analyseRuns(f, {"f", "", {200, 3}}, [&](long long done, long long total) {
    EXPECT_EQ(total, f.runs);
    told = done;
  });
  EXPECT_EQ(told, f.runs);
  EXPECT_EQ(a.noiseShare, noise);
  EXPECT_THROW(analyseRuns(f, {"f", "", {200, 3}}, [](long long, long long) { throw std::logic_error("cancelled"); }),
               std::logic_error);
  Chart chart = analysisChart("runs", a);
  std::size_t bars = 0;
  for (const ChartLayer& l : chart.layers) bars += l.kind == ChartLayer::Kind::Bars ? l.x.size() : 0;
  EXPECT_EQ(bars, 6u);
  EXPECT_EQ(chart.xCategories.size(), 3u);

  // Bad requests: exit 2.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--metric", "g"}, {"--metric", "f", "--bootstrap", "-1"}}) {
    std::vector<std::string> all = {"experiment", "analyse", f.root};
    all.insert(all.end(), args.begin(), args.end());
    EXPECT_EQ(cli(dir, all).code, 2) << args[1];
  }
}

TEST_F(SensitivityDesign, AnExperimentThatIsNoDesignIsRefused) {
  ExperimentFolder f = test::planDays(dir);
  EXPECT_EQ(f.design, "");
  test::CliResult r = cli(dir, {"experiment", "analyse", f.root, "--metric", "f"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("was not planned from a Morris or Sobol design"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace pellumar
