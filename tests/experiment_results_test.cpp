// Outputs and metrics of experiments: their declarations, metrics taken
// where a run ran, collect with its files, status and the toy engine.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "experiment/collect.h"
#include "experiment/experiment_draft.h"
#include "experiment/measures_file.h"
#include "experiment/parallel.h"
#include "experiment/result_charts.h"
#include "experiment/run_outputs.h"
#include "experiment_support.h"
#include "results/output_table.h"

namespace pellumar {
namespace {

namespace fs = std::filesystem;
using test::cli;

using test::kStandin;

// Declarations shared by the parsing tests and the toy plan: one output "daily" with time column
// "day", and three metrics on it. Results list metrics in name order (eggs_mean, females_end,
// larvae_at), not in the order written here. The window [10, 30] takes days 10 through 30, both
// ends included, and "at" takes the row of day 20.
const char* const kDeclarations = R"(
[[output]]
name = "daily"
file = "standin-daily.csv"
time = "day"

[metric.females_end]
output = "daily"
column = "females"
reduce = "last"

[metric.eggs_mean]
output = "daily"
column = "eggs"
reduce = "mean"
window = [10, 30]

[metric.larvae_at]
output = "daily"
column = "larvae"
reduce = "at"
at = 20
)";

// Status and metrics of many runs are read on several threads.
TEST(ParallelFor, EveryIndexOnceProgressOnTheCallerAndTheFailureRethrown) {
  // Covers no work at all (n = 0), a single index, counts just below and at 64, and a large count.
  for (std::size_t n : {0u, 1u, 63u, 64u, 1000u}) {
    // Atomic counters, because the body runs on several threads at once and two indices may be
    // counted at the same moment.
    std::vector<std::atomic<int>> seen(n);
    std::vector<std::size_t> told;
    // The progress callback is expected on the calling thread, so its id is kept here for
    // comparison.
    const std::thread::id caller = std::this_thread::get_id();
    parallelFor(n, [&](std::size_t i) { ++seen[i]; }, [&](std::size_t done) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      told.push_back(done);
    });
    // Each index is expected to be handed to the body exactly once: 0 would mean skipped, 2 would
    // mean handed out twice.
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(seen[i], 1) << i << " of " << n;
    // With n = 0 the callback may never be called, and told.back() on an empty vector would be
    // undefined, hence the guard.
    if (n > 0) {
      // Progress reports a count of finished indices: it ends at n and never goes down.
      EXPECT_EQ(told.back(), n);
      EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    }
  }
  // Without a progress callback, a throw from one body call (index 500 of 1000) is expected to
  // come back out of parallelFor as the same exception type.
  EXPECT_THROW(parallelFor(1000, [](std::size_t i) { if (i == 500) throw std::runtime_error("run 501"); }), std::runtime_error);
}

