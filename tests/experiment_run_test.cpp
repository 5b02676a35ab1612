// Running a runs folder here: resume, retries, timeouts, the folder lock,
// reruns, provenance.
#include <gtest/gtest.h>

#include <filesystem>

#include "experiment/engine_record.h"
#include "experiment/runner.h"
#include "experiment_support.h"

namespace pellumar {
namespace {

namespace fs = std::filesystem;
using test::cli;

const std::string kStandin = PELLUMAR_STANDIN;

TEST(ExperimentRun, ResumeAfterInterruptRunsNothingTwice) {
  test::TempDir dir;
  ExperimentFolder f = test::planDays(dir);
  // Runs long enough that one seen running is still running when the
  // interrupt arrives, however slow the machine is to notice.
  ChildProcess run = test::startCli(dir, {"experiment", "run", f.root, "--jobs", "2", "--engine", kStandin},
                                    {"PELLUMAR_STANDIN_SECONDS=3"});
  ASSERT_TRUE(test::waitFor([&] { return test::countState(f, RunState::Finished) >= 1 && test::countState(f, RunState::Running) >= 1; }, 60));
  ::kill(run.pid(), SIGINT);
  test::CliResult first = test::finish(dir, run);
  EXPECT_EQ(first.code, 130) << first.out << first.err;
  long long finished = test::countState(f, RunState::Finished), interrupted = test::countState(f, RunState::Interrupted);
  EXPECT_GE(finished, 1);
  EXPECT_GE(interrupted, 1);
  EXPECT_EQ(finished + interrupted + test::countState(f, RunState::Planned), 6);
  std::vector<RunState> before;
  for (long long n = 1; n <= 6; ++n) before.push_back(readRunStatus(f.runFile(n, runs_folder::kStatus)).value_or(RunStatus{}).state);

  test::CliResult second = cli(dir, {"experiment", "run", f.root, "--jobs", "2"});
  EXPECT_EQ(second.code, 0) << second.out << second.err;
  EXPECT_EQ(test::countState(f, RunState::Finished), 6);
  for (long long n = 1; n <= 6; ++n) {
    // Finished runs were not touched again; interrupted ones ran once more,
    // their interrupted attempt set aside.
    bool setAside = fs::exists(f.runFile(n, "attempt-1"));
    EXPECT_EQ(setAside, before[n - 1] == RunState::Interrupted) << n;
    EXPECT_EQ(test::lines(f.runFile(n, "engine-standin.log")), 1) << n;
    auto s = readRunStatus(f.runFile(n, runs_folder::kStatus));
    EXPECT_EQ(s->attempt, setAside ? 2 : 1);
    if (setAside) {
      auto before = readRunStatus(f.runFile(n, "attempt-1/status.json"));
      EXPECT_EQ(before->state, RunState::Interrupted);
    }
  }
}

TEST(ExperimentRun, FailedRunsRunAgainOnlyWhenAsked) {
  test::TempDir dir;
  ExperimentFolder f = test::planDays(dir);
  std::vector<std::string> failing = {"PELLUMAR_STANDIN_FAIL_IF=NUMBER_OF_DAYS=200",
                                      "PELLUMAR_STANDIN_STDERR=reading weather\nno weather for day 12"};
  test::CliResult r = cli(dir, {"experiment", "run", f.root, "--jobs", "2", "--engine", kStandin}, failing);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.out.find("run 5 failed (exit code 3): no weather for day 12"), std::string::npos) << r.out;

  test::CliResult st = cli(dir, {"experiment", "status", f.root});
  EXPECT_EQ(st.code, 1);
  EXPECT_NE(st.out.find("  finished    4\n  failed      2\n"), std::string::npos) << st.out;
  EXPECT_NE(st.out.find("run 2 failed (exit code 3) on " + hostName() + ": no weather for day 12"), std::string::npos) << st.out;
  test::CliResult csv = cli(dir, {"experiment", "status", f.root, "--csv"});
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')), "run,point,replicate,scenario,setup,NUMBER_OF_DAYS,state,exit_code,duration,host,job");
  EXPECT_NE(csv.out.find("\n2,2,1,,out.setup,200,failed,3,"), std::string::npos) << csv.out;

