// Running a runs folder here: resume, retries, timeouts, the folder lock,
// reruns, provenance.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "experiment/engine_record.h"
#include "experiment/json_text.h"
#include "experiment/runner.h"
#include "experiment_support.h"

namespace pellumar {
namespace {

namespace fs = std::filesystem;
using test::cli;
using test::kStandin;


TEST(ExperimentRun, ResumeAfterInterruptRunsNothingTwice) {
  test::TempDir dir;
  ExperimentFolder f = test::planDays(dir);
  // Runs long enough that one seen running is still running when the
  // interrupt arrives, however slow the machine is to notice. The first two
  // start together and end together, so wait for one of the second wave:
  // it started only after a run finished and has its whole time ahead.
  ChildProcess run = test::startCli(dir, {"experiment", "run", f.root, "--jobs", "2", "--engine", kStandin},
                                    {"PELLUMAR_STANDIN_SECONDS=3"});
  // Each poll re-reads the status files of runs 3 to 6. A missing or unreadable status file yields
  // an empty optional and counts as not running.
  auto secondWaveRunning = [&] {
    for (long long n = 3; n <= 6; ++n)
      if (auto s = readRunStatus(f.runFile(n, runs_folder::kStatus)); s && s->state == RunState::Running) return true;
    return false;
  };
  // ASSERT stops the test if no second-wave run is seen in time, so SIGINT is only ever sent once
  // the checks below can rely on at least one finished run and one run still going.
  ASSERT_TRUE(test::waitFor(secondWaveRunning, 60));
  ::kill(run.pid(), SIGINT);
  test::CliResult first = test::finish(dir, run);
  // 130 is 128 plus SIGINT's number 2. The CLI ends an interrupted runner with it, and the same
  // code comes back below after `experiment cancel` and after a cancelled SLURM task.
  EXPECT_EQ(first.code, 130) << first.out << first.err;
  long long finished = test::countState(f, RunState::Finished), interrupted = test::countState(f, RunState::Interrupted);
  EXPECT_GE(finished, 1);
  EXPECT_GE(interrupted, 1);
  // Each run is in exactly one of these three states. Runs never started stay Planned, so the sum
  // over the six planned runs is 6, with none left Running or Failed.
  EXPECT_EQ(finished + interrupted + test::countState(f, RunState::Planned), 6);
  std::vector<RunState> before;
  // The state of each run after the interrupt, at index n-1. A run without a readable status falls
  // back to a default-constructed RunStatus's state.
  for (long long n = 1; n <= 6; ++n) before.push_back(readRunStatus(f.runFile(n, runs_folder::kStatus)).value_or(RunStatus{}).state);

  // No --engine here. The engine chosen by the first invocation is taken from the folder, as
  // TheEngineIsFoundOnceAndMustNotChange shows with recordedEngine.
  test::CliResult second = cli(dir, {"experiment", "run", f.root, "--jobs", "2"});
  EXPECT_EQ(second.code, 0) << second.out << second.err;
  EXPECT_EQ(test::countState(f, RunState::Finished), 6);
  for (long long n = 1; n <= 6; ++n) {
    // Finished runs were not touched again; interrupted ones ran once more,
    // their interrupted attempt set aside.
    bool setAside = fs::exists(f.runFile(n, "attempt-1"));
    EXPECT_EQ(setAside, before[n - 1] == RunState::Interrupted) << n;
    // One log line in the live run folder means the standin ran once for the current attempt. An
    // interrupted attempt's log is not appended to, because it went into attempt-1 with the rest
    // of its outputs.
    EXPECT_EQ(test::lines(f.runFile(n, "engine-standin.log")), 1) << n;
    auto s = readRunStatus(f.runFile(n, runs_folder::kStatus));
    // The attempt counter starts at 1 and goes up by one each time a run's outputs are set aside.
    EXPECT_EQ(s->attempt, setAside ? 2 : 1);
    if (setAside) {
      // status.json moves with the attempt, so attempt-1 keeps the state that the interrupt left.
      auto before = readRunStatus(f.runFile(n, "attempt-1/status.json"));
      EXPECT_EQ(before->state, RunState::Interrupted);
    }
  }
}

TEST(ExperimentRun, FailedRunsRunAgainOnlyWhenAsked) {
  test::TempDir dir;
  ExperimentFolder f = test::planDays(dir);
  // FAIL_IF makes the standin fail only where NUMBER_OF_DAYS is 200, which is two of the six
  // planned runs. Its two stderr lines show that reports quote only the last line.
  std::vector<std::string> failing = {"PELLUMAR_STANDIN_FAIL_IF=NUMBER_OF_DAYS=200",
                                      "PELLUMAR_STANDIN_STDERR=reading weather\nno weather for day 12"};
  test::CliResult r = cli(dir, {"experiment", "run", f.root, "--jobs", "2", "--engine", kStandin}, failing);
  // Exit code 1 says that at least one run failed while the runner itself worked.
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.out.find("run 00005 failed (exit code 3): no weather for day 12"), std::string::npos) << r.out;