TEST(MeasureDeclarations, MistakesNameFileLineAndColumn) {
  struct Case {
    const char* text;  // after the setup line (line 1)
    int line, column;
    const char* says;
  };
  const Case cases[] = {
      {"[[output]]\nname = \"d\"\nfile = \"d.csv\"\nsheet = 1", 5, 1, "unknown key \"sheet\" (an output knows name, file, separator and time)"},
      {"[[output]]\nname = \"my output\"\nfile = \"d.csv\"", 3, 8, "a name holds only letters, digits, '_' and '-'"},
      {"[[output]]\nname = \"d\"\nfile = \"/etc/passwd\"", 4, 8, "file is relative to the run folder"},
      {"[[output]]\nname = \"d\"\nfile = \"out/../../x.csv\"", 4, 8, "no \"..\""},
      {"[[output]]\nname = \"d\"\nfile = \"d.csv\"\nseparator = \"|\"", 5, 13, "separator is \"auto\""},
      {"[[output]]\nname = \"d\"\nfile = \"d.csv\"\n[[output]]\nname = \"d\"\nfile = \"e.csv\"", 6, 8, "output \"d\" is declared twice"},
      {"[[output]]\nname = \"d\"", 3, 8, "has no file"},
      {"[metric.\"bad name\"]\noutput = \"d\"", 2, 9, "a name holds only letters"},
      {"[metric.run]\noutput = \"d\"", 2, 9, "the name is taken by a column of results.csv"},
      {"[metric.step]\noutput = \"d\"", 2, 9, "the name is taken by a column of results.csv"},
      {"[metric.NUMBER_OF_DAYS]\noutput = \"d\"", 2, 9, "the name is taken"},
      {"[metric.m]\noutput = \"daily\"\ncolumn = \"x\"\nreduce = \"last\"", 3, 10, "no output is named \"daily\""},
      {"[[output]]\nname = \"d\"\nfile = \"d.csv\"\n[metric.m]\noutput = \"d\"\ncolumn = \"x\"\nreduce = \"at\"\nat = 3", 5, 9,
       "reduce = \"at\" needs a time column: give output \"d\" time = \"COLUMN\""},
      {"[[output]]\nname = \"d\"\nfile = \"d.csv\"\n[metric.m]\noutput = \"d\"\ncolumn = \"x\"\nreduce = \"mean\"\nwindow = [1, 2]", 5, 9,
       "a window needs a time column"},
      {"[metric.m]\noutput = \"d\"\ncolumn = \"x\"\nreduce = \"at\"", 2, 9, "reduce = \"at\" needs at = TIME"},
      {"[metric.m]\noutput = \"d\"\ncolumn = \"x\"\nreduce = \"last\"\nat = 4", 6, 1, "at is for reduce = \"at\" only"},
      {"[metric.m]\noutput = \"d\"\ncolumn = \"x\"\nreduce = \"first-day-below\"", 2, 9, "needs threshold = VALUE"},
      {"[metric.m]\noutput = \"d\"\ncolumn = \"x\"\nreduce = \"median\"", 5, 10, "reduce is one of first | last | mean"},
      {"[metric.m]\noutput = \"d\"\ncolumn = \"x\"\nreduce = \"mean\"\nwindow = [5, 1]", 6, 10, "the window runs backwards"},
      {"[metric.m]\noutput = \"d\"\ncolumn = \"x\"\nreduce = \"mean\"\nwindow = 5", 6, 10, "window takes [from, to]"},
      {"[metric.m]\ncolumn = \"x\"\nreduce = \"mean\"", 2, 9, "has no output"},
      {"[metric.m]\noutput = \"d\"\ncolumn = \"x\"\nreduce = \"mean\"\nscale = 2", 6, 1, "unknown key \"scale\""},
  };
  // SCOPED_TRACE prints the failing case's text, since every case reaches the same assertions.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      // Parsing must throw: a case that parses cleanly falls through to ADD_FAILURE.
      parseExperiment(std::string("setup = \"town.setup\"\n") + c.text + "\n", "exp.toml");
      ADD_FAILURE() << "no error";
    } catch (const ExperimentError& e) {
      // The error carries the file name exactly as passed in, and the message only needs to
      // contain the expected fragment.
      EXPECT_EQ(e.file, "exp.toml");
      EXPECT_EQ(e.line, c.line) << e.what();
      EXPECT_EQ(e.column, c.column) << e.what();
      EXPECT_NE(e.message.find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST(MeasureDeclarations, AddedFromAnotherFileHashedAndWrittenBack) {
  test::TempDir dir;
  // The three metrics are stored sorted by name, so eggs_mean comes before females_end even though
  // it is declared after it.
  Measures own = parseExperiment(std::string("setup = \"town.setup\"\n") + kDeclarations, dir.file("exp.toml")).measures;
  ASSERT_EQ(own.metrics.size(), 3u);
  EXPECT_EQ(own.metrics[0].name, "eggs_mean");  // name order

  // A fourth metric from a separate declarations file, with reduce "max".
  test::writeFile(dir.file("more.toml"), "[metric.pupae_max]\noutput = \"daily\"\ncolumn = \"pupae\"\nreduce = \"max\"\n");
  Measures all = own;
  addMeasures(all, readMeasuresFile(dir.file("more.toml")));
  EXPECT_EQ(all.metrics.size(), 4u);
  // The hash covers the metric list, so adding one metric changes it.
  EXPECT_NE(measuresSha256(all), measuresSha256(own));

  test::writeFile(dir.file("twice.toml"), "\n[metric.females_end]\noutput = \"daily\"\ncolumn = \"females\"\nreduce = \"max\"\n");
  try {
    Measures m = own;
    addMeasures(m, readMeasuresFile(dir.file("twice.toml")));
    ADD_FAILURE();
  } catch (const ExperimentError& e) {
    EXPECT_EQ(e.file, dir.file("twice.toml"));
    EXPECT_EQ(e.line, 2);
    EXPECT_NE(e.message.find("metric \"females_end\" is declared already, in " + dir.file("exp.toml") + ":"), std::string::npos)
        << e.what();
  }
  // A file holding experiment keys instead of output or metric declarations is refused.
  test::writeFile(dir.file("other.toml"), "replicates = 3\n");
  EXPECT_THROW(readMeasuresFile(dir.file("other.toml")), ExperimentError);

  // An experiment read into a draft and written again keeps its declarations.
  std::string text = std::string("setup = \"town.setup\"\n") + kDeclarations +
                     "[[output]]\nname = \"w\"\nfile = \"out/*.tsv\"\nseparator = \"\\t\"\n"
                     "[metric.w_low]\noutput = \"daily\"\ncolumn = \"females\"\nreduce = \"first-day-below\"\nthreshold = 0.25\n";
  // The text adds a second output with a glob pattern and a tab separator, and a threshold metric.
  // Parsing the TOML written from the draft must give back equal declarations and an equal hash.
  ExperimentDraft draft = parseExperimentDraft(text, dir.file("exp.toml"));
  Measures again = parseExperiment(experimentToml(draft), dir.file("exp.toml")).measures;
  EXPECT_EQ(again, draft.measures);
  EXPECT_EQ(measuresSha256(again), measuresSha256(draft.measures));
  EXPECT_EQ(again.outputs.size(), 2u);
  // The written "\t" is read back as Separator::Tab, not as the two characters.
  EXPECT_EQ(again.outputs[1].separator, Separator::Tab);
}

TEST(RunOutputs, OnlyRegularFilesInsideTheRunFolder) {
  test::TempDir dir;
  fs::create_directories(dir.file("run/out"));
  fs::create_directories(dir.file("run/attempt-1/out"));
  // Its value 666 would show up in a cell if a link were ever followed out of the run folder.
  test::writeFile(dir.file("outside.csv"), "day,n\n1,666\n");
  test::writeFile(dir.file("run/out/a.csv"), "day,n\n1,1\n");
  // An older attempt's copy holds 2 where out/a.csv holds 1, so a read cell tells which of the two
  // was read.
  test::writeFile(dir.file("run/attempt-1/out/a.csv"), "day,n\n1,2\n");
  test::writeFile(dir.file("run/two-1.csv"), "day,n\n1,1\n");
  test::writeFile(dir.file("run/two-2.csv"), "day,n\n1,1\n");
  fs::create_symlink(dir.file("outside.csv"), dir.file("run/link.csv"));
  // A link to a folder that contains the run folder: following it would reach outside.csv.
  fs::create_directory_symlink(dir.path(), dir.file("run/up"));
  struct Case {
    const char* pattern;
    MissingWhy why;
    const char* says;  // the reason, or the file read
  };
  const Case cases[] = {
      {"out/a.csv", MissingWhy::None, "out/a.csv"},
      {"*/a.csv", MissingWhy::None, "out/a.csv"},  // earlier attempts are not matched by a pattern
      {"two-*.csv", MissingWhy::SeveralFiles, "2 files match two-*.csv: two-1.csv, two-2.csv"},
      {"link.csv", MissingWhy::NoFile, "no file matches link.csv (links are not followed: link.csv)"},
      {"up/outside.csv", MissingWhy::NoFile, "no file matches up/outside.csv (links are not followed: up)"},
      {"l*.csv", MissingWhy::NoFile, "no file matches l*.csv (links are not followed: link.csv)"},
      {"missing.csv", MissingWhy::NoFile, "no file matches missing.csv"},
      {"out", MissingWhy::NoFile, "no file matches out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    // An output declared in place: name "d", the case's pattern, automatic separator and time
    // column "day".
    OutputFile f = readRunOutput(dir.file("run"), {"d", c.pattern, Separator::Auto, "day", {}});
    EXPECT_EQ(f.why, c.why);
    // On success f.file is the matched path relative to the run folder; on failure the reason text
    // is compared instead.
    EXPECT_EQ(c.why == MissingWhy::None ? f.file : f.reason, c.says);
    // Cell (0, 1) equal to 1 proves that out/a.csv was read, and not the attempt copy (2) or the
    // outside file (666).
    if (f.table) {
      EXPECT_EQ(f.table->cell(0, 1), 1);
    }
  }
  // A data row with 3 cells under a 2-column header makes the file Unreadable, and the reason
  // names both line numbers.
  test::writeFile(dir.file("run/bad.csv"), "day,n\n1,2,3\n");
  OutputFile bad = readRunOutput(dir.file("run"), {"d", "bad.csv", Separator::Auto, "", {}});
  EXPECT_EQ(bad.why, MissingWhy::Unreadable);
  EXPECT_EQ(bad.reason, "bad.csv: line 2: 3 cell(s) where the header (line 1) names 2");

  // A look at the first rows reads whole lines only: no cell cut short.
  std::string big = "day,n\n";
  // Day i has n = 2i, so any row read must keep that relation.
  for (int i = 1; i <= 1000; ++i) big += std::to_string(i) + "," + std::to_string(2 * i) + "\n";
  test::writeFile(dir.file("run/big.csv"), big);
  // Limits smaller than the file, exactly its size and one byte past it. Only when the whole file
  // fits are all 1000 rows expected.
  for (std::size_t bytes : {std::size_t{101}, std::size_t{4096}, big.size(), big.size() + 1}) {
    // "?" matches exactly one character, so bi?.csv matches big.csv but not bad.csv.
    OutputFile head = readRunOutputHead(dir.file("run"), {"d", "bi?.csv", Separator::Auto, "day", {}}, bytes);
    ASSERT_TRUE(head.table) << head.reason;
    EXPECT_EQ(head.file, "big.csv");
    EXPECT_EQ(head.table->rows(), bytes >= big.size() ? 1000u : head.table->rows());
    EXPECT_GT(head.table->rows(), 0u);
    // A cut cell would break n = 2·day. For example, "500,1000" cut after "500,10" would read 10.
    for (std::size_t r = 0; r < head.table->rows(); ++r) ASSERT_EQ(head.table->cell(r, 1), 2 * head.table->cell(r, 0)) << bytes;
  }
  // The header and days 1 to 18 take exactly 101 bytes (6 + 4·4 + 5·5 + 9·6), so a 101-byte head
  // gives far fewer than 30 rows.
  EXPECT_LT(readRunOutputHead(dir.file("run"), {"d", "big.csv", Separator::Auto, "", {}}, 101).table->rows(), 30u);
  // The head read also refuses a link, giving no table.
  EXPECT_FALSE(readRunOutputHead(dir.file("run"), {"d", "link.csv", Separator::Auto, "", {}}, 4096).table);
  // A pattern typed but not yet checked never leads out of the run folder.
  test::writeFile(dir.file("beside.csv"), "day,n\n1,2\n");
  // The head read checks the pattern itself, so ".." that climbs out of the run folder is refused
  // by its reason rather than read.
  EXPECT_EQ(readRunOutputHead(dir.file("run"), {"d", "out/../../beside.csv", Separator::Auto, "", {}}, 4096).reason,
            "out/../../beside.csv leads out of the run folder");
  // A file chosen outright: read the same way; a folder or a FIFO is refused, not waited on.
  OutputFile chosen = readOutputFileHead(dir.file("run/big.csv"), Separator::Comma, 101);
  ASSERT_TRUE(chosen.table) << chosen.reason;
  EXPECT_EQ(chosen.table->columns, (std::vector<std::string>{"day", "n"}));
  // Opening a FIFO for reading would block until a writer appears; the call is expected to return
  // a reason instead.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_EQ(readOutputFileHead(dir.file("fifo"), Separator::Auto, 101).reason, dir.file("fifo") + ": it is not a plain file");
  EXPECT_EQ(readOutputFileHead(dir.file("run"), Separator::Auto, 101).reason, dir.file("run") + ": it is a folder");

  // The record of metrics taken is not believed through a link either.
  const std::string record = R"({"format": 1, "declarations": "d", "metrics": {"m": {"value": 1.5}}})";
  test::writeFile(dir.file("metrics.json"), record);
  fs::create_symlink(dir.file("metrics.json"), dir.file("run/metrics.json"));
  // Linked into the run folder, the record is ignored and gives no value.
  EXPECT_FALSE(readMetricsFile(dir.file("run")));
  fs::remove(dir.file("run/metrics.json"));
  test::writeFile(dir.file("run/metrics.json"), record);
  ASSERT_TRUE(readMetricsFile(dir.file("run")));
  // find gives access to the entry, whose value is optional, hence the second dereference.
  EXPECT_EQ(*readMetricsFile(dir.file("run"))->find("m")->value, 1.5);
}

// A planned and run experiment of the toy engine: 2 points x 3 replicates.
class CollectToy : public ::testing::Test {
 protected:
  void SetUp() override {
    // toy.toml names "town.setup", so the default setup is copied in under that name before any
    // plan.
    fs::copy_file(std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.setup", dir.file("town.setup"));
  }
  // Writes toy.toml with two values of egg survival under [vary], giving 2 points × replicates
  // runs. The declarations follow, then extra, so extra can add outputs, metrics or scenarios. By
  // default [set] fixes 60 days. Planning goes through the CLI and throws with its stderr if it
  // fails.
  ExperimentFolder plan(const std::string& extra = "", int replicates = 3, const std::string& set = "NUMBER_OF_DAYS = 60\n") {
    test::writeFile(dir.file("toy.toml"), "setup = \"town.setup\"\nreplicates = " + std::to_string(replicates) +
                                              "\n[set]\n" + set + "[vary]\nNOMINAL_DAILY_SURVIVAL_EGGS = [0.9, 0.99]\n" +
                                              kDeclarations + extra);
    test::CliResult r = cli(dir, {"experiment", "plan", dir.file("toy.toml"), dir.file("runs")});
    if (r.code != 0) throw std::runtime_error(r.err);
    return openExperimentFolder(dir.file("runs"));
  }
  test::CliResult run(const ExperimentFolder& f, const std::vector<std::string>& env = {}) {
    return cli(dir, {"experiment", "run", f.root, "--jobs", "2", "--engine", kStandin}, env);
  }
  test::TempDir dir;
};

// A plain reading of a CSV file without quotes: rows of cells.
std::vector<std::vector<std::string>> plainCsv(const std::string& path) {
  // Splits each line on commas with no quote handling. An empty line gives a row with no cells.
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(test::readFile(path));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream fields(line);
    while (std::getline(fields, cell, ',')) cells.push_back(cell);
    // getline yields no field after a trailing comma: "a,b," gives "a", "b", so the empty third
    // cell is added here.
    if (!line.empty() && line.back() == ',') cells.push_back("");
    rows.push_back(cells);
  }
  return rows;
}

// to_chars without a format gives the shortest text that reads back to the same double (0.1 gives
// "0.1"), so values computed here compare as text with the CSV cells. 32 bytes is enough for any
// double.
std::string shortest(double v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

TEST_F(CollectToy, ResultsAreWhatAPlainReadingOfTheOutputsGives) {
  ExperimentFolder f = plan();
  ASSERT_EQ(run(f).code, 0);
  test::CliResult c = cli(dir, {"experiment", "collect", f.root});
  ASSERT_EQ(c.code, 0) << c.out << c.err;
  // All six runs left a metrics.json, so collect takes nothing from the outputs.
  EXPECT_NE(c.out.find("6 run(s), 6 finished; 3 metric(s) (taken from metrics.json for 6 run(s), from the outputs for 0)"),
            std::string::npos)
      << c.out;

  auto results = plainCsv(f.file("results.csv"));
  // A header plus one row per run, 2 points × 3 replicates.
  ASSERT_EQ(results.size(), 7u);
  EXPECT_EQ(results[0], (std::vector<std::string>{"run", "point", "replicate", "scenario", "setup",
                                                   "NOMINAL_DAILY_SURVIVAL_EGGS", "state", "eggs_mean", "females_end",
                                                   "larvae_at"}));
  std::map<long long, std::vector<double>> femalesOfPoint;
  std::set<std::string> distinct;
  for (long long n = 1; n <= 6; ++n) {
    // The toy's output read plainly: day,eggs,larvae,pupae,females,males.
    auto daily = plainCsv(f.runFile(n, "standin-daily.csv"));
    // A header plus 60 days. Row d holds day d, so daily[20] is day 20 and daily[60] is the last
    // day.
    ASSERT_EQ(daily.size(), 61u);
    ASSERT_EQ(daily[0], (std::vector<std::string>{"day", "eggs", "larvae", "pupae", "females", "males"}));
    double eggs = 0;
    int days = 0;
    // Days 10 through 30 inclusive: 21 rows, matching window = [10, 30].
    for (int d = 10; d <= 30; ++d, ++days) eggs += std::stod(daily[d][1]);
    const std::vector<std::string>& row = results[n];
    EXPECT_EQ(row[0], std::to_string(n));
    EXPECT_EQ(row[6], "finished");
    // The mean is compared as shortest text, so collect must produce exactly the same double.
    EXPECT_EQ(row[7], shortest(eggs / days)) << n;
    // females_end is the last value of column 4 (females); larvae_at is column 2 (larvae) at day
    // 20.
    EXPECT_EQ(row[8], shortest(std::stod(daily[60][4]))) << n;
    EXPECT_EQ(row[9], shortest(std::stod(daily[20][2]))) << n;
    // females_end grouped by point, for the summary checked below.
    femalesOfPoint[std::stoll(row[1])].push_back(std::stod(row[8]));
    distinct.insert(test::readFile(f.runFile(n, "standin-daily.csv")));
    // Taken where the run ran, under the declarations in force.
    std::optional<RunMetrics> m = readMetricsFile(f.runDir(n));
    ASSERT_TRUE(m);
    // The run's metrics.json records the hash of the declarations the folder holds.
    EXPECT_EQ(m->declarations, measuresSha256(folderMeasures(f)));
  }
  EXPECT_EQ(distinct.size(), 6u);  // replicates differ

  // Point 1's summary of females_end, by hand from its three replicates.
  const std::vector<double>& v = femalesOfPoint[1];
  ASSERT_EQ(v.size(), 3u);
  double mean = (v[0] + v[1] + v[2]) / 3;
  // Sample standard deviation, dividing by n − 1 = 2.
  double sd = std::sqrt(((v[0] - mean) * (v[0] - mean) + (v[1] - mean) * (v[1] - mean) + (v[2] - mean) * (v[2] - mean)) / 2);
  // With 2 degrees of freedom the t quantile has the closed form (2p − 1)/√(2p(1 − p)); at p =
  // 0.975 that is 0.95/√0.04875 ≈ 4.303.
  double half = 0.95 / std::sqrt(2 * 0.975 * 0.025) * sd / std::sqrt(3.0);  // t(0.975, 2)
  std::vector<double> sorted = v;
  std::sort(sorted.begin(), sorted.end());
  auto summary = plainCsv(f.file("summary.csv"));
  // A header plus 2 points × 3 metrics.
  ASSERT_EQ(summary.size(), 1u + 2 * 3);
  EXPECT_EQ(summary[0], (std::vector<std::string>{"point", "scenario", "setup", "NOMINAL_DAILY_SURVIVAL_EGGS", "metric", "n",
                                                   "mean", "sd", "se", "ci95_low", "ci95_high", "min", "median", "max"}));
  const std::vector<std::string>& s = summary[2];  // point 1: eggs_mean, females_end, larvae_at
  EXPECT_EQ(s[0], "1");
  EXPECT_EQ(s[3], "0.9");
  EXPECT_EQ(s[4], "females_end");
  EXPECT_EQ(s[5], "3");
  EXPECT_NEAR(std::stod(s[6]), mean, 1e-9);
  EXPECT_NEAR(std::stod(s[7]), sd, 1e-9);
  EXPECT_NEAR(std::stod(s[8]), sd / std::sqrt(3.0), 1e-9);
  EXPECT_NEAR(std::stod(s[9]), mean - half, 1e-6);
  EXPECT_NEAR(std::stod(s[10]), mean + half, 1e-6);
  // With three replicates the median is the middle sorted value. Minimum, median and maximum are
  // read values, so they are compared exactly.
  EXPECT_EQ(std::stod(s[11]), sorted[0]);
  EXPECT_EQ(std::stod(s[12]), sorted[1]);
  EXPECT_EQ(std::stod(s[13]), sorted[2]);
}

// Rows of a query as texts, NULL as "".
std::vector<std::vector<std::string>> query(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  // A length of −1 makes SQLite read the SQL up to its terminating NUL.
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  std::vector<std::vector<std::string>> rows;
  // Stops at SQLITE_DONE, or at any error code, without reporting which.
  while (sqlite3_step(s) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(s); ++i) {
      switch (sqlite3_column_type(s, i)) {
        case SQLITE_NULL: row.emplace_back(); break;
        case SQLITE_INTEGER: row.push_back(std::to_string(sqlite3_column_int64(s, i))); break;
        case SQLITE_FLOAT: row.push_back(shortest(sqlite3_column_double(s, i))); break;
        // Any remaining type is read as text.
        default: row.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, i)));
      }
    }
    rows.push_back(row);
  }
  // The prepared statement must be finalized, or the database cannot close cleanly.
  sqlite3_finalize(s);
  return rows;
}

