// A real SLURM cluster: job arrays over three nodes, and cancelling them.
// Runs under scripts/slurm-local.sh --nodes 3 (./test.sh does so as root);
// skipped elsewhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "experiment/collect.h"
#include "experiment/measures_file.h"
#include "experiment/run_outputs.h"
#include "experiment_support.h"

namespace pellumar {
namespace {

namespace fs = std::filesystem;
using test::cli;
using test::kStandin;


// Returns an empty string only when SLURM_CONF is set and non-empty and PELLUMAR_SLURM_NODES reads
// as three or more; otherwise it returns the reason each test hands to GTEST_SKIP. A missing or
// non-numeric node count reads as 0 through atoi, so it also skips.
std::string whyNoCluster() {
  const char* conf = std::getenv("SLURM_CONF");
  if (!conf || !*conf)
    return "no SLURM cluster (SLURM_CONF is not set): ./test.sh starts one with scripts/slurm-local.sh when run as root";
  const char* nodes = std::getenv("PELLUMAR_SLURM_NODES");
  if (!nodes || std::atoi(nodes) < 3) return "the SLURM tests need three nodes: scripts/slurm-local.sh --nodes 3";
  return {};
}

TEST(ExperimentSlurm, ArrayOverThreeNodesRunsEveryRunOnceAndNamesItsNode) {
  // Each SLURM test opens with this guard, so without a cluster it is skipped rather than failed.
  if (auto why = whyNoCluster(); !why.empty()) GTEST_SKIP() << why;
  test::TempDir dir;
  // Three values with three replicates make the nine runs submitted and checked below.
  ExperimentFolder f = test::planDays(dir, "[100, 200, 300]", 3);
  // The engine notes the node SLURM started it on, to check the status against.
  std::string engine = dir.file("engine.sh");
  test::writeFile(engine, "#!/bin/sh\necho \"$SLURMD_NODENAME\" > node.txt\nexec '" + kStandin + "'\n");
  fs::permissions(engine, fs::perms::owner_all);
  test::CliResult r = cli(dir, {"experiment", "submit", f.root, "--engine", engine, "--max-parallel", "9"},
                          {"PELLUMAR_STANDIN_SECONDS=2"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("submitted 9 run(s) as job"), std::string::npos) << r.out;
  // Polls status until it exits 0, giving up after the limit of 180, and prints the last status on
  // failure.
  ASSERT_TRUE(test::waitFor([&] { return cli(dir, {"experiment", "status", f.root}).code == 0; }, 180))
      << cli(dir, {"experiment", "status", f.root}).out;
  std::set<std::string> nodes;
  for (long long n = 1; n <= 9; ++n) {
    auto s = readRunStatus(f.runFile(n, runs_folder::kStatus));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->state, RunState::Finished);
    EXPECT_EQ(s->attempt, 1);
    EXPECT_FALSE(s->job.empty());
    EXPECT_TRUE(s->host == "n1" || s->host == "n2" || s->host == "n3") << s->host;
    // The host written to the status must match the node the engine itself saw, with the newline
    // echo added.
    EXPECT_EQ(s->host + "\n", test::readFile(f.runFile(n, "node.txt"))) << n;
    nodes.insert(s->host);
    EXPECT_EQ(test::lines(f.runFile(n, "engine-standin.log")), 1) << n;
    // A first attempt leaves no attempt-1 folder beside the run.
    EXPECT_FALSE(fs::exists(f.runFile(n, "attempt-1")));
  }
  // Nine two-second runs, two cores a node: more than one node takes part
  // (all three unless the machine is too busy to start them together).
  EXPECT_GE(nodes.size(), 2u);
  // The generated array script must hand its tasks to experiment task with the list file of this
  // submission.
  std::string script = test::readFile(f.file("slurm/submit-1.sh"));
  EXPECT_NE(script.find("experiment task " + f.root + " --list submit-1.list"), std::string::npos) << script;
  // Nothing is left to submit.
  EXPECT_NE(cli(dir, {"experiment", "submit", f.root}).out.find("nothing to submit"), std::string::npos);
  // A task the scheduler no longer knows, which wrote no final status, is lost.
  RunStatus gone;
  // A forged Running status names a job and task that the scheduler does not have and carries no
  // final state, so status must call run 9 lost and exit 1.
  gone.state = RunState::Running;
  gone.job = "999999";
  gone.task = "0";
  writeRunStatus(f.runFile(9, runs_folder::kStatus), gone);
  test::CliResult st = cli(dir, {"experiment", "status", f.root});
  EXPECT_EQ(st.code, 1);
  EXPECT_NE(st.out.find("run " + f.runName(9) + " lost (the scheduler no longer knows job 999999 task 0)"), std::string::npos) << st.out;
}

// A run's engine as a script around the stand-in, made runnable.
std::string engineScript(const test::TempDir& dir, const std::string& before) {
  std::string engine = dir.file("engine.sh");
  test::writeFile(engine, "#!/bin/sh\n" + before + "exec '" + kStandin + "'\n");
  fs::permissions(engine, fs::perms::owner_all);
  return engine;
}

// Reads the CSV form of status and counts the experiment as ended once no row is queued, running
// or planned. The commas around each state make the match fall on a whole field.
bool allEnded(const test::TempDir& dir, const ExperimentFolder& f) {
  test::CliResult st = cli(dir, {"experiment", "status", f.root, "--csv"});
  return st.out.find(",queued,") == std::string::npos && st.out.find(",running,") == std::string::npos &&
         st.out.find(",planned,") == std::string::npos;
}

// Each engine notes when it ran; however many arrays the submission takes,
// never more than --max-parallel of them run at once.
TEST(ExperimentSlurm, MaxParallelHoldsForTheWholeSubmission) {
  if (auto why = whyNoCluster(); !why.empty()) GTEST_SKIP() << why;
  test::TempDir dir;
  // Four values with three replicates give twelve runs, each sleeping one second between its two
  // timestamps.
  ExperimentFolder f = test::planDays(dir, "[100, 200, 300, 400]", 3);
  std::string engine = engineScript(dir, "date +%s.%N > began.txt\nsleep 1\ndate +%s.%N > ended.txt\n");
  test::CliResult r = cli(dir, {"experiment", "submit", f.root, "--engine", engine, "--max-parallel", "2"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // When the array size is capped through this variable, the submission is split and the output
  // names several jobs.
  if (std::getenv("PELLUMAR_SLURM_MAX_ARRAY_SIZE")) {
    EXPECT_NE(r.out.find("as jobs"), std::string::npos) << r.out;  // several arrays
  }
  ASSERT_TRUE(test::waitFor([&] { return allEnded(dir, f); }, 300)) << cli(dir, {"experiment", "status", f.root}).out;
  // A start counts +1 and an end -1. Once sorted by time, the running sum is the number of engines
  // alive at that moment.
  std::vector<std::pair<double, int>> events;
  for (long long n = 1; n <= 12; ++n) {
    EXPECT_EQ(readRunStatus(f.runFile(n, runs_folder::kStatus))->state, RunState::Finished) << n;
    events.push_back({std::atof(test::readFile(f.runFile(n, "began.txt")).c_str()), +1});
    events.push_back({std::atof(test::readFile(f.runFile(n, "ended.txt")).c_str()), -1});
  }
  // Pairs compare the time first and then the sign, so at equal times -1 sorts before +1 and a run
  // ending as another begins is not counted as overlap. For runs over 1 to 2, 1.5 to 2.5 and 2 to
  // 3, the sums are 1, 2, 1, 2, 1, 0, so most is 2.
  std::sort(events.begin(), events.end());
  int now = 0, most = 0;
  for (const auto& e : events) most = std::max(most, now += e.second);
  EXPECT_LE(most, 2);
  // At least one run must have been seen running.
  EXPECT_GE(most, 1);
}

// Short runs several to a task: each keeps its own status and its share of
// the time, so one that hangs times out and leaves the others theirs.
TEST(ExperimentSlurm, TasksRunSeveralRunsInTurn) {
  if (auto why = whyNoCluster(); !why.empty()) GTEST_SKIP() << why;
  test::TempDir dir;
  ExperimentFolder f = test::planDays(dir, "[100, 200, 300]", 3);  // 200 days: runs 2, 5 and 8
  std::string engine = engineScript(dir, "grep -q '^NUMBER_OF_DAYS = 200' Pellumar.conf && exec sleep 120\n");
  test::CliResult r = cli(dir, {"experiment", "submit", f.root, "--engine", engine, "--runs-per-task", "4", "--time", "0:05"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("submitted 9 run(s)"), std::string::npos) << r.out;
  std::string script = test::readFile(f.file("slurm/submit-1.sh"));
  EXPECT_NE(script.find("--runs-per-task 4"), std::string::npos) << script;
  // The array's time limit covers a whole task, not one run.
  EXPECT_NE(script.find("--time=0-00:01:20"), std::string::npos) << script;  // four runs of 5 s, and a minute
  ASSERT_TRUE(test::waitFor([&] { return allEnded(dir, f); }, 300)) << cli(dir, {"experiment", "status", f.root}).out;
  std::string firstJob = readRunStatus(f.runFile(1, runs_folder::kStatus))->job;
  for (long long n = 1; n <= 9; ++n) {
    auto s = readRunStatus(f.runFile(n, runs_folder::kStatus));
    // The runs with 200 days are those where n % 3 is 2, which are 2, 5 and 8.
    bool hangs = n % 3 == 2;
    EXPECT_EQ(s->state, hangs ? RunState::TimedOut : RunState::Finished) << n;
    if (hangs) {
      // The hanging run is stopped well before its 120-second sleep ends, at its own share of the
      // task's time.
      EXPECT_LT(s->seconds, 30) << n;
    } else {
      EXPECT_EQ(test::lines(f.runFile(n, "engine-standin.log")), 1) << n;
    }
    EXPECT_EQ(s->attempt, 1) << n;
    // Four runs per task put runs 1 to 4 in task 0, runs 5 to 8 in task 1 and run 9 in task 2.
    EXPECT_EQ(s->task, std::to_string((n - 1) / 4)) << n;
  }
  // Runs of one task share a job, so run 4 carries run 1's job.
  EXPECT_EQ(readRunStatus(f.runFile(4, runs_folder::kStatus))->job, firstJob);
}

TEST(ExperimentSlurm, MetricsAreTakenOnTheNodes) {
  if (auto why = whyNoCluster(); !why.empty()) GTEST_SKIP() << why;
  test::TempDir dir;
  fs::copy_file(std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.setup", dir.file("town.setup"));
  test::writeFile(dir.file("toy.toml"),
                  "setup = \"town.setup\"\nreplicates = 3\n[set]\nNUMBER_OF_DAYS = 100\n"
                  "[vary]\nNOMINAL_DAILY_SURVIVAL_EGGS = [0.9, 0.99]\n"
                  "[[output]]\nname = \"daily\"\nfile = \"standin-daily.csv\"\ntime = \"day\"\n"
                  "[metric.females_end]\noutput = \"daily\"\ncolumn = \"females\"\nreduce = \"last\"\n"
                  "[metric.weekly]\noutput = \"daily\"\ncolumn = \"weekly\"\nreduce = \"last\"\n");
  ASSERT_EQ(cli(dir, {"experiment", "plan", dir.file("toy.toml"), dir.file("runs")}).code, 0);
  ExperimentFolder f = openExperimentFolder(dir.file("runs"));
  test::CliResult r = cli(dir, {"experiment", "submit", f.root, "--engine", kStandin, "--max-parallel", "6"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  ASSERT_TRUE(test::waitFor([&] { return cli(dir, {"experiment", "status", f.root}).code == 0; }, 180))
      << cli(dir, {"experiment", "status", f.root}).out;
  // Each run's metrics.json must record this hash of the folder's measures, which ties the node's
  // figures to these declarations.
  const std::string sha = measuresSha256(folderMeasures(f));
  for (long long n = 1; n <= 6; ++n) {
    auto s = readRunStatus(f.runFile(n, runs_folder::kStatus));
    EXPECT_TRUE(s->host == "n1" || s->host == "n2" || s->host == "n3") << s->host;
    std::optional<RunMetrics> m = readMetricsFile(f.runDir(n));
    ASSERT_TRUE(m) << n;
    EXPECT_EQ(m->declarations, sha);
    ASSERT_TRUE(m->find("females_end") && m->find("weekly"));
    EXPECT_TRUE(m->find("females_end")->value) << m->find("females_end")->reason;
    EXPECT_EQ(m->find("weekly")->why, MissingWhy::NoColumn);
  }
  test::CliResult st = cli(dir, {"experiment", "status", f.root});
  EXPECT_NE(st.out.find("finished runs lacking a metric: 6\n  6 run(s): a column is missing"), std::string::npos) << st.out;
  // The centre only gathers what the nodes took.
  test::CliResult c = cli(dir, {"experiment", "collect", f.root});
  // Collect is expected to exit 1 while reporting that all six runs were read from metrics.json
  // and none were recomputed from outputs.
  EXPECT_EQ(c.code, 1) << c.err;
  EXPECT_NE(c.out.find("taken from metrics.json for 6 run(s), from the outputs for 0"), std::string::npos) << c.out;
}

TEST(ExperimentSlurm, CancelInterruptsRunningAndQueuedTasks) {
  if (auto why = whyNoCluster(); !why.empty()) GTEST_SKIP() << why;
  test::TempDir dir;
  // Two values with two replicates make four runs. With two allowed in parallel, two run for 120
  // seconds and two wait queued.
  ExperimentFolder f = test::planDays(dir, "[100, 200]", 2);
  ASSERT_EQ(cli(dir, {"experiment", "submit", f.root, "--engine", kStandin, "--max-parallel", "2"},
                {"PELLUMAR_STANDIN_SECONDS=120"}).code, 0);
  ASSERT_TRUE(test::waitFor([&] { return test::countState(f, RunState::Running) == 2; }, 60));
  // A local run would run the same runs twice: refused while SLURM has them.
  test::CliResult local = cli(dir, {"experiment", "run", f.root});
  // Exit 2 refuses a local run while the scheduler still holds these runs.
  EXPECT_EQ(local.code, 2);
  EXPECT_NE(local.err.find("SLURM still has jobs"), std::string::npos) << local.err;

  test::CliResult c = cli(dir, {"experiment", "cancel", f.root});
  EXPECT_EQ(c.code, 0) << c.err;
  EXPECT_NE(c.out.find("cancelled SLURM job(s)"), std::string::npos);
  // Cancelling must mark all four runs interrupted, the two running and the two still queued.
  ASSERT_TRUE(test::waitFor([&] { return test::countState(f, RunState::Interrupted) == 4; }, 60))
      << cli(dir, {"experiment", "status", f.root}).out;
  test::CliResult st = cli(dir, {"experiment", "status", f.root});
  EXPECT_EQ(st.code, 1);
  EXPECT_NE(st.out.find("interrupted 4"), std::string::npos) << st.out;
}

TEST(ExperimentSlurm, ACalibrationGenerationRunsAsArrays) {
  if (auto why = whyNoCluster(); !why.empty()) GTEST_SKIP() << why;
  test::TempDir dir;
  fs::copy_file(std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.setup", dir.file("town.setup"));
  test::writeFile(dir.file("observed.csv"), "day,eggs\n10,5000\n20,9000\n30,12000\n");
  test::writeFile(dir.file("fit.toml"),
                  "setup = \"town.setup\"\n[set]\nNUMBER_OF_DAYS = 30\n"
                  "[[output]]\nname = \"daily\"\nfile = \"standin-daily.csv\"\ntime = \"day\"\n"
                  "[calibrate]\nobserved = \"observed.csv\"\nobserved_time = \"day\"\nobserved_column = \"eggs\"\n"
                  "output = \"daily\"\ncolumn = \"eggs\"\npopulation = 6\ngenerations = 1\nmax_runs = 60\n"
                  "[calibrate.priors]\nNOMINAL_DAILY_SURVIVAL_EGGS = { low = 0.8, high = 1.0 }\n");
  // With --slurm, the calibration submits its generation as arrays. A population of 6 and one
  // generation give a single folder, gen-01, holding six runs.
  test::CliResult r = cli(dir, {"experiment", "calibrate", dir.file("fit.toml"), dir.file("out"), "--slurm", "--engine", kStandin,
                                "--max-parallel", "6"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("stopped: generations (1) completed"), std::string::npos) << r.out;
  ExperimentFolder f = openExperimentFolder(dir.file("out/gen-01"));
  ASSERT_EQ(f.runs, 6);
  for (long long n = 1; n <= 6; ++n) {
    auto s = readRunStatus(f.runFile(n, runs_folder::kStatus));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->state, RunState::Finished);
    EXPECT_FALSE(s->job.empty());
    EXPECT_TRUE(s->host == "n1" || s->host == "n2" || s->host == "n3") << s->host;
  }
  EXPECT_TRUE(fs::exists(f.file("slurm/submit-1.sh")));
  EXPECT_EQ(test::lines(dir.file("out/posterior.csv")), 7);
}

}  // namespace
}  // namespace pellumar