  test::CliResult st = cli(dir, {"experiment", "status", f.root});
  EXPECT_EQ(st.code, 1);
  // The counts are aligned in a fixed-width column. Status also exits 1 while failed runs remain.
  EXPECT_NE(st.out.find("  finished    4\n  failed      2\n"), std::string::npos) << st.out;
  EXPECT_NE(st.out.find("run 00002 failed (exit code 3) on " + hostName() + ": no weather for day 12"), std::string::npos) << st.out;
  test::CliResult csv = cli(dir, {"experiment", "status", f.root, "--csv"});
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')),
            "run,point,replicate,scenario,setup,NUMBER_OF_DAYS,state,exit_code,duration,host,job,peak_memory_kb,cpu_seconds");
  // The row for run 2 is run 2, point 2, replicate 1, an empty scenario, out.setup, 200 days,
  // failed, exit 3. The duration, host and resource columns that follow vary, so they are not
  // matched.
  EXPECT_NE(csv.out.find("\n2,2,1,,out.setup,200,failed,3,"), std::string::npos) << csv.out;
  // What each run took, to size cluster requests by: the engine reads a
  // town, so it holds some memory and takes some processor time.
  auto used = readRunStatus(f.runFile(1, runs_folder::kStatus));
  // Peak memory is in kilobytes. The standin reads a town, so a real footprint above 100 KB and a
  // small, non-negative processor time are expected.
  EXPECT_GT(used->peakMemoryKb, 100);
  EXPECT_GE(used->cpuSeconds, 0);
  EXPECT_LT(used->cpuSeconds, 30);
  // Run 1's row is found by its leading "\n1,". The peak memory must then appear in it as a whole
  // comma-delimited field, not as part of another number.
  std::string row1 = csv.out.substr(csv.out.find("\n1,") + 1);
  row1 = row1.substr(0, row1.find('\n'));
  EXPECT_NE(row1.find("," + std::to_string(used->peakMemoryKb) + ","), std::string::npos) << row1;