TEST_F(CollectToy, FailedRunMissingOutputAndTheDatabaseAgreeWithTheFiles) {
  // A second output that no run leaves: every finished run lacks a metric.
  ExperimentFolder f = plan("[[output]]\nname = \"weekly\"\nfile = \"weekly-*.csv\"\n"
                            "[metric.weekly_max]\noutput = \"weekly\"\ncolumn = \"females\"\nreduce = \"max\"\n",
                            2);
  test::CliResult r = run(f, {"PELLUMAR_STANDIN_FAIL_IF=NOMINAL_DAILY_SURVIVAL_EGGS=0.99"});
  ASSERT_EQ(r.code, 1) << r.out << r.err;
  // The metric that could not be taken is null with its reason in metrics.json.
  std::optional<RunMetrics> m = readMetricsFile(f.runDir(1));
  ASSERT_TRUE(m);
  ASSERT_TRUE(m->find("weekly_max"));
  // A metric that could not be taken is kept with its reason instead of being left out.
  EXPECT_EQ(m->find("weekly_max")->why, MissingWhy::NoFile);
  EXPECT_EQ(m->find("weekly_max")->reason, "no file matches weekly-*.csv");
  // Run 2 failed, so nothing was taken where it ran.
  EXPECT_FALSE(fs::exists(f.runFile(2, "metrics.json")));  // failed: nothing taken

  test::CliResult st = cli(dir, {"experiment", "status", f.root});
  // Status groups missing metrics by reason, with one example run, here run 1.
  EXPECT_NE(st.out.find("finished runs lacking a metric: 2\n  2 run(s): the output file is missing (run " + f.runName(1) +
                        " weekly_max: no file matches weekly-*.csv)\n"),
            std::string::npos)
      << st.out;

  // A finished run whose output went missing since: read again with --recompute.
  fs::remove(f.runFile(3, "standin-daily.csv"));
  test::CliResult c = cli(dir, {"experiment", "collect", f.root, "--recompute", "--series"});
  EXPECT_EQ(c.code, 1) << c.out << c.err;
  auto line = [&](long long n) { return "  run " + f.runName(n) + " "; };
  // 5 missing values = run 1's weekly_max plus all four metrics of run 3. Failed runs are listed
  // before the missing values.
  EXPECT_NE(c.out.find("2 run(s) not finished, 5 metric value(s) missing:\n" + line(2) + "failed (exit code 3)\n" + line(4) +
                       "failed (exit code 3)\n" + line(1) + "weekly_max: no file matches weekly-*.csv\n" + line(3) +
                       "eggs_mean: no file matches standin-daily.csv\n"),
            std::string::npos)
      << c.out;
  auto results = plainCsv(f.file("results.csv"));
  // A header plus 4 runs.
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(results[2][5], "0.99");
  EXPECT_EQ(results[2][6], "failed");
  EXPECT_EQ(results[2][7], "");
  // Run 3 is in row 3; its metrics are now empty because the output was gone.
  EXPECT_EQ(results[3][7], "");  // run 3: no output
  // Run 1's eggs_mean is still recomputed from its output.
  EXPECT_NE(results[1][7], "");

  // The database holds what the files hold.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(f.file("results.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // Rebuilds the results.csv rows from the runs and metrics tables, one subquery per metric, in
  // the same name order. A missing value is NULL, so it matches the empty CSV cell.
  auto runs = query(db,
                    "SELECT run, point, replicate, scenario, setup, NOMINAL_DAILY_SURVIVAL_EGGS, state, "
                    "(SELECT value FROM metrics m WHERE m.run = r.run AND metric = 'eggs_mean'), "
                    "(SELECT value FROM metrics m WHERE m.run = r.run AND metric = 'females_end'), "
                    "(SELECT value FROM metrics m WHERE m.run = r.run AND metric = 'larvae_at'), "
                    "(SELECT value FROM metrics m WHERE m.run = r.run AND metric = 'weekly_max') FROM runs r ORDER BY run");
  // Rows compared without the CSV header.
  EXPECT_EQ(runs, std::vector<std::vector<std::string>>(results.begin() + 1, results.end()));
  // The runs table records the exit code and the host name for a failed run as well.
  EXPECT_EQ(query(db, "SELECT exit_code, host FROM runs WHERE run = 2"),
            (std::vector<std::vector<std::string>>{{"3", hostName()}}));
  EXPECT_EQ(query(db, "SELECT reason FROM metrics WHERE run = 3 AND metric = 'larvae_at'"),
            (std::vector<std::vector<std::string>>{{"no file matches standin-daily.csv"}}));
  auto summary = plainCsv(f.file("summary.csv"));
  // The summary table holds the same columns and rows as summary.csv.
  auto dbSummary = query(db, "SELECT * FROM summary");
  EXPECT_EQ(dbSummary, std::vector<std::vector<std::string>>(summary.begin() + 1, summary.end()));
  // Every numeric cell of the outputs of runs 1 (and not 3, whose output is gone).
  auto daily = plainCsv(f.runFile(1, "standin-daily.csv"));
  // Only run 1 has a series: runs 2 and 4 failed and run 3's output is gone. 60 days × 6 columns
  // (day included) = 360 values.
  EXPECT_EQ(query(db, "SELECT run, count(*) FROM series GROUP BY run"),
            (std::vector<std::vector<std::string>>{{"1", std::to_string(60 * 6)}}));
  // "column" is quoted because COLUMN is an SQL keyword. Pupae is cell 3 of the day-17 row.
  EXPECT_EQ(query(db, "SELECT value FROM series WHERE run = 1 AND time = 17 AND \"column\" = 'pupae'"),
            (std::vector<std::vector<std::string>>{{daily[17][3]}}));
  sqlite3_close(db);
  // No temporary file is left beside them.
  for (const auto& e : fs::directory_iterator(f.root))
    EXPECT_NE(e.path().filename().string().rfind(".results", 0), 0u) << e.path();
}

