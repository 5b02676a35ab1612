#pragma once
// Running pellumar-cli experiment commands from the experiment tests.
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "experiment/process.h"
#include "experiment/run_folder.h"
#include "test_support.h"

namespace pellumar::test {

#ifdef PELLUMAR_STANDIN
inline const std::string kStandin = PELLUMAR_STANDIN;
#endif

struct CliResult {
  int code = -1;
  std::string out, err;
};

// Starts pellumar-cli with the arguments and extra environment; its output
// goes to files in dir.
inline ChildProcess startCli(const TempDir& dir, const std::vector<std::string>& args,
                             const std::vector<std::string>& env = {}, const std::string& tag = "cli") {
  SpawnRequest r;
  r.argv = {PELLUMAR_CLI};
  r.argv.insert(r.argv.end(), args.begin(), args.end());
  r.environment = env;
  r.stdoutPath = dir.file(tag + ".out");
  r.stderrPath = dir.file(tag + ".err");
  return ChildProcess::start(r);
}

inline CliResult finish(const TempDir& dir, ChildProcess& c, const std::string& tag = "cli") {
  std::optional<ExitInfo> e;
  while (!(e = c.exited())) {
    pollfd p{c.waitFd(), POLLIN, 0};
    ::poll(&p, 1, 50);
  }
  return {e->signal ? 128 + e->signal : e->exitCode, readFile(dir.file(tag + ".out")), readFile(dir.file(tag + ".err"))};
}

inline CliResult cli(const TempDir& dir, const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  ChildProcess c = startCli(dir, args, env);
  return finish(dir, c);
}

// Waits up to `seconds` for the condition. It is asked again soon at first,
// then less often: some conditions start a program that asks the scheduler,
// and asking fifty times a second took the CPU the runs under test needed.
template <class F>
bool waitFor(F condition, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  auto pause = std::chrono::milliseconds(10);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 3 / 2, std::chrono::milliseconds(250));
  }
  return condition();
}

inline long long countState(const ExperimentFolder& f, RunState state) {
  long long n = 0;
  for (long long r = 1; r <= f.runs; ++r) {
    auto s = readRunStatus(f.runFile(r, runs_folder::kStatus));
    n += (s ? s->state : RunState::Planned) == state;
  }
  return n;
}

// True when no living process has the pid (a zombie nobody reaps is dead).
inline bool processGone(long long pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return true;
  char state = stat[close + 2];
  return state == 'Z' || state == 'X';
}

inline int lines(const std::string& path) {
  std::string text = readFile(path);
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// A runs folder of `values` points times `replicates` runs varying NUMBER_OF_DAYS.
inline ExperimentFolder planDays(const TempDir& dir, const std::string& values = "[100, 200, 300]", int replicates = 2,
                                 const std::string& name = "out") {
  std::filesystem::copy_file(std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.setup", dir.file(name + ".setup"));
  writeFile(dir.file(name + ".toml"), "setup = \"" + name + ".setup\"\nreplicates = " + std::to_string(replicates) +
                                          "\n[vary]\nNUMBER_OF_DAYS = " + values + "\n");
  CliResult r = cli(dir, {"experiment", "plan", dir.file(name + ".toml"), dir.file(name)});
  if (r.code != 0) throw std::runtime_error("plan failed: " + r.err);
  return openExperimentFolder(dir.file(name));
}

}  // namespace pellumar::test