  // Without --retry-failed, failed runs are not picked up. With nothing planned, the run exits 1
  // and reports the finished and failed counts.
  r = cli(dir, {"experiment", "run", f.root});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("nothing to run: 4 of 6 run(s) finished, 2 failed"), std::string::npos) << r.out;
  r = cli(dir, {"experiment", "run", f.root, "--retry-failed"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(test::countState(f, RunState::Finished), 6);
  // The retry sets aside only failed runs. Run 2's attempt-1 keeps its failed status, and finished
  // run 1 gets no attempt-1 at all.
  EXPECT_EQ(readRunStatus(f.runFile(2, "attempt-1/status.json"))->state, RunState::Failed);
  EXPECT_FALSE(fs::exists(f.runFile(1, "attempt-1")));
}

TEST(ExperimentRun, TimeoutStopsTheRun) {
  test::TempDir dir;
  // Only one day value and one replicate, so the folder holds run 1 alone.
  ExperimentFolder f = test::planDays(dir, "[100]", 1);
  test::CliResult r = cli(dir, {"experiment", "run", f.root, "--engine", kStandin, "--timeout", "0.5"},
                          {"PELLUMAR_STANDIN_SECONDS=30"});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  auto s = readRunStatus(f.runFile(1, runs_folder::kStatus));
  EXPECT_EQ(s->state, RunState::TimedOut);
  // A timeout first sends TERM. The standin does not ignore it here, so no KILL is needed.
  EXPECT_EQ(s->signal, SIGTERM);
  // The run ended well before the standin's 30 s, so the 0.5 s limit is what stopped it.
  EXPECT_LT(s->seconds, 10);
}

// The runner as a window drives it: step by step, told of every change; a
// run that ignores TERM is killed once the grace period is over.
TEST(ExperimentRun, RunnerStepsReportsAndKillsWhatIgnoresTerm) {
  test::TempDir dir;
  ExperimentFolder f = test::planDays(dir, "[100, 200]", 1);
  // The Runner is driven inside this process, so the standin's settings go through this process's
  // environment rather than through a cli() environment list.
  test::ScopedEnv slow("PELLUMAR_STANDIN_SECONDS", "30");
  test::ScopedEnv stubborn("PELLUMAR_STANDIN_IGNORE_TERM", "1");
  RunnerOptions o;
  o.jobs = 2;
  // settleEngine fixes the engine for the folder. The Runner is given the path it settled on.
  o.engine = settleEngine(f, kStandin).path;
  o.timeoutSeconds = 0.5;
  // TERM goes out at about 0.5 s. The standin ignores it, so KILL follows about 0.3 s later, long
  // before its 30 s would end.
  o.graceSeconds = 0.3;
  Runner runner(f, o);
  ASSERT_EQ(runner.selected().size(), 2u);
  std::vector<std::string> events;
  runner.onChange = [&](const RunEvent& e) { events.push_back(std::to_string(e.run) + " " + std::string(stateName(e.status.state))); };
  auto start = std::chrono::steady_clock::now();
  // step returns true while work remains. The body is empty because every report arrives through
  // onChange.
  while (runner.step(50)) {
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // With two jobs, both runs go at once and their events interleave in any order, so they are
  // sorted before comparing.
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events, (std::vector<std::string>{"1 running", "1 timed-out", "2 running", "2 timed-out"}));
  // SIGKILL rather than SIGTERM proves the grace period ran out with the process still alive.
  EXPECT_EQ(readRunStatus(f.runFile(1, runs_folder::kStatus))->signal, SIGKILL);
  // counts() files timed-out runs under failed.
  EXPECT_EQ(runner.counts().failed, 2);
}

TEST(ExperimentRun, OneRunnerAtATimeAndCancelStopsIt) {
  test::TempDir dir;
  ExperimentFolder f = test::planDays(dir, "[100, 200]", 1);
  ChildProcess first = test::startCli(dir, {"experiment", "run", f.root, "--jobs", "1", "--engine", kStandin},
                                      {"PELLUMAR_STANDIN_SECONDS=30"}, "first");
  // With --jobs 1, only one of the two runs can be Running. Seeing it means the first runner holds
  // the folder lock.
  ASSERT_TRUE(test::waitFor([&] { return test::countState(f, RunState::Running) == 1; }, 30));
  test::CliResult second = cli(dir, {"experiment", "run", f.root});
  // Exit code 2 is a refusal. The message names the lock holder's pid and host.
  EXPECT_EQ(second.code, 2);
  EXPECT_NE(second.err.find("is already being run or submitted by pid " + std::to_string(first.pid()) + " on " + hostName()),
            std::string::npos) << second.err;
  // status sees the run going, not lost.
  EXPECT_NE(cli(dir, {"experiment", "status", f.root}).out.find("running     1"), std::string::npos);

  test::CliResult cancel = cli(dir, {"experiment", "cancel", f.root});
  EXPECT_EQ(cancel.code, 0) << cancel.err;
  // cancel signals the runner whose pid the lock records, and reports that it asked.
  EXPECT_EQ(cancel.out, "asked the runner (pid " + std::to_string(first.pid()) + ") to stop\n");
  EXPECT_EQ(test::finish(dir, first, "first").code, 130);
  EXPECT_EQ(test::countState(f, RunState::Interrupted), 1);
  // The run that was going is Interrupted. The one never started stays Planned.
  EXPECT_EQ(test::countState(f, RunState::Planned), 1);
}

// A run whose run.json does not say its inputs keeps everything where it
// is: its outputs cannot be told from its inputs.
TEST(ExperimentRun, AMalformedRunJsonIsAnErrorNamingTheRunFolder) {
  test::TempDir dir;
  ExperimentFolder f = test::planDays(dir);
  test::writeFile(f.runFile(1, "engine.out"), "output");
  // In order these are empty text, unterminated JSON, an array, no inputs key, inputs that is not
  // an object, an empty input name, and an absolute path.
  for (const char* json : {"", "{", "[]", "{\"run\": 1}", "{\"inputs\": []}", "{\"inputs\": {\"\": \"ab\"}}",
                           "{\"inputs\": {\"/etc/passwd\": \"ab\"}}"}) {
    SCOPED_TRACE(json);
    // Removing before writing gives run 1 a run.json of its own in each round.
    fs::remove(f.runFile(1, runs_folder::kRunJson));
    test::writeFile(f.runFile(1, runs_folder::kRunJson), json);
    try {
      // setAsideOutputs has to refuse before it moves anything. The checks after the catch confirm
      // that engine.out is still in place and that no attempt-1 was made.
      setAsideOutputs(f, 1);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      // Each error names the run folder, followed by ": " and the reason.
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
  // --rerun takes a comma-separated list of run numbers. It sets aside finished outputs too, which
  // FailedRunsRunAgainOnlyWhenAsked shows plain runs never do.
  test::CliResult r = cli(dir, {"experiment", "run", f.root, "--rerun", "1,3"});
  EXPECT_EQ(r.code, 0) << r.err;
  for (long long n : {1, 3}) {
    EXPECT_EQ(test::lines(f.runFile(n, "attempt-1/engine-standin.log")), 1);
    EXPECT_EQ(test::lines(f.runFile(n, "engine-standin.log")), 1);
    EXPECT_EQ(readRunStatus(f.runFile(n, runs_folder::kStatus))->attempt, 2);
  }
  // Run 2 was not named, so it keeps its only attempt and gets no attempt-1.
  EXPECT_FALSE(fs::exists(f.runFile(2, "attempt-1")));
  // The plan has no run 7, so the request is refused with exit code 2 before anything runs.
  EXPECT_EQ(cli(dir, {"experiment", "run", f.root, "--rerun", "7"}).code, 2);

  test::CliResult v = cli(dir, {"experiment", "verify", f.root});
  EXPECT_EQ(v.code, 0) << v.out;
  // A run's configuration replaced by hand no longer matches its plan.
  fs::remove(f.runFile(2, "Pellumar.conf"));
  test::writeFile(f.runFile(2, "Pellumar.conf"), "NUMBER_OF_DAYS = 5\n");
  v = cli(dir, {"experiment", "verify", f.root});
  EXPECT_EQ(v.code, 1);
  // Each problem takes one line, followed by the count. Exit code 1 means problems were found.
  EXPECT_EQ(v.out, "run 00002: Pellumar.conf differs from the plan\n1 problem(s)\n");

  // A run.json that lists nothing passes nothing; a name outside the run
  // folder or a file that is no plain file is not read (it could hang).
  Json j = parseJson(test::readFile(f.runFile(3, "run.json")));
  // Eight ".." components climb out of the run folder whatever its depth under the temporary
  // directory.
  j["inputs"]["../../../../../../../../dev/zero"] = "00";
  j["inputs"]["fifo"] = "00";
  // Opening a FIFO for reading blocks until a writer appears. That is why verify must test the
  // file's type before reading it.
  ASSERT_EQ(::mkfifo(f.runFile(3, "fifo").c_str(), 0600), 0);
  test::writeFile(f.runFile(3, "run.json"), jsonText(j, -1));
  // Empty inputs for run 1 means each of its expected inputs is reported as not listed.
  test::writeFile(f.runFile(1, "run.json"), "{\"inputs\": {}}");
  v = cli(dir, {"experiment", "verify", f.root});
  EXPECT_EQ(v.code, 1);
  // Problems come in run order. Run 3's two bad names are each reported without being opened.
  EXPECT_EQ(v.out,
            "run 00001: Pellumar.conf is not listed in run.json\n"
            "run 00001: Pellumar.setup is not listed in run.json\n"
            "run 00002: Pellumar.conf differs from the plan\n"
            "run 00003: ../../../../../../../../dev/zero names a file outside the run folder\n"
            "run 00003: fifo is not a plain file\n"
            "5 problem(s)\n");
}

TEST(ExperimentRun, ARunWhoseRunnerDiedIsLostAndRunsAgain) {
  test::TempDir dir;
  ExperimentFolder f = test::planDays(dir, "[100, 200]", 1);
  RunStatus s;
  s.state = RunState::Running;
  s.attempt = 1;
  s.host = hostName();
  // No live process is expected to have pid 999999 on this host. A Running status whose runner's
  // pid is gone on the same host is reported as lost.
  s.pid = 999999;
  writeRunStatus(f.runFile(1, runs_folder::kStatus), s);
  test::CliResult st = cli(dir, {"experiment", "status", f.root});
  EXPECT_NE(st.out.find("run 00001 lost (its runner is gone)"), std::string::npos) << st.out;
  // Lost runs are run again without any flag.
  ASSERT_EQ(cli(dir, {"experiment", "run", f.root, "--engine", kStandin}).code, 0);
  EXPECT_EQ(readRunStatus(f.runFile(1, runs_folder::kStatus))->attempt, 2);
  // The lost attempt's status moves into attempt-1 unchanged, still saying Running.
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
  // The standin is copied under the name the search looks for. Appending to the copy below then
  // leaves kStandin untouched.
  fs::copy_file(kStandin, engine);
  r = cli(dir, {"experiment", "run", f.root}, {"PELLUMAR_ENGINE=" + engine});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(recordedEngine(f).path, engine);
  // One extra byte is enough for the engine to no longer match what the folder recorded. The rerun
  // is then refused with exit code 2.
  test::writeFile(engine, test::readFile(engine) + "x");
  r = cli(dir, {"experiment", "run", f.root, "--rerun", "1"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("has changed since this experiment first ran"), std::string::npos) << r.err;
}

// Text from files (the engine's errors, status and run files) never drives
// the terminal, and status --csv stays one record per run whatever runs.csv
// and the status files hold.
TEST(ExperimentRun, ReportsEscapeWhatFilesHoldAndCsvKeepsOneLinePerRun) {
  test::TempDir dir;
  ExperimentFolder f = test::planDays(dir, "[100, 200]", 1);
  // The string holds ESC, CR and BEL bytes. If printed raw, they would act on the terminal.
  const std::string nasty = "\x1b[2J\rgone\x1b]0;owned\x07";
  test::CliResult r = cli(dir, {"experiment", "run", f.root, "--engine", kStandin},
                          {"PELLUMAR_STANDIN_EXIT=4", "PELLUMAR_STANDIN_STDERR=" + nasty});
  EXPECT_EQ(r.code, 1);
  // Run 2's status is rewritten as Lost. Its host carries a comma, quotes and ESC, and its note
  // carries ESC.
  RunStatus odd = *readRunStatus(f.runFile(2, runs_folder::kStatus));
  odd.state = RunState::Lost;
  odd.host = "node,\"7\"\x1b[31m";
  odd.note = "why\x1b[2J";
  writeRunStatus(f.runFile(2, runs_folder::kStatus), odd);
  test::writeFile(f.runFile(1, "run.json"), "{\"inputs\": {\"w\\u001b[2J.txt\": \"00\"}}\n");
  // runs.csv as an older version could write it: a scenario name with a line break.
  test::writeFile(f.file("runs.csv"), "run,point,replicate,scenario,setup,NUMBER_OF_DAYS\n"
                                      "1,1,1,\"two\nlines\",out.setup,100\n2,2,1,,out.setup,200\n");
  test::CliResult st = cli(dir, {"experiment", "status", f.root});
  test::CliResult csv = cli(dir, {"experiment", "status", f.root, "--csv"});
  test::CliResult v = cli(dir, {"experiment", "verify", f.root});
  // All four outputs are checked for raw ESC and raw CR.
  for (const test::CliResult* out : {&r, &st, &csv, &v}) {
    EXPECT_EQ(out->out.find('\x1b'), std::string::npos) << out->out;
    EXPECT_EQ(out->out.find('\r'), std::string::npos) << out->out;
  }
  // Control bytes come out as uppercase \xHH, except CR, which is written \r.
  EXPECT_NE(r.out.find("run 00001 failed (exit code 4): \\x1B[2J\\rgone\\x1B]0;owned\\x07"), std::string::npos) << r.out;
  EXPECT_NE(st.out.find("run 00002 lost (why\\x1B[2J) on node,\"7\"\\x1B[31m"), std::string::npos) << st.out;
  EXPECT_NE(v.out.find("run 00001: w\\x1B[2J.txt missing"), std::string::npos) << v.out;
  // A header plus two rows makes three newlines. The scenario's embedded line break must therefore
  // come out as the two characters \n, as the next line checks.
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 3) << csv.out;
  EXPECT_NE(csv.out.find("\n1,1,1,two\\nlines,out.setup,100,failed,4,"), std::string::npos) << csv.out;
  EXPECT_NE(csv.out.find("\n2,2,1,,out.setup,200,lost,4,"), std::string::npos) << csv.out;
  // The host contains a comma and quotes, so it is quoted with the quotes doubled. The ESC inside
  // is still written \x1B.
  EXPECT_NE(csv.out.find(",\"node,\"\"7\"\"\\x1B[31m\","), std::string::npos) << csv.out;
}

// Bad options and unusable files are said in words, each naming what.
TEST(ExperimentRun, OptionsAndFilesSayWhatIsWrongInWords) {
  test::TempDir dir;
  ExperimentFolder f = test::planDays(dir, "[100]", 1);
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"run", f.root, "--timeout", "nan"}, "must be a number of seconds above 0"},
      {{"run", f.root, "--timeout", "0"}, "must be a number of seconds above 0"},
      {{"run", f.root, "--jobs", "0"}, "--jobs: must be a whole number from 1 to 100000, not 0"},
      {{"run", f.root, "--engine", kStandin, "--rerun", "99999999999999999999"}, "--rerun: there is no run 99999999999999999999 (the experiment has runs 1 to 1)"},
      {{"submit", f.root, "--runs-per-task", "-3"}, "must be a whole number from 1 to 1000000, not -3"},
      {{"extend", f.root, "--replicates", "1"}, "has 1 replicate(s) already"},
      {{"plan", dir.path().string(), dir.file("other")}, "cannot read the experiment file: it is a folder"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"experiment"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    test::CliResult r = cli(dir, args);
    EXPECT_EQ(r.code, 2) << c.args[0] << " " << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // The first newline is also the last character, so each error is exactly one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // one line
  }
  // A lock file planted as a link is refused, not written through.
  test::writeFile(dir.file("victim"), "keep\n");
  // Run 2's .lock is removed so that a link can take its place.
  fs::remove(f.file(".lock"));
  fs::create_symlink(dir.file("victim"), f.file(".lock"));
  test::CliResult r = cli(dir, {"experiment", "run", f.root, "--engine", kStandin});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find(f.file(".lock") + " is a symbolic link the runner did not make; not followed"), std::string::npos) << r.err;
  // The file the link points at keeps its content, so the runner refused the link without writing
  // through it.
  EXPECT_EQ(test::readFile(dir.file("victim")), "keep\n");
}