TEST_F(CollectToy, MetricsAddedAfterTheRunsAndCollectingAgain) {
  // One replicate gives two runs.
  ExperimentFolder f = plan("", 1);
  ASSERT_EQ(run(f).code, 0);
  // Two metrics added only at collect time. The -1 threshold is one the females column is expected
  // never to fall below.
  test::writeFile(dir.file("more.toml"),
                  "[metric.pupae_peak]\noutput = \"daily\"\ncolumn = \"pupae\"\nreduce = \"day-of-max\"\n"
                  "[metric.few_females]\noutput = \"daily\"\ncolumn = \"females\"\nreduce = \"first-day-below\"\nthreshold = -1\n");
  test::CliResult c = cli(dir, {"experiment", "collect", f.root, "--metrics", dir.file("more.toml")});
  EXPECT_EQ(c.code, 0) << c.out << c.err;  // "never below" is an answer, not a missing value
  // metrics.json lacks the new metrics, so both runs have them taken from their outputs.
  EXPECT_NE(c.out.find("from the outputs for 2"), std::string::npos) << c.out;
  auto results = plainCsv(f.file("results.csv"));
  EXPECT_EQ(results[0].back(), "pupae_peak");
  // Metrics sort as eggs_mean, females_end, few_females, larvae_at, pupae_peak, after 7 fixed
  // columns. In a 12-column row, index size − 3 = 9 is few_females.
  EXPECT_EQ(results[1][results[0].size() - 3], "");  // few_females: never
  EXPECT_NE(results[1].back(), "");

  const std::string before = test::readFile(f.file("results.csv"));
  test::writeFile(dir.file("twice.toml"), "[metric.eggs_mean]\noutput = \"daily\"\ncolumn = \"eggs\"\nreduce = \"sum\"\n");
  c = cli(dir, {"experiment", "collect", f.root, "--metrics", dir.file("twice.toml")});
  EXPECT_EQ(c.code, 2);
  EXPECT_NE(c.err.find(dir.file("twice.toml") + ":1:9: metric \"eggs_mean\" is declared already"), std::string::npos) << c.err;
  // results.csv is compared byte for byte against the copy from the successful collect.
  EXPECT_EQ(test::readFile(f.file("results.csv")), before) << "a failed collect leaves the files as they were";

  // The runs run again: collect picks up their new outputs, which a rerun
  // of the same folder repeats.
  ASSERT_EQ(cli(dir, {"experiment", "run", f.root, "--rerun", "1,2"}).code, 0);
  ASSERT_EQ(cli(dir, {"experiment", "collect", f.root, "--metrics", dir.file("more.toml")}).code, 0);
  EXPECT_EQ(test::readFile(f.file("results.csv")), before);
  EXPECT_TRUE(fs::exists(f.runFile(1, "attempt-1/standin-daily.csv")));
}

