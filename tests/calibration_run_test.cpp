// Whole calibrations over the runner with the stand-in engine: the files
// they leave, resuming after an interrupt, and the exit codes.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "config/config_writer.h"
#include "experiment/calibration_charts.h"
#include "experiment/calibration_draft.h"
#include "experiment/calibration_runs.h"
#include "experiment/run_outputs.h"
#include "experiment_support.h"
#include "io/number_text.h"
#include "results/output_table.h"

namespace pellumar {
namespace {

namespace fs = std::filesystem;
using test::cli;

using test::kStandin;

// A town, observations the stand-in made with an egg survival of 0.93, and
// a calibration of that survival and the fecundity.
struct Fit {
  test::TempDir dir;
  explicit Fit(const std::string& settings) {
    fs::copy_file(std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.setup", dir.file("town.setup"));
    fs::create_directory(dir.file("truth"));
    fs::copy_file(dir.file("town.setup"), dir.file("truth/Pellumar.setup"));
    ParameterStore truth;
    truth.NUMBER_OF_DAYS = 60;
    truth.NOMINAL_DAILY_SURVIVAL_EGGS = 0.93;
    saveConfigFile(truth, dir.file("truth/Pellumar.conf"));
    SpawnRequest r;
    r.argv = {kStandin};
    r.folder = dir.file("truth");
    ChildProcess engine = ChildProcess::start(r);
    test::finish(dir, engine, "truth");
    OutputTable daily = parseOutputTable(test::readFile(dir.file("truth/standin-daily.csv")));
    std::string observed = "day,eggs\n";
    for (std::size_t row = 9; row < daily.rows(); row += 10)
      observed += formatShortest(daily.cell(row, 0)) + "," + formatShortest(daily.cell(row, 1)) + "\n";
    test::writeFile(dir.file("observed.csv"), observed);
    test::writeFile(dir.file("fit.toml"),
                    "name = \"fit\"\nsetup = \"town.setup\"\n[set]\nNUMBER_OF_DAYS = 60\n"
                    "[[output]]\nname = \"daily\"\nfile = \"standin-daily.csv\"\ntime = \"day\"\n"
                    "[calibrate]\nobserved = \"observed.csv\"\nobserved_time = \"day\"\nobserved_column = \"eggs\"\n"
                    "output = \"daily\"\ncolumn = \"eggs\"\ndistance = \"rmse-log1p\"\n" +
                        settings +
                        "[calibrate.priors]\nNOMINAL_DAILY_SURVIVAL_EGGS = { low = 0.8, high = 1.0 }\n"
                        "FEMALE_ADULT_DAILY_FECUNDITY_FACTOR_FOR_WET_WEIGHT = { low = 10, high = 100, scale = \"log\" }\n");
  }
  std::string out() const { return dir.file("out"); }
  std::string file(const std::string& name) const { return dir.file("out/" + name); }
};

// posterior.csv as rows of cells.
OutputTable posterior(const Fit& fit) { return parseOutputTable(test::readFile(fit.file("posterior.csv")), Separator::Comma); }

TEST(CalibrationRun, ASmallCalibrationLeavesOrdinaryRunsFolders) {
  Fit fit("population = 8\ngenerations = 2\nreplicates = 2\nmax_runs = 400\nseed = 3\n");
  test::CliResult r = cli(fit.dir, {"experiment", "calibrate", fit.dir.file("fit.toml"), fit.out(), "--jobs", "2", "--engine", kStandin});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("generation 1 complete: tolerance none, 16 run(s), acceptance 100.0 %"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("stopped: generations (2) completed"), std::string::npos) << r.out;

  OutputTable p = posterior(fit);
  ASSERT_EQ(p.columns, (std::vector<std::string>{"generation", "particle", "weight", "distance", "NOMINAL_DAILY_SURVIVAL_EGGS",
                                                 "FEMALE_ADULT_DAILY_FECUNDITY_FACTOR_FOR_WET_WEIGHT"}));
  ASSERT_EQ(p.rows(), 16u);
  OutputTable g = parseOutputTable(test::readFile(fit.file("generations.csv")), Separator::Comma);
  ASSERT_EQ(g.columns, (std::vector<std::string>{"generation", "epsilon", "proposed", "run", "accepted", "acceptance_rate", "ess",
                                                 "seconds"}));
  ASSERT_EQ(g.rows(), 2u);
  EXPECT_EQ(g.text(0, 1), "inf");
  EXPECT_EQ(g.cell(0, 3), 16);
  // Read back as the window shows a folder it opens.
  const CalibrationRecord record = readCalibrationRecord(fit.out());
  ASSERT_EQ(record.completed.size(), 2u);
  EXPECT_TRUE(std::isinf(record.completed[0].epsilon));
  EXPECT_EQ(record.completed[1].number, 2);
  EXPECT_EQ(record.completed[1].runs, static_cast<long long>(g.cell(1, 3)));
  EXPECT_EQ(record.completed[1].ess, g.cell(1, 6));

  // Each generation is a runs folder that status, verify and collect take
  // as it is, its run names as wide as other runs folders' (max_runs needs
  // fewer digits here).
  for (const char* gen : {"gen-01", "gen-02"}) {
    SCOPED_TRACE(gen);
    ExperimentFolder f = openExperimentFolder(fit.file(gen));
    EXPECT_EQ(f.name, "fit-" + std::string(gen));
    EXPECT_EQ(f.width, 5);
    EXPECT_EQ(f.replicates, 2);
    EXPECT_EQ(f.runs, 2 * f.points);
    EXPECT_TRUE(fs::exists(f.runDir(1)));
    EXPECT_EQ(cli(fit.dir, {"experiment", "status", f.root}).code, 0);
    EXPECT_EQ(cli(fit.dir, {"experiment", "verify", f.root}).code, 0);
    test::CliResult c = cli(fit.dir, {"experiment", "collect", f.root});
    EXPECT_EQ(c.code, 0) << c.out << c.err;
    // Only the calibration adds runs to it, or it could not be resumed.
    test::CliResult e = cli(fit.dir, {"experiment", "extend", f.root, "--replicates", "3"});
    EXPECT_EQ(e.code, 2);
    EXPECT_NE(e.err.find("is a generation of a calibration"), std::string::npos) << e.err;
    EXPECT_EQ(openExperimentFolder(f.root).runs, f.runs);
  }

  // A particle's distance is the mean over its replicates of the RMSE of
  // log(1 + eggs) at the observed days; its runs carry its values.
  ExperimentFolder gen2 = openExperimentFolder(fit.file("gen-02"));
  OutputTable observed = parseOutputTable(test::readFile(fit.dir.file("observed.csv")));
  double weights = 0;
  std::size_t best = 8;
  for (std::size_t row = 8; row < 16; ++row) {
    EXPECT_EQ(p.cell(row, 0), 2);
    weights += p.cell(row, 2);
    if (best == 8 || p.cell(row, 3) < p.cell(best, 3)) best = row;
    const long long point = static_cast<long long>(p.cell(row, 1));
    double mean = 0;
    for (long long run : {2 * point - 1, 2 * point}) {
      OutputTable daily = parseOutputTable(test::readFile(gen2.runFile(run, "standin-daily.csv")));
      double sum = 0;
      for (std::size_t o = 0; o < observed.rows(); ++o) {
        const double d = std::log1p(daily.cell(static_cast<std::size_t>(observed.cell(o, 0)) - 1, 1)) - std::log1p(observed.cell(o, 1));
        sum += d * d;
      }
      mean += std::sqrt(sum / static_cast<double>(observed.rows())) / 2;
      const std::string conf = test::readFile(gen2.runFile(run, runs_folder::kConf));
      EXPECT_NE(conf.find("NOMINAL_DAILY_SURVIVAL_EGGS = " + formatReal(p.cell(row, 4)) + "\r\n"), std::string::npos);
    }
    EXPECT_NEAR(p.cell(row, 3), mean, 1e-9 * mean);
  }
  EXPECT_NEAR(weights, 1, 1e-12);
  // best.conf is the very configuration the closest particle's runs read.
  const long long bestPoint = static_cast<long long>(p.cell(best, 1));
  EXPECT_EQ(test::readFile(fit.file("best.conf")), test::readFile(gen2.runFile(2 * bestPoint, runs_folder::kConf)))
      << "closest particle in posterior.csv: " << bestPoint << "\n"
      << test::readFile(fit.file("posterior.csv")) << "calibrate said:\n"
      << r.out << r.err;

  // The charts: each key's histograms are densities over the prior's range
  // (log10 for the log prior, the second), one per generation; the runs' band holds
  // their median at every day.
  PosteriorCharts charts = posteriorCharts(fit.out());
  ASSERT_EQ(charts.charts.size(), 3u);
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(charts.charts[k].title);
    int histograms = 0;
    for (const ChartLayer& l : charts.charts[k].layers) {
      if (l.kind != ChartLayer::Kind::Band) continue;
      ++histograms;
      EXPECT_NEAR(l.x.front(), k == 0 ? 0.8 : 1.0, 1e-12);  // 0.8, then log10(10)
      EXPECT_NEAR(l.x.back(), k == 0 ? 1.0 : 2.0, 1e-12);
      double area = 0;
      for (std::size_t i = 0; i + 1 < l.x.size(); i += 2) area += (l.x[i + 1] - l.x[i]) * l.high[i];
      EXPECT_NEAR(area, 1, 1e-9);
    }
    EXPECT_EQ(histograms, 2);
  }
  const Chart& series = charts.charts[2];
  ASSERT_EQ(series.layers.size(), 3u);
  EXPECT_EQ(series.layers[0].x.size(), 60u);
  for (std::size_t i = 0; i < series.layers[0].x.size(); ++i) {
    EXPECT_LE(series.layers[0].low[i], series.layers[1].y[i]);
    EXPECT_GE(series.layers[0].high[i], series.layers[1].y[i]);
  }
  EXPECT_EQ(series.layers[2].x.size(), observed.rows());