// Returns the file's inode number, or 0 when stat fails. Equal inodes on one file system mean hard
// links to the same file.
ino_t inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// More replicates later: the runs there are stay as they were, new ones
// follow the last, reuse their point's inputs and run like any other.
TEST(ExperimentRun, ExtendAddsReplicatesAfterTheLastRun) {
  struct Case {
    const char* order;
    std::vector<long long> pointOfNewRun;  // runs 7 to 12
  };
  // Interleaved plans put every point before the next replicate, and grouped plans keep a point's
  // replicates together. The new runs continue each pattern.
  const Case cases[] = {{"interleaved", {1, 2, 3, 1, 2, 3}}, {"grouped", {1, 1, 2, 2, 3, 3}}};
  for (const Case& c : cases) {
    test::TempDir dir;
    fs::copy_file(std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.setup", dir.file("t.setup"));
    test::writeFile(dir.file("e.toml"), std::string("setup = \"t.setup\"\nreplicates = 2\norder = \"") + c.order +
                                            "\"\n[vary]\nNUMBER_OF_DAYS = [100, 200, 300]\n");
    ASSERT_EQ(cli(dir, {"experiment", "plan", dir.file("e.toml"), dir.file("out")}).code, 0);
    ExperimentFolder f = openExperimentFolder(dir.file("out"));
    ASSERT_EQ(cli(dir, {"experiment", "run", f.root, "--engine", kStandin}).code, 0);
    // Run 2's status is kept byte for byte to show that extend leaves existing runs as they were.
    std::string before = test::readFile(f.runFile(2, "status.json"));

    test::CliResult r = cli(dir, {"experiment", "extend", f.root, "--replicates", "4"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Three points times four replicates makes 12 runs, so runs 7 to 12 are new.
    EXPECT_NE(r.out.find("added runs 00007 to 00012 (12 run(s) in all)"), std::string::npos) << r.out;
    ExperimentFolder g = openExperimentFolder(f.root);
    EXPECT_EQ(g.runs, 12);
    EXPECT_EQ(g.replicates, 4);
    EXPECT_EQ(test::readFile(f.runFile(2, "status.json")), before);
    for (long long n = 7; n <= 12; ++n) {
      long long point = c.pointOfNewRun[static_cast<std::size_t>(n - 7)];
      // This is the point's first run. Grouped with two replicates, point p had runs 2p-1 and 2p,
      // so point 3 starts at run 5. Interleaved, points 1 to 3 fill runs 1 to 3, so it is p.
      long long first = std::string(c.order) == "grouped" ? (point - 1) * 2 + 1 : point;
      // Same inode means the new run hard-links its point's existing inputs rather than copying
      // them.
      EXPECT_EQ(inode(g.runFile(n, "Pellumar.conf")), inode(g.runFile(first, "Pellumar.conf"))) << c.order << n;
      EXPECT_EQ(inode(g.runFile(n, "Pellumar.setup")), inode(g.runFile(first, "Pellumar.setup"))) << n;
      std::string runJson = test::readFile(g.runFile(n, "run.json"));
      EXPECT_NE(runJson.find("\"point\": " + std::to_string(point)), std::string::npos) << runJson;
      // A new run has no status file, so it counts as planned.
      EXPECT_FALSE(fs::exists(g.runFile(n, "status.json")));
    }
    std::string csv = test::readFile(g.file("runs.csv"));
    // In both orders the last run, 12, is point 3, replicate 4, with 300 days.
    EXPECT_NE(csv.find("\n12,3,4,,t.setup,300\n"), std::string::npos) << csv;
    EXPECT_EQ(cli(dir, {"experiment", "verify", f.root}).code, 0);
    test::CliResult again = cli(dir, {"experiment", "run", f.root});
    EXPECT_EQ(again.code, 0) << again.err;
    // Only the six new runs are run. The six finished ones are left alone.
    EXPECT_NE(again.out.find("running 6 run(s)"), std::string::npos) << again.out;
    EXPECT_EQ(test::countState(g, RunState::Finished), 12);
  }
}

// A folder planned before the width of its run folder names was recorded:
// names as wide as the run count was (1 ... 9) stay found after growth.
TEST(ExperimentRun, ExtendKeepsTheNamesOfAnOlderFolder) {
  test::TempDir dir;
  ExperimentFolder f = test::planDays(dir, "[100, 200, 300]", 3);
  std::string json = test::readFile(f.file("experiment.json"));
  // Removing these keys makes the folder look as it was planned before run name widths and planned
  // replicates were recorded.
  for (const char* key : {"  \"planned_replicates\": 3,\n", "  \"width\": 5,\n"}) json.erase(json.find(key), std::strlen(key));
  test::writeFile(f.file("experiment.json"), json);
  // Run folders are renamed to unpadded numbers, as such a folder names them.
  for (long long n = 1; n <= 9; ++n) fs::rename(f.runDir(n), f.file("runs/" + std::to_string(n)));
  ExperimentFolder old = openExperimentFolder(f.root);
  ASSERT_EQ(old.runName(9), "9");

  // Nothing is written when a run's input is not what was planned.
  fs::remove(old.runFile(2, "Pellumar.conf"));
  test::writeFile(old.runFile(2, "Pellumar.conf"), "NUMBER_OF_DAYS = 5\n");
  test::CliResult r = cli(dir, {"experiment", "extend", f.root, "--replicates", "4"});
  EXPECT_EQ(r.code, 2);
  // extend checks every run's inputs against the plan before writing, so the folder still has 9
  // runs.
  EXPECT_NE(r.err.find(old.runFile(2, "Pellumar.conf") + " differs from its plan"), std::string::npos) << r.err;
  EXPECT_EQ(openExperimentFolder(f.root).runs, 9);
  fs::remove(old.runFile(2, "Pellumar.conf"));
  // Hard-linking run 5's configuration back as run 2's makes run 2's input match its plan again.
  // The successful extend below depends on that.
  ASSERT_EQ(::link(old.runFile(5, "Pellumar.conf").c_str(), old.runFile(2, "Pellumar.conf").c_str()), 0);

  // What an extension that did not finish left is removed.
  fs::create_directory(f.file("runs/10"));
  test::CliResult st = cli(dir, {"experiment", "status", f.root});
  // status refuses such a folder with exit code 2 and says that running extend again removes the
  // leftovers.
  EXPECT_EQ(st.code, 2);
  EXPECT_NE(st.err.find("running it again removes them"), std::string::npos) << st.err;
  r = cli(dir, {"experiment", "extend", f.root, "--replicates", "4"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("removed 1 run folder(s) from 10 on"), std::string::npos) << r.out;
  ExperimentFolder grown = openExperimentFolder(f.root);
  EXPECT_EQ(grown.runName(9), "9");
  // With no recorded width, new runs keep the same unpadded naming.
  EXPECT_EQ(grown.runName(12), "12");
  EXPECT_TRUE(fs::exists(f.file("runs/12/run.json")));
  ASSERT_EQ(cli(dir, {"experiment", "run", f.root, "--engine", kStandin}).code, 0);
  EXPECT_EQ(test::countState(grown, RunState::Finished), 12);
  // Asking for 4 replicates again is refused, since the folder already has 4.
  EXPECT_EQ(cli(dir, {"experiment", "extend", f.root, "--replicates", "4"}).code, 2);  // no fewer, no same
}

// A scheduler that does not answer is waited for a bounded time, and the
// runs it holds can be taken back.
TEST(ExperimentRun, AClusterThatDoesNotAnswerIsBoundedAndCanBeForgotten) {
  test::TempDir dir;
  ExperimentFolder f = test::planDays(dir, "[100, 200]", 1);
  fs::create_directory(dir.file("bin"));
  for (const char* command : {"squeue", "scancel", "sbatch", "scontrol"}) {
    // Every scheduler command just sleeps far longer than any bound the CLI waits.
    test::writeFile(dir.file(std::string("bin/") + command), "#!/bin/sh\nexec sleep 120\n");
    // owner_all includes the execute bit the shell scripts need.
    fs::permissions(dir.file(std::string("bin/") + command), fs::perms::owner_all);
  }
  // Prepending the fake bin folder makes these scripts win over any real scheduler commands on
  // PATH.
  const std::vector<std::string> env = {"PATH=" + dir.file("bin") + ":" + std::getenv("PATH")};
  fs::create_directories(f.file("slurm"));
  test::writeFile(f.file("slurm/jobs.json"),
                  R"({"submissions": [{"number": 1, "list": "submit-1.list", "jobs": [{"id": "77"}]}]})");
  for (long long n = 1; n <= 2; ++n) {
    RunStatus queued;
    queued.state = RunState::Queued;
    queued.job = "77";
    // Task numbers start at 0, so run n is task n-1 of job 77.
    queued.task = std::to_string(n - 1);
    writeRunStatus(f.runFile(n, runs_folder::kStatus), queued);
  }
  auto start = std::chrono::steady_clock::now();
  test::CliResult st = cli(dir, {"experiment", "status", f.root}, env);
  // squeue is abandoned after 10 s, so status returns well inside 20 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(st.code, 1);
  EXPECT_NE(st.out.find("SLURM not asked: squeue did not answer within 10 s"), std::string::npos) << st.out;
  EXPECT_NE(st.out.find("queued      2"), std::string::npos) << st.out;
  test::CliResult run = cli(dir, {"experiment", "run", f.root, "--engine", kStandin}, env);
  // run refuses while runs are recorded as held by the cluster and their fate cannot be learned.
  // It names the command that takes them back.
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("take them back with: pellumar-cli experiment forget-cluster " + f.root), std::string::npos) << run.err;

  test::CliResult forget = cli(dir, {"experiment", "forget-cluster", f.root}, env);
  EXPECT_EQ(forget.code, 0) << forget.err;
  // forget-cluster marks both queued runs lost, and warns that job 77 may still be running.
  EXPECT_NE(forget.out.find("2 run(s) recorded as queued or running there are now lost"), std::string::npos) << forget.out;
  EXPECT_NE(forget.out.find("if the cluster still runs job(s) 77"), std::string::npos) << forget.out;
  start = std::chrono::steady_clock::now();
  run = cli(dir, {"experiment", "run", f.root, "--engine", kStandin}, env);
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  // The runs are now lost rather than queued, so nothing consults the scheduler, whose every
  // command would cost the 10 s bound.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));  // nobody asked the scheduler
  EXPECT_EQ(test::countState(f, RunState::Finished), 2);
}

// What a SLURM array task does when the scheduler sends TERM: at the time
// limit it is timed-out, after `experiment cancel` interrupted.
TEST(ExperimentRun, TaskTellsATimeLimitFromACancel) {
  test::TempDir dir;
  ExperimentFolder f = test::planDays(dir, "[100, 200]", 1);
  // Settling the engine first lets the task run without searching for one.
  settleEngine(f, kStandin);
  fs::create_directories(f.file("slurm"));
  test::writeFile(f.file("slurm/jobs.json"),
                  R"({"submissions": [{"number": 1, "list": "submit-1.list", "time": "0:01", "jobs": []}]})");
  // Each line of the list is a run number, taken by task index. Task 0 runs run 2 and task 1 runs
  // run 1.
  test::writeFile(f.file("slurm/submit-1.list"), "2\n1\n");
  std::vector<std::string> env = {"SLURM_ARRAY_JOB_ID=77", "SLURM_ARRAY_TASK_ID=0", "SLURM_JOB_ID=78",
                                  "SLURMD_NODENAME=node7", "PELLUMAR_STANDIN_SECONDS=30"};
  ChildProcess task = test::startCli(dir, {"experiment", "task", f.root, "0", "--list", "submit-1.list"}, env);
  ASSERT_TRUE(test::waitFor([&] { return test::countState(f, RunState::Running) == 1; }, 30));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ::kill(task.pid(), SIGTERM);
  // A task stopped at its time limit exits 1 and records TimedOut. The host, job and task come
  // from the SLURM variables.
  EXPECT_EQ(test::finish(dir, task).code, 1);
  auto s = readRunStatus(f.runFile(2, runs_folder::kStatus));
  EXPECT_EQ(s->state, RunState::TimedOut);
  EXPECT_EQ(s->host, "node7");
  EXPECT_EQ(s->job, "77");
  EXPECT_EQ(s->task, "0");

  // The cancelled file beside the list is what makes the next TERM count as a cancel rather than a
  // time limit.
  test::writeFile(f.file("slurm/submit-1.list.cancelled"), "now\n");
  // Index 1 is SLURM_ARRAY_TASK_ID, so this task takes the list's second line, run 1.
  env[1] = "SLURM_ARRAY_TASK_ID=1";
  task = test::startCli(dir, {"experiment", "task", f.root, "1", "--list", "submit-1.list"}, env);
  ASSERT_TRUE(test::waitFor([&] { return test::countState(f, RunState::Running) == 1; }, 30));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ::kill(task.pid(), SIGTERM);
  // With the cancelled file present, TERM ends the task as interrupted, with exit code 130, even
  // past the time limit.
  EXPECT_EQ(test::finish(dir, task).code, 130);
  EXPECT_EQ(readRunStatus(f.runFile(1, runs_folder::kStatus))->state, RunState::Interrupted);
}

}  // namespace
}  // namespace pellumar
