// A runs folder against what goes wrong around it: a runner killed
// outright, engines that leave processes behind, a forged lock file, links
// planted in run folders.
#include <gtest/gtest.h>

#include <filesystem>

#include "experiment/engine_record.h"
#include "experiment/runner.h"
#include "experiment_support.h"

namespace pellumar {
namespace {

namespace fs = std::filesystem;
using test::cli;

using test::kStandin;

// Reads each run's status file from 1 to f.runs and keeps the pid of every run whose state is
// Running. A status that cannot be read is skipped. The test uses it to wait until both engines
// are up and to learn which pids must vanish.
std::vector<long long> runningEngines(const ExperimentFolder& f) {
  std::vector<long long> pids;
  for (long long n = 1; n <= f.runs; ++n)
    if (auto s = readRunStatus(f.runFile(n, runs_folder::kStatus)); s && s->state == RunState::Running) pids.push_back(s->pid);
  return pids;
}

TEST(ExperimentGuard, EnginesDieWithARunnerKilledOutright) {
  test::TempDir dir;
  ExperimentFolder f = test::planDays(dir, "[100, 200]", 2);
  // Two points times two replicates make 4 runs. With two jobs, two engines run at once, and the
  // 20 seconds given to each standin keep both busy while the runner is killed.
  ChildProcess run = test::startCli(dir, {"experiment", "run", f.root, "--jobs", "2", "--engine", kStandin},
                                    {"PELLUMAR_STANDIN_SECONDS=20"});
  ASSERT_TRUE(test::waitFor([&] { return runningEngines(f).size() == 2; }, 30));
  // The pids are taken while both runs still read Running, before the runner is killed.
  std::vector<long long> engines = runningEngines(f);
  ::kill(run.pid(), SIGKILL);
  // SIGKILL leaves the runner no chance to clean up. finish reports the code the way a shell does:
  // 128 + 9 = 137.
  EXPECT_EQ(test::finish(dir, run).code, 128 + SIGKILL);
  // Both engines still have most of their 20 seconds left, so ending within 5 seconds shows their
  // runner's death took them down.
  EXPECT_TRUE(test::waitFor([&] { return test::processGone(engines[0]) && test::processGone(engines[1]); }, 5))
      << "engines " << engines[0] << " and " << engines[1] << " outlived their runner";
  test::CliResult st = cli(dir, {"experiment", "status", f.root});
  // The status table counts the two runs whose runner died as lost.
  EXPECT_NE(st.out.find("lost        2"), std::string::npos) << st.out;
  // Run again, each run once more and only once.
  ASSERT_EQ(cli(dir, {"experiment", "run", f.root}).code, 0);
  // All 4 runs are now done. At most one line in each run's standin log shows that no engine was
  // started there twice.
  for (long long n = 1; n <= 4; ++n) EXPECT_LE(test::lines(f.runFile(n, "engine-standin.log")), 1) << n;
}

// Where the death signal cannot reach (a runner of an older version, an
// engine that changes its user), an engine may outlive its runner: its run
// is orphaned, never started again beside it, and cancel stops only the
// process that is that run's engine.
TEST(ExperimentGuard, AnOrphanedEngineIsNeverRunTwice) {
  test::TempDir dir;
  ExperimentFolder f = test::planDays(dir, "[100, 200, 300]", 1);
  // Spawns a 30-second sleep whose working folder is the one given. That folder is what status,
  // run and cancel compare against the run it claims.
  auto startIn = [&](const std::string& folder) {
    SpawnRequest r;
    r.argv = {"/bin/sleep", "30"};
    r.folder = folder;
    return ChildProcess::start(r);
  };
  // Writes a Running status as a runner on this host and boot would. The process start time is
  // shifted by startShift, so a shift of 1 records a start that no live process has.
  auto recordAsRunning = [&](long long run, const ChildProcess& engine, unsigned long long startShift = 0) {
    RunStatus s;
    s.state = RunState::Running;
    s.attempt = 1;
    s.host = hostName();
    s.pid = engine.pid();
    s.pidStart = processStart(engine.pid()).value() + startShift;
    s.boot = bootId();
    writeRunStatus(f.runFile(run, runs_folder::kStatus), s);
  };
  // Run 1 gets a live process working in its own folder whose start time matches: the shape of an
  // orphan.
  ChildProcess orphan = startIn(f.runDir(1));
  recordAsRunning(1, orphan);
  ChildProcess stranger = startIn(dir.path().string());  // alive, but works elsewhere
  recordAsRunning(2, stranger);
  recordAsRunning(3, stranger, 1);  // the same pid, started at another time: a reused pid

  // Run 1 is reported orphaned with its pid. Run 3's recorded start does not match the live
  // process, so it is only lost.
  test::CliResult st = cli(dir, {"experiment", "status", f.root});
  std::string pid = std::to_string(orphan.pid());
  EXPECT_NE(st.out.find("run " + f.runName(1) + " orphaned (engine pid " + pid + " still running)"), std::string::npos) << st.out;
  EXPECT_NE(st.out.find("run " + f.runName(3) + " lost (its runner is gone)"), std::string::npos) << st.out;

  // The run exits 1 and leaves two runs alone. Run 1 gets no attempt-1 folder and its status still
  // names the orphan, while run 3 is started again and ends Finished.
  test::CliResult r = cli(dir, {"experiment", "run", f.root, "--engine", kStandin});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("2 left alone"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(f.runFile(1, "attempt-1")));
  EXPECT_EQ(readRunStatus(f.runFile(1, runs_folder::kStatus))->pid, orphan.pid());
  EXPECT_EQ(readRunStatus(f.runFile(3, runs_folder::kStatus))->state, RunState::Finished);

  // Cancel exits 2. It stops run 1's engine, but refuses run 2 on stderr because the stranger
  // works in another folder.
  test::CliResult c = cli(dir, {"experiment", "cancel", f.root});
  EXPECT_EQ(c.code, 2) << c.out << c.err;
  EXPECT_NE(c.out.find("stopped the engine of run " + f.runName(1) + " (pid " + pid + ")"), std::string::npos) << c.out;
  EXPECT_NE(c.err.find("run " + f.runName(2) + ": pid " + std::to_string(stranger.pid()) + " does not work in"),
            std::string::npos) << c.err;
  // The orphan must exit within 5 seconds, the stranger must stay alive, and run 1 ends
  // Interrupted.
  EXPECT_TRUE(test::waitFor([&] { return orphan.exited().has_value(); }, 5));
  EXPECT_FALSE(stranger.exited());
  EXPECT_EQ(readRunStatus(f.runFile(1, runs_folder::kStatus))->state, RunState::Interrupted);
  // Cancel left the stranger running, so the test kills its group itself.
  stranger.signalGroup(SIGKILL);
}

// An engine that starts a child which ignores TERM: whichever way the run
// ends, nothing of its group is left once its state is final.
TEST(ExperimentGuard, NothingOfARunsGroupOutlivesTheRun) {
  // how labels the failure output, seconds goes to the standin through the environment, and ends
  // is the final state the case expects.
  struct Case {
    const char* how;
    const char* seconds;  // the engine's own run time
    double timeout;
    bool cancel;
    RunState ends;
  };
  // The timeout case gives 0.5 s against a 30 s engine, so the timeout is what ends it. The cancel
  // case ends through onChange.
  const Case cases[] = {
      {"normal finish", "0", 0, false, RunState::Finished},
      {"timeout", "30", 0.5, false, RunState::TimedOut},
      {"cancel", "30", 0, true, RunState::Interrupted},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    ExperimentFolder f = test::planDays(dir, "[100]", 1);
    // The script starts a background subshell that ignores TERM and becomes sleep 60, so $! is the
    // straggler's pid. It writes that pid to straggler.pid in the run folder and then execs the
    // standin, so the engine is the standin with the straggler started beside it.
    std::string engine = dir.file("engine.sh");
    test::writeFile(engine, "#!/bin/sh\n(trap '' TERM; exec sleep 60) &\necho $! > straggler.pid\nexec '" + kStandin + "'\n");
    // owner_all replaces the script's permissions with read, write and execute for the owner, so
    // the runner can execute it.
    fs::permissions(engine, fs::perms::owner_all);
    // The variable holds for this case only and is gone before the next iteration.
    test::ScopedEnv seconds("PELLUMAR_STANDIN_SECONDS", c.seconds);
    RunnerOptions o;
    o.engine = settleEngine(f, engine).path;
    o.timeoutSeconds = c.timeout;
    o.graceSeconds = 0.3;
    // runToEnd returns once the single run is final. onChange is set before that call so the
    // cancel case sees the Running event.
    Runner runner(f, o);
    if (c.cancel)
      runner.onChange = [&](const RunEvent& e) {
        // Cancelling only once the pid is in the file makes sure the straggler exists and its pid
        // can be checked afterwards. Otherwise atoll would read 0 and the case would fail before
        // checking anything.
        if (e.status.state == RunState::Running) {
          // The shell makes the file before echo writes into it.
          test::waitFor([&] {
            std::error_code ec;
            const auto size = fs::file_size(f.runFile(1, "straggler.pid"), ec);
            return !ec && size > 0;
          }, 10);
          runner.cancel();
        }
      };
    runner.runToEnd();
    auto s = readRunStatus(f.runFile(1, runs_folder::kStatus));
    ASSERT_TRUE(s) << c.how;
    EXPECT_EQ(s->state, c.ends) << c.how;
    // atoll gives 0 for empty or non-numeric text, which the next assertion rejects.
    long long straggler = std::atoll(test::readFile(f.runFile(1, "straggler.pid")).c_str());
    ASSERT_GT(straggler, 0) << c.how;
    EXPECT_TRUE(test::processGone(straggler)) << c.how << ": pid " << straggler << " outlived its run";
    // A straggler that survived a failed case is killed, so no sleep 60 is left behind.
    if (!test::processGone(straggler)) ::kill(static_cast<pid_t>(straggler), SIGKILL);
  }
}

TEST(ExperimentGuard, CancelSignalsOnlyTheProcessHoldingTheLock) {
  test::TempDir dir;
  ExperimentFolder f = test::planDays(dir, "[100, 200]", 1);
  // One job for two runs means exactly one engine runs at a time. "runner" is the name under which
  // finish collects this child's output.
  ChildProcess runner = test::startCli(dir, {"experiment", "run", f.root, "--jobs", "1", "--engine", kStandin},
                                       {"PELLUMAR_STANDIN_SECONDS=30"}, "runner");
  ASSERT_TRUE(test::waitFor([&] { return test::countState(f, RunState::Running) == 1; }, 30));
  SpawnRequest sleeper;
  sleeper.argv = {"/bin/sleep", "30"};
  // The decoy is a live process that has nothing to do with the runs folder.
  ChildProcess decoy = ChildProcess::start(sleeper);
  // The lock file written over with another process's pid, as the runner
  // would write its own.
  test::writeFile(f.file(".lock"), "pid " + std::to_string(decoy.pid()) + " on " + hostName() +
                                       " since 2024-01-01T00:00:00.000Z: pellumar-cli experiment run\n");
  // The lock names a live process on this host in the runner's own format, yet cancel must refuse
  // it: it exits 2 and signals nothing.
  test::CliResult c = cli(dir, {"experiment", "cancel", f.root});
  EXPECT_EQ(c.code, 2) << c.out << c.err;
  EXPECT_NE(c.err.find("nothing was signalled"), std::string::npos) << c.err;
  // The 200 ms give any signal that was sent time to land before the decoy and the runner are
  // checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(decoy.exited()) << "the decoy was signalled";
  EXPECT_FALSE(runner.exited());
  EXPECT_EQ(test::countState(f, RunState::Running), 1);
  decoy.signalGroup(SIGKILL);
  ::kill(runner.pid(), SIGINT);
  EXPECT_EQ(test::finish(dir, runner, "runner").code, 130);
}

TEST(ExperimentGuard, RunsNeverWriteThroughPlantedLinks) {
  test::TempDir dir;
  // Two points times two replicates make 4 runs.
  ExperimentFolder f = test::planDays(dir, "[100, 200]", 2);
  test::writeFile(dir.file("victim.txt"), "keep me\n");
  test::writeFile(dir.file("victim2.txt"), "keep me too\n");
  // The symbolic link at run 1 points at the first victim, and the hard link at run 2 shares the
  // second victim's inode. Writing through either would change a victim.
  fs::create_symlink(dir.file("victim.txt"), f.runFile(1, "engine.out"));
  fs::create_hard_link(dir.file("victim2.txt"), f.runFile(2, "engine.err"));
  // Run 3, interrupted once, moved away and a link left in its place.
  RunStatus interrupted;
  interrupted.state = RunState::Interrupted;
  interrupted.attempt = 1;
  writeRunStatus(f.runFile(3, runs_folder::kStatus), interrupted);
  // Run 3's real folder now sits at elsewhere, and its old path is a link to it. Anything written
  // through runDir(3) would land there.
  fs::rename(f.runDir(3), dir.file("elsewhere"));
  fs::create_symlink(dir.file("elsewhere"), f.runDir(3));

  // The three planted runs are refused, so the run exits 1, while run 4, which has no link, runs
  // to Finished.
  test::CliResult r = cli(dir, {"experiment", "run", f.root, "--engine", kStandin});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_EQ(test::readFile(dir.file("victim.txt")), "keep me\n");
  EXPECT_EQ(test::readFile(dir.file("victim2.txt")), "keep me too\n");
  // None of the runner's files appear in elsewhere and its status stays Interrupted, so nothing
  // went through the folder link.
  for (const char* name : {".lock", "engine.out", "engine.err", "engine-standin.log", "attempt-1"})
    EXPECT_FALSE(fs::exists(dir.file(std::string("elsewhere/") + name))) << name;
  EXPECT_EQ(readRunStatus(dir.file("elsewhere/status.json"))->state, RunState::Interrupted);
  EXPECT_NE(r.out.find(f.runFile(1, "engine.out") + " is a symbolic link the runner did not make"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(f.runFile(2, "engine.err") + " has other names"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(f.runDir(3) + " is a symbolic link"), std::string::npos) << r.out;
  EXPECT_EQ(readRunStatus(f.runFile(4, runs_folder::kStatus))->state, RunState::Finished);
}

// A runs folder's own files damaged or edited by hand are named with what
// is wrong, never believed: no command passes, loops or runs out of memory.
TEST(ExperimentGuard, DamagedBookkeepingIsNamedNotBelieved) {
  test::TempDir dir;
  ExperimentFolder f = test::planDays(dir, "[100, 200, 300]", 2);
  // The original text is kept so that every case is edited from it and it can be written back at
  // the end.
  const std::string json = f.file("experiment.json"), original = test::readFile(json);
  // Replaces the first occurrence of from in a fresh copy of the original, so each case carries a
  // single change.
  auto edited = [&](const std::string& from, const std::string& to) {
    std::string t = original;
    return t.replace(t.find(from), from.size(), to);
  };
  struct Case {
    std::string text;
    std::string says;
  };
  // 0 and -5 are out of range. 1e12 is read as not whole. 1000000000000 is whole but out of range.
  // 4 disagrees with 3 points times 2 replicates = 6.
  const Case cases[] = {
      {edited("\"runs\": 6", "\"runs\": 0"), "runs is 0; it must lie between 1 and 1000000000"},
      {edited("\"runs\": 6", "\"runs\": -5"), "runs is -5; it must lie between 1 and 1000000000"},
      {edited("\"runs\": 6", "\"runs\": 1e12"), "runs is missing or not a whole number"},
      {edited("\"runs\": 6", "\"runs\": 1000000000000"), "runs is 1000000000000; it must lie between"},
      {edited("\"runs\": 6", "\"runs\": 4"), "runs is 4, but 3 point(s) x 2 replicate(s) make 6"},
      {edited("\"replicates\": 2", "\"replicates\": 1").replace(original.find("\"runs\": 6"), 9, "\"runs\": 3"),
       "runs is 3, but " + f.file("runs") + " holds 6 run folders"},
      {"[1, 2", "not readable"},
  };
  for (const Case& c : cases) {
    test::writeFile(json, c.text);
    // Every damage is checked through status, verify and run. Each must exit 2 with an error that
    // starts with the json path.
    for (const char* command : {"status", "verify", "run"}) {
      test::CliResult r = cli(dir, {"experiment", command, f.root});
      EXPECT_EQ(r.code, 2) << command << ": " << c.text;
      EXPECT_NE(r.err.find(json + ": "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
  }
  test::writeFile(json, original);
  // With run 4 moved away, 5 folders remain and the message names the missing one. It is moved
  // back for the check that follows.
  fs::rename(f.runDir(4), dir.file("away"));
  test::CliResult missing = cli(dir, {"experiment", "status", f.root});
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.err.find("holds 5 run folders (missing: " + f.runName(4) + ")"), std::string::npos) << missing.err;
  fs::rename(dir.file("away"), f.runDir(4));

  // A status file far larger than any status is not read.
  test::writeFile(f.runFile(1, "status.json"), "{\"state\": \"finished\", \"note\": \"" + std::string(2 << 20, 'x') + "\"}");
  test::CliResult st = cli(dir, {"experiment", "status", f.root});
  EXPECT_EQ(st.code, 1);
  EXPECT_NE(st.out.find("run " + f.runName(1) + " lost (unreadable status file " + f.runFile(1, "status.json") +
                        ": larger than 1024 KB)"),
            std::string::npos) << st.out.substr(0, 2000);
}

// Looks only at the top level of the temporary folder, for any name containing ".planning-".
bool anyPlanningFolder(const test::TempDir& dir) {
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().find(".planning-") != std::string::npos) return true;
  return false;
}

TEST(ExperimentGuard, AnInterruptedPlanLeavesNothingBehind) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    test::TempDir dir;
    fs::copy_file(std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.setup", dir.file("town.setup"));
    // 20000 replicates make planning long enough to catch its planning folder before it finishes.
    test::writeFile(dir.file("big.toml"), "setup = \"town.setup\"\nreplicates = 20000\n");
    ChildProcess plan = test::startCli(dir, {"experiment", "plan", dir.file("big.toml"), dir.file("out")});
    // Waiting for the planning folder makes sure the signal arrives while the plan is being
    // written.
    ASSERT_TRUE(test::waitFor([&] { return anyPlanningFolder(dir); }, 30)) << sig;
    ::kill(plan.pid(), sig);
    test::CliResult r = test::finish(dir, plan);
    // Each of INT, TERM and HUP is expected to end with 130, not 128 plus that signal's own
    // number.
    EXPECT_EQ(r.code, 130) << sig << r.out << r.err;
    EXPECT_NE(r.err.find("interrupted; nothing was planned"), std::string::npos) << r.err;
    EXPECT_FALSE(anyPlanningFolder(dir)) << sig;
    EXPECT_FALSE(fs::exists(dir.file("out"))) << sig;
  }
}

// What a plan killed outright left is removed by the next plan into the
// same folder, but only when its marker shows the planner gone from this
// machine, and without following the links inside it.
TEST(ExperimentGuard, APlanRemovesOnlyPlanningFoldersWhosePlannerIsGone) {
  test::TempDir dir;
  fs::copy_file(std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.setup", dir.file("town.setup"));
  test::writeFile(dir.file("e.toml"), "setup = \"town.setup\"\n");
  fs::create_directory(dir.file("keep"));
  test::writeFile(dir.file("keep/precious"), "mine\n");
  // The test process is alive, so only the start time, host or boot in a marker can show a planner
  // gone.
  ProcessIdentity me = selfIdentity();
  // Builds a planning folder shaped like a half-written runs folder, with a link out to keep. A
  // .planner marker is written unless the text is empty.
  auto leftover = [&](const std::string& name, const std::string& marker) {
    fs::create_directories(dir.file(name + "/runs/00001"));
    test::writeFile(dir.file(name + "/runs/00001/run.json"), "{}\n");
    fs::create_directory_symlink(dir.file("keep"), dir.file(name + "/runs/00001/link"));
    if (!marker.empty()) test::writeFile(dir.file(name + "/.planner"), marker);
  };
  auto marker = [](long long pid, const std::string& host, unsigned long long start, const std::string& boot) {
    return "pid " + std::to_string(pid) + " on " + host + "\nstart " + std::to_string(start) + " boot " + boot + "\n";
  };
  // .old names this live pid with another start time, so its planner is gone and it is removed.
  // .live matches exactly, .far names another host, and .bare has no marker.
  leftover(".old.planning-aaaaaa", marker(me.pid, hostName(), me.start + 1, me.boot));  // that pid, another process
  leftover(".live.planning-bbbbbb", marker(me.pid, hostName(), me.start, me.boot));
  leftover(".far.planning-cccccc", marker(me.pid, "another-host", me.start + 1, me.boot));
  leftover(".bare.planning-dddddd", "");

  // The plan succeeds and its note names the removed folder and the pid from its marker.
  test::CliResult r = cli(dir, {"experiment", "plan", dir.file("e.toml"), dir.file("out")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("note: removed " + dir.file(".old.planning-aaaaaa") + ", left by a plan (pid " +
                       std::to_string(me.pid) + ") that was stopped before it finished"),
            std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir.file(".old.planning-aaaaaa")));
  for (const char* stays : {".live.planning-bbbbbb", ".far.planning-cccccc", ".bare.planning-dddddd"})
    EXPECT_TRUE(fs::exists(dir.file(stays))) << stays;
  // precious is intact, so removing .old did not follow the link inside it.
  EXPECT_EQ(test::readFile(dir.file("keep/precious")), "mine\n");
}

}  // namespace
}  // namespace pellumar