// Results made by hand: two varied keys, two replicates per point, the
// metric "m" equal to a + b.
Results twoKeyResults(const std::vector<std::pair<double, double>>& points) {
  Results r;
  r.name = "e";
  r.columns = {"NOMINAL_DAILY_SURVIVAL_EGGS", "NOMINAL_DAILY_SURVIVAL_PUPAE"};
  // A single metric "m"; the fields after its reduction are left empty.
  r.measures.metrics.push_back({"m", "daily", "eggs", Reduction::Last, {}, {}, {}, {}, {}});
  long long run = 0;
  // Runs are numbered replicate-major: all points of replicate 1, then replicate 2, so run = p + 1
  // + (rep − 1)·points.
  for (int rep = 1; rep <= 2; ++rep)
    for (std::size_t p = 0; p < points.size(); ++p) {
      RunResult x;
      x.run = ++run;
      x.point = static_cast<long long>(p) + 1;
      x.replicate = rep;
      x.setup = "town.setup";
      // The varied values are stored as text, as in results.csv.
      x.values = {shortest(points[p].first), shortest(points[p].second)};
      x.status.state = RunState::Finished;
      // The metric is a + b plus rep · 0.01, so replicates differ slightly. For example, (0.1,
      // 0.5) gives 0.61 and 0.62.
      x.metrics.push_back({points[p].first + points[p].second + rep * 0.01, MissingWhy::None, ""});
      r.runs.push_back(x);
    }
  return r;
}