  r = cli(dir, {"experiment", "run", f.root});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("nothing to run: 4 of 6 run(s) finished, 2 failed"), std::string::npos) << r.out;
  r = cli(dir, {"experiment", "run", f.root, "--retry-failed"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(test::countState(f, RunState::Finished), 6);
  EXPECT_EQ(readRunStatus(f.runFile(2, "attempt-1/status.json"))->state, RunState::Failed);
  EXPECT_FALSE(fs::exists(f.runFile(1, "attempt-1")));
}

TEST(ExperimentRun, TimeoutStopsTheRun) {
  test::TempDir dir;
  ExperimentFolder f = test::planDays(dir, "[100]", 1);
  test::CliResult r = cli(dir, {"experiment", "run", f.root, "--engine", kStandin, "--timeout", "0.5"},
                          {"PELLUMAR_STANDIN_SECONDS=30"});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  auto s = readRunStatus(f.runFile(1, runs_folder::kStatus));
  EXPECT_EQ(s->state, RunState::TimedOut);
  EXPECT_EQ(s->signal, SIGTERM);
  EXPECT_LT(s->seconds, 10);
}

// The runner as a window drives it: step by step, told of every change; a
// run that ignores TERM is killed once the grace period is over.
TEST(ExperimentRun, RunnerStepsReportsAndKillsWhatIgnoresTerm) {
  test::TempDir dir;
  ExperimentFolder f = test::planDays(dir, "[100, 200]", 1);
  test::ScopedEnv slow("PELLUMAR_STANDIN_SECONDS", "30");
  test::ScopedEnv stubborn("PELLUMAR_STANDIN_IGNORE_TERM", "1");
  RunnerOptions o;
  o.jobs = 2;
  o.engine = settleEngine(f, kStandin).path;
  o.timeoutSeconds = 0.5;
  o.graceSeconds = 0.3;
  Runner runner(f, o);
  ASSERT_EQ(runner.selected().size(), 2u);
  std::vector<std::string> events;
  runner.onChange = [&](const RunEvent& e) { events.push_back(std::to_string(e.run) + " " + std::string(stateName(e.status.state))); };
  auto start = std::chrono::steady_clock::now();
  while (runner.step(50)) {
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events, (std::vector<std::string>{"1 running", "1 timed-out", "2 running", "2 timed-out"}));
  EXPECT_EQ(readRunStatus(f.runFile(1, runs_folder::kStatus))->signal, SIGKILL);
  EXPECT_EQ(runner.counts().failed, 2);
}

TEST(ExperimentRun, OneRunnerAtATimeAndCancelStopsIt) {
  test::TempDir dir;
  ExperimentFolder f = test::planDays(dir, "[100, 200]", 1);
  ChildProcess first = test::startCli(dir, {"experiment", "run", f.root, "--jobs", "1", "--engine", kStandin},
                                      {"PELLUMAR_STANDIN_SECONDS=30"}, "first");
  ASSERT_TRUE(test::waitFor([&] { return test::countState(f, RunState::Running) == 1; }, 30));
  test::CliResult second = cli(dir, {"experiment", "run", f.root});
  EXPECT_EQ(second.code, 2);
  EXPECT_NE(second.err.find("is already being run or submitted by pid " + std::to_string(first.pid()) + " on " + hostName()),
            std::string::npos) << second.err;
  // status sees the run going, not lost.
  EXPECT_NE(cli(dir, {"experiment", "status", f.root}).out.find("running     1"), std::string::npos);

  test::CliResult cancel = cli(dir, {"experiment", "cancel", f.root});
  EXPECT_EQ(cancel.code, 0) << cancel.err;
  EXPECT_EQ(cancel.out, "asked the runner (pid " + std::to_string(first.pid()) + ") to stop\n");
  EXPECT_EQ(test::finish(dir, first, "first").code, 130);
  EXPECT_EQ(test::countState(f, RunState::Interrupted), 1);
  EXPECT_EQ(test::countState(f, RunState::Planned), 1);
}

// A run whose run.json does not say its inputs keeps everything where it
// is: its outputs cannot be told from its inputs.
TEST(ExperimentRun, AMalformedRunJsonIsAnErrorNamingTheRunFolder) {
  test::TempDir dir;
  ExperimentFolder f = test::planDays(dir);
  test::writeFile(f.runFile(1, "engine.out"), "output");
  for (const char* json : {"", "{", "[]", "{\"run\": 1}", "{\"inputs\": []}", "{\"inputs\": {\"\": \"ab\"}}",
                           "{\"inputs\": {\"/etc/passwd\": \"ab\"}}"}) {
    SCOPED_TRACE(json);
    fs::remove(f.runFile(1, runs_folder::kRunJson));
    test::writeFile(f.runFile(1, runs_folder::kRunJson), json);
    try {
      setAsideOutputs(f, 1);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("run folder " + f.runDir(1) + ": "), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::exists(f.runFile(1, "engine.out")));
    EXPECT_FALSE(fs::exists(f.runFile(1, "attempt-1")));
  }
}

TEST(ExperimentRun, RerunKeepsEarlierOutputsAndVerifyFindsChangedInputs) {
  test::TempDir dir;
  ExperimentFolder f = test::planDays(dir);
  ASSERT_EQ(cli(dir, {"experiment", "run", f.root, "--engine", kStandin}).code, 0);
  test::CliResult r = cli(dir, {"experiment", "run", f.root, "--rerun", "1,3"});
  EXPECT_EQ(r.code, 0) << r.err;
  for (long long n : {1, 3}) {
    EXPECT_EQ(test::lines(f.runFile(n, "attempt-1/engine-standin.log")), 1);
    EXPECT_EQ(test::lines(f.runFile(n, "engine-standin.log")), 1);
    EXPECT_EQ(readRunStatus(f.runFile(n, runs_folder::kStatus))->attempt, 2);
  }
  EXPECT_FALSE(fs::exists(f.runFile(2, "attempt-1")));
  EXPECT_EQ(cli(dir, {"experiment", "run", f.root, "--rerun", "7"}).code, 2);

  test::CliResult v = cli(dir, {"experiment", "verify", f.root});
  EXPECT_EQ(v.code, 0) << v.out;
  // A run's configuration replaced by hand no longer matches its plan.
  fs::remove(f.runFile(2, "Pellumar.conf"));
  test::writeFile(f.runFile(2, "Pellumar.conf"), "NUMBER_OF_DAYS = 5\n");
  v = cli(dir, {"experiment", "verify", f.root});
  EXPECT_EQ(v.code, 1);
  EXPECT_EQ(v.out, "run 2: Pellumar.conf differs from the plan\n1 problem(s)\n");
}

TEST(ExperimentRun, ARunWhoseRunnerDiedIsLostAndRunsAgain) {
  test::TempDir dir;
  ExperimentFolder f = test::planDays(dir, "[100, 200]", 1);
  RunStatus s;
  s.state = RunState::Running;
  s.attempt = 1;
  s.host = hostName();
  s.pid = 999999;
  writeRunStatus(f.runFile(1, runs_folder::kStatus), s);
  test::CliResult st = cli(dir, {"experiment", "status", f.root});
  EXPECT_NE(st.out.find("run 1 lost (its runner is gone)"), std::string::npos) << st.out;
  ASSERT_EQ(cli(dir, {"experiment", "run", f.root, "--engine", kStandin}).code, 0);
  EXPECT_EQ(readRunStatus(f.runFile(1, runs_folder::kStatus))->attempt, 2);
  EXPECT_EQ(readRunStatus(f.runFile(1, "attempt-1/status.json"))->state, RunState::Running);
}

TEST(ExperimentRun, TheEngineIsFoundOnceAndMustNotChange) {
  test::TempDir dir;
  ExperimentFolder f = test::planDays(dir, "[100]", 1);
  // Nowhere to be found: the message says where it looked.
  test::CliResult r = cli(dir, {"experiment", "run", f.root}, {"PATH=/nonexistent", "PELLUMAR_ENGINE="});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("no engine found: looked for Vantrel.exe in the working folder"), std::string::npos) << r.err;

  std::string engine = dir.file("Vantrel.exe");
  fs::copy_file(kStandin, engine);
  r = cli(dir, {"experiment", "run", f.root}, {"PELLUMAR_ENGINE=" + engine});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(recordedEngine(f).path, engine);
  test::writeFile(engine, test::readFile(engine) + "x");
  r = cli(dir, {"experiment", "run", f.root, "--rerun", "1"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("has changed since this experiment first ran"), std::string::npos) << r.err;
}

// What a SLURM array task does when the scheduler sends TERM: at the time
// limit it is timed-out, after `experiment cancel` interrupted.
TEST(ExperimentRun, TaskTellsATimeLimitFromACancel) {
  test::TempDir dir;
  ExperimentFolder f = test::planDays(dir, "[100, 200]", 1);
  settleEngine(f, kStandin);
  fs::create_directories(f.file("slurm"));
  test::writeFile(f.file("slurm/jobs.json"),
                  R"({"submissions": [{"number": 1, "list": "submit-1.list", "time": "0:01", "jobs": []}]})");
  test::writeFile(f.file("slurm/submit-1.list"), "2\n1\n");
  std::vector<std::string> env = {"SLURM_ARRAY_JOB_ID=77", "SLURM_ARRAY_TASK_ID=0", "SLURM_JOB_ID=78",
                                  "SLURMD_NODENAME=node7", "PELLUMAR_STANDIN_SECONDS=30"};
  ChildProcess task = test::startCli(dir, {"experiment", "task", f.root, "0", "--list", "submit-1.list"}, env);
  ASSERT_TRUE(test::waitFor([&] { return test::countState(f, RunState::Running) == 1; }, 30));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ::kill(task.pid(), SIGTERM);
  EXPECT_EQ(test::finish(dir, task).code, 1);
  auto s = readRunStatus(f.runFile(2, runs_folder::kStatus));
  EXPECT_EQ(s->state, RunState::TimedOut);
  EXPECT_EQ(s->host, "node7");
  EXPECT_EQ(s->job, "77");
  EXPECT_EQ(s->task, "0");

  test::writeFile(f.file("slurm/submit-1.list.cancelled"), "now\n");
  env[1] = "SLURM_ARRAY_TASK_ID=1";
  task = test::startCli(dir, {"experiment", "task", f.root, "1", "--list", "submit-1.list"}, env);
  ASSERT_TRUE(test::waitFor([&] { return test::countState(f, RunState::Running) == 1; }, 30));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ::kill(task.pid(), SIGTERM);
  EXPECT_EQ(test::finish(dir, task).code, 130);
  EXPECT_EQ(readRunStatus(f.runFile(1, runs_folder::kStatus))->state, RunState::Interrupted);
}

}  // namespace
}  // namespace pellumar