  // Calibrating again runs nothing and changes nothing; another file is refused.
  const std::string before = test::readFile(fit.file("posterior.csv"));
  test::CliResult again = cli(fit.dir, {"experiment", "calibrate", fit.dir.file("fit.toml"), fit.out()});
  EXPECT_EQ(again.code, 0) << again.out << again.err;
  EXPECT_EQ(test::readFile(fit.file("posterior.csv")), before);
  EXPECT_EQ(test::lines(gen2.runFile(1, "engine-standin.log")), 1);
  test::writeFile(fit.dir.file("fit.toml"), test::readFile(fit.dir.file("fit.toml")) + "# changed\n");
  test::CliResult other = cli(fit.dir, {"experiment", "calibrate", fit.dir.file("fit.toml"), fit.out()});
  EXPECT_EQ(other.code, 2);
  EXPECT_NE(other.err.find("holds a calibration of another calibration file"), std::string::npos) << other.err;
}

// The window writes calibration files with calibrationToml: one written
// from a hand-written file's draft calibrates the same.
TEST(CalibrationRun, AFileWrittenFromItsDraftCalibratesTheSame) {
  Fit fit("population = 6\ngenerations = 2\nmax_runs = 400\nseed = 5\n");
  test::writeFile(fit.dir.file("written.toml"), calibrationToml(readCalibrationDraft(fit.dir.file("fit.toml"))));
  // The stand-in's noise follows its folder: both calibrate into the same one.
  std::map<std::string, std::string> posteriorOf, bestOf;
  for (const char* file : {"fit.toml", "written.toml"}) {
    fs::remove_all(fit.out());
    test::CliResult r = cli(fit.dir, {"experiment", "calibrate", fit.dir.file(file), fit.out(), "--jobs", "2", "--engine", kStandin});
    ASSERT_EQ(r.code, 0) << file << r.out << r.err;
    posteriorOf[file] = test::readFile(fit.file("posterior.csv"));
    bestOf[file] = test::readFile(fit.file("best.conf"));
  }
  EXPECT_EQ(posteriorOf["fit.toml"], posteriorOf["written.toml"]);
  EXPECT_EQ(bestOf["fit.toml"], bestOf["written.toml"]);
}

TEST(CalibrationRun, ExitCodesSayHowItEnded) {
  Fit fit("population = 4\ngenerations = 2\nmax_runs = 100\n");
  // Every run fails: nothing is accepted, and no generation completes.
  test::CliResult failing = cli(fit.dir, {"experiment", "calibrate", fit.dir.file("fit.toml"), fit.out(), "--engine", kStandin},
                                {"PELLUMAR_STANDIN_EXIT=4"});
  EXPECT_EQ(failing.code, 1) << failing.out << failing.err;
  EXPECT_NE(failing.out.find("stopped: the acceptance rate of generation 1 fell under 1 % (0 of 4 proposals run)"),
            std::string::npos)
      << failing.out;
  EXPECT_NE(failing.out.find("4 of 4 proposal(s) rejected without a distance (run 00001 failed)"), std::string::npos) << failing.out;
  EXPECT_FALSE(fs::exists(fit.file("posterior.csv")));
  EXPECT_FALSE(fs::exists(fit.file("best.conf")));

  // Bad input writes nothing.
  test::writeFile(fit.dir.file("bad.toml"), "setup = \"town.setup\"\n[calibrate]\nobserved = 3\n");
  test::CliResult bad = cli(fit.dir, {"experiment", "calibrate", fit.dir.file("bad.toml"), fit.dir.file("never")});
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("bad.toml:3:12: [calibrate] observed must be a text in quotes"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(fit.dir.file("never")));
  // A folder holding something else is left as it is.
  fs::create_directory(fit.dir.file("busy"));
  test::writeFile(fit.dir.file("busy/notes.txt"), "mine\n");
  test::CliResult busy = cli(fit.dir, {"experiment", "calibrate", fit.dir.file("fit.toml"), fit.dir.file("busy")});
  EXPECT_EQ(busy.code, 2);
  EXPECT_NE(busy.err.find("is not empty and holds no calibration"), std::string::npos) << busy.err;
  EXPECT_EQ(std::distance(fs::directory_iterator(fit.dir.file("busy")), fs::directory_iterator()), 1);
}

TEST(CalibrationRun, ResumedAfterAnInterruptItGivesTheSamePosterior) {
  Fit fit("population = 6\ngenerations = 3\nmax_runs = 1000\nseed = 5\n");
  const std::vector<std::string> args = {"experiment", "calibrate", fit.dir.file("fit.toml"), fit.out(), "--engine", kStandin};
  auto withJobs = [&](const char* jobs) {
    std::vector<std::string> a = args;
    a.insert(a.end(), {"--jobs", jobs});
    return a;
  };
  // Without interruption first. The stand-in seeds from its run folder's
  // path, so the same folder gives the same runs.
  test::CliResult whole = cli(fit.dir, withJobs("2"));
  ASSERT_EQ(whole.code, 0) << whole.out << whole.err;
  const std::string expected = test::readFile(fit.file("posterior.csv"));
  const std::string table = test::readFile(fit.file("generations.csv"));
  fs::remove_all(fit.out());

  // Interrupted during the second generation, one run at a time.
  ChildProcess run = test::startCli(fit.dir, withJobs("1"), {"PELLUMAR_STANDIN_SECONDS=0.5"});
  ASSERT_TRUE(test::waitFor(
      [&] {
        std::error_code ec;
        if (!fs::exists(fit.file("gen-02/experiment.json"), ec)) return false;
        ExperimentFolder f = openExperimentFolder(fit.file("gen-02"));
        return test::countState(f, RunState::Finished) >= 1 && test::countState(f, RunState::Running) >= 1;
      },
      120));
  ::kill(run.pid(), SIGINT);
  test::CliResult first = test::finish(fit.dir, run);
  EXPECT_EQ(first.code, 130) << first.out << first.err;
  EXPECT_NE(first.out.find("stopped: interrupted in generation 2"), std::string::npos) << first.out;
  // The generation that did not complete stays out.
  OutputTable partial = posterior(fit);
  for (std::size_t row = 0; row < partial.rows(); ++row) EXPECT_EQ(partial.cell(row, 0), 1);
  ExperimentFolder gen2 = openExperimentFolder(fit.file("gen-02"));
  EXPECT_GE(test::countState(gen2, RunState::Interrupted), 1);

  // Resumed from the calibration file's own folder, which names it and its
  // town relatively: the same files as before.
  SpawnRequest again;
  again.argv = {PELLUMAR_CLI, "experiment", "calibrate", "fit.toml", fit.out(), "--engine", kStandin, "--jobs", "2"};
  again.folder = fs::path(fit.dir.file("fit.toml")).parent_path().string();
  again.stdoutPath = fit.dir.file("cli.out");
  again.stderrPath = fit.dir.file("cli.err");
  ChildProcess resumed = ChildProcess::start(again);
  test::CliResult second = test::finish(fit.dir, resumed);
  ASSERT_EQ(second.code, 0) << second.out << second.err;
  EXPECT_NE(second.out.find("resuming the calibration in"), std::string::npos);
  EXPECT_EQ(test::readFile(fit.file("posterior.csv")), expected);
  // generations.csv too, but for the seconds.
  auto withoutSeconds = [](const std::string& text) {
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out += line.substr(0, line.rfind(',')) + "\n";
    return out;
  };
  EXPECT_EQ(withoutSeconds(test::readFile(fit.file("generations.csv"))), withoutSeconds(table));
  // No finished run ran again: every run folder's log has one line, an
  // interrupted run's earlier attempt set aside.
  for (const char* gen : {"gen-01", "gen-02", "gen-03"}) {
    ExperimentFolder f = openExperimentFolder(fit.file(gen));
    for (long long n = 1; n <= f.runs; ++n) EXPECT_EQ(test::lines(f.runFile(n, "engine-standin.log")), 1) << gen << " " << n;
  }
}

}  // namespace
}  // namespace pellumar