TEST(MetricChart, GridPointsAreJoinedSampledPointsStandAlone) {
  std::map<ChartLayer::Kind, std::size_t> drawn;
  // A grid: one line per value of the other key, each through its points.
  Chart grid = metricChart(twoKeyResults({{0.1, 0.5}, {0.2, 0.5}, {0.1, 0.6}, {0.2, 0.6}}), {"m", "", ""});
  // Counts the x values drawn by each layer kind.
  for (const ChartLayer& l : grid.layers) drawn[l.kind] += l.x.size();
  EXPECT_EQ(grid.legend.size(), 2u);
  EXPECT_EQ(drawn[ChartLayer::Kind::Line], 4u);
  EXPECT_TRUE(grid.note.empty());
  // A sample: every point its own value of the other key. One cloud, no
  // line, no legend of one-point "lines".
  drawn.clear();
  // Every second-key value is distinct, so no two points share a line. That leaves 4 error bars,
  // one per point, and 8 dots, 4 points × 2 replicates.
  Chart sample = metricChart(twoKeyResults({{0.1, 0.51}, {0.2, 0.57}, {0.15, 0.62}, {0.3, 0.55}}), {"m", "", ""});
  for (const ChartLayer& l : sample.layers) drawn[l.kind] += l.x.size();
  EXPECT_TRUE(sample.legend.empty());
  EXPECT_EQ(drawn[ChartLayer::Kind::Line], 0u);
  EXPECT_EQ(drawn[ChartLayer::Kind::ErrorBars], 4u);
  EXPECT_EQ(drawn[ChartLayer::Kind::Dots], 8u);
  EXPECT_NE(sample.note.find("not joined"), std::string::npos);
  // A Sobol design repeats the other keys' values in some of its points, by
  // construction: still a sample.
  Results sobol = twoKeyResults({{0.1, 0.5}, {0.2, 0.5}, {0.1, 0.6}, {0.2, 0.6}});
  sobol.designColumns = {"base_row", "role"};
  for (const ChartLayer& l : metricChart(sobol, {"m", "", ""}).layers) EXPECT_NE(l.kind, ChartLayer::Kind::Line);
}

TEST_F(CollectToy, ChartsOfTheResults) {
  // A key that differs between scenarios is set by each of them, not by [set].
  ExperimentFolder f = plan("[[scenario]]\nname = \"plain\"\nNUMBER_OF_DAYS = 60\n[[scenario]]\nname = \"long\"\nNUMBER_OF_DAYS = 61\n",
                            3, "");
  ASSERT_EQ(run(f).code, 0);
  // A finished run of the second point lost its output's column: the point
  // has two replicates with the metric.
  std::ofstream(f.runFile(2, "standin-daily.csv"), std::ios::trunc) << "day,eggs\n1,x\n";
  Results r = gatherResults(f, folderMeasures(f), {true, false, {}, {}});

  Chart c = metricChart(r, {"females_end", "", ""});
  EXPECT_EQ(c.xLabel, "Nominal daily survival (Eggs) [probability per day]");  // caption, tab and unit
  EXPECT_EQ(c.yLabel, "females_end (last of females)");
  ASSERT_EQ(c.legend.size(), 2u);  // one line per scenario
  EXPECT_EQ(c.legend[0].label, "plain");
  EXPECT_EQ(c.legend[1].label, "long");
  std::map<ChartLayer::Kind, std::size_t> points;
  for (const ChartLayer& l : c.layers) points[l.kind] += l.x.size();
  // 2 lines × 2 survival values: one mean per point.
  EXPECT_EQ(points[ChartLayer::Kind::Line], 4u);       // a mean per point
  EXPECT_EQ(points[ChartLayer::Kind::ErrorBars], 4u);  // n >= 2 everywhere
  // 12 runs minus run 2, whose column was lost.
  EXPECT_EQ(points[ChartLayer::Kind::Dots], 11u);      // every replicate with a value
  // Line layers pass through the two survival values, in increasing order.
  for (const ChartLayer& l : c.layers)
    EXPECT_TRUE(l.kind != ChartLayer::Kind::Line || l.x == (std::vector<double>{0.9, 0.99}));
  // Every value says its point (and a dot its run), so that a click on it
  // finds the runs: the point's x and the run's own value.
  for (const ChartLayer& l : c.layers) {
    // Every drawn value carries its point; only dots also carry a run.
    ASSERT_EQ(l.points.size(), l.x.size());
    ASSERT_EQ(l.runs.size(), l.kind == ChartLayer::Kind::Dots ? l.x.size() : 0u);
    for (std::size_t i = 0; i < l.x.size(); ++i) {
      // The first run of the value's point gives the varied key's text, which x must reproduce.
      const RunResult& first = *std::find_if(r.runs.begin(), r.runs.end(), [&](const RunResult& run) { return run.point == l.points[i]; });
      EXPECT_EQ(shortest(l.x[i]), first.values[0]);
      if (!l.runs.empty()) {
        // Runs are numbered from 1, and r.runs holds run n at index n − 1.
        const RunResult& run = r.runs[static_cast<std::size_t>(l.runs[i] - 1)];
        EXPECT_EQ(run.point, l.points[i]);
        EXPECT_EQ(l.y[i], *run.metrics[1].value);  // females_end, second by name
      }
    }
  }

  // The window's table: a row per point with its runs and summaries, as CSV
  // in the order the table shows them.
  const std::vector<PointRow> rows = pointRows(r, summarizePoints(r));
  ASSERT_EQ(rows.size(), 4u);
  // Point 2's runs are 2, 2 + 4 and 2 + 8, since runs are numbered point-fastest over 4 points.
  EXPECT_EQ(rows[1].runs, (std::vector<long long>{2, 6, 10}));
  EXPECT_EQ(rows[1].metrics[1].n, 2);  // run 2 lost its column
  EXPECT_EQ(rows[0].metrics[1].n, 3);
  // {3, 1} are indices into rows in display order: rows[3] (point 4), then rows[1] (point 2).
  const std::string csv = pointRowsCsv(r, rows, {3, 1});
  const std::string header = csv.substr(0, csv.find('\n'));
  // Each metric adds mean, ci95_low, ci95_high and n columns, in that order.
  EXPECT_EQ(header.substr(0, header.find(",females_end_n")),
            "point,scenario,setup,NOMINAL_DAILY_SURVIVAL_EGGS,eggs_mean_mean,eggs_mean_ci95_low,"
            "eggs_mean_ci95_high,eggs_mean_n,females_end_mean,females_end_ci95_low,females_end_ci95_high");
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  EXPECT_EQ(line.substr(0, 2), "4,");
  std::getline(lines, line);
  EXPECT_EQ(line.substr(0, 24), "2,plain,town.setup,0.99,");
  // The mean is written as its shortest text.
  EXPECT_NE(line.find("," + shortest(*rows[1].metrics[1].mean) + ","), std::string::npos) << line;

  // An unknown metric, a key that is not varied (NUMBER_OF_DAYS is set per scenario), and the same
  // key chosen twice are each refused.
  EXPECT_THROW(metricChart(r, {"nothing", "", ""}), ChartError);
  EXPECT_THROW(metricChart(r, {"females_end", "NUMBER_OF_DAYS", ""}), ChartError);
  EXPECT_THROW(metricChart(r, {"females_end", "NOMINAL_DAILY_SURVIVAL_EGGS", "NOMINAL_DAILY_SURVIVAL_EGGS"}), ChartError);
  // By the only varied key: the points along x.
  Chart byKey = metricChart(r, {"females_end", "", "NOMINAL_DAILY_SURVIVAL_EGGS"});
  EXPECT_EQ(byKey.xLabel, "point");
  EXPECT_EQ(byKey.legend[0].label, "NOMINAL_DAILY_SURVIVAL_EGGS = 0.9, plain");

  // Output "daily", column females, points 1 and 4 only.
  Chart s = seriesChart(f, r, {"daily", "females", {1, 4}});
  ASSERT_EQ(s.layers.size(), 6u);  // 90 % band, 50 % band and median, per point
  EXPECT_EQ(s.legend[1].label, "point 4: long, NOMINAL_DAILY_SURVIVAL_EGGS = 0.99");
  // Layer 2 is point 1's median over 60 days; layer 5 is point 4's median, where the scenario
  // "long" runs 61 days.
  EXPECT_EQ(s.layers[2].x.size(), 60u);
  EXPECT_EQ(s.layers[5].x.size(), 61u);
  // The bands nest: the 90 % band holds the 50 % band, which holds the median.
  for (std::size_t i = 0; i < s.layers[2].x.size(); ++i) {
    EXPECT_LE(s.layers[0].low[i], s.layers[1].low[i]);
    EXPECT_LE(s.layers[1].low[i], s.layers[2].y[i]);
    EXPECT_LE(s.layers[2].y[i], s.layers[1].high[i]);
    EXPECT_LE(s.layers[1].high[i], s.layers[0].high[i]);
  }
  // Each median stands for its point, so that a window can pick it.
  EXPECT_EQ(s.layers[5].points, std::vector<long long>(61, 4));
  // Progress after each finished run of the points drawn; what it throws goes through.
  std::vector<long long> told;
  // Called once before any run and after each of the 6 runs read, so done runs from 0 to 6.
  seriesChart(f, r, {"daily", "females", {1, 4}}, [&](long long done, long long total) {
    EXPECT_EQ(total, 6);  // three replicates each
    told.push_back(done);
  });
  EXPECT_EQ(told, (std::vector<long long>{0, 1, 2, 3, 4, 5, 6}));
  // A throw from the progress callback ends seriesChart and comes out unchanged.
  EXPECT_THROW(seriesChart(f, r, {"daily", "females", {1, 4}}, [](long long, long long) { throw std::logic_error("cancelled"); }),
               std::logic_error);
  // With no points chosen, all 4 points are drawn, and the note counts the finished run without
  // the column.
  Chart all = seriesChart(f, r, {"daily", "females", {}});
  EXPECT_EQ(all.legend.size(), 4u);
  EXPECT_NE(all.note.find("1 finished run(s) without it (run " + f.runName(2) + ": no column females)"), std::string::npos)
      << all.note;
  // Point 5 does not exist among the 4 points, and "weekly" is not declared in this folder.
  EXPECT_THROW(seriesChart(f, r, {"daily", "females", {5}}), ChartError);
  EXPECT_THROW(seriesChart(f, r, {"weekly", "females", {}}), ChartError);
}

}  // namespace
}  // namespace pellumar
