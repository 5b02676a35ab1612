// Results at scale, through pellumar-cli as a user runs it, on 10,000 runs
// of the stand-in engine (730 days: 730 rows x 6 columns each) with 5
// metrics:
//  - collect from the runs' metrics.json: goal under 2 s;
//  - collect --series (44 M values into SQLite): goal at least 1 M values a
//    second and a peak memory under 200 MB;
//  - the metrics taken at the end of a run: goal under 5 % of a stand-in run.
// Usage: bench_results [collect] [series] [overhead]  (default: all; in a
// folder under /tmp, or PELLUMAR_BENCH_DIR)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "experiment/collect.h"
#include "experiment/run_outputs.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace pellumar;

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct Timed {
  double seconds = 0;
  double peakMB = 0;  // the command's largest resident memory
  int code = -1;
};

// Runs a command with its output into log, and measures it.
Timed timed(const std::vector<std::string>& args, const std::string& log) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  Timed t;
  double start = now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::perror("posix_spawn");
    std::exit(2);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  t.seconds = now() - start;
  t.peakMB = static_cast<double>(usage.ru_maxrss) / 1024;
  t.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (t.code > 1) {
    std::ifstream in(log);
    std::fprintf(stderr, "%s failed (%d): %s\n", args[1].c_str(), t.code,
                 std::string(std::istreambuf_iterator<char>(in), {}).c_str());
    std::exit(2);
  }
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

const char* const kMeasures = R"(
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
window = [365, 730]

[metric.larvae_at]
output = "daily"
column = "larvae"
reduce = "at"
at = 180

[metric.pupae_peak]
output = "daily"
column = "pupae"
reduce = "day-of-max"

[metric.males_area]
output = "daily"
column = "males"
reduce = "integral"
)";

// A planned folder of points x replicates of the toy, with or without the metrics.
std::string planToy(const fs::path& dir, const std::string& name, int points, int replicates, bool metrics) {
  std::string values;
  for (int i = 0; i < points; ++i) values += (i ? ", " : "") + std::to_string(0.9 + 0.0009 * i);
  std::ofstream(dir / (name + ".toml")) << "setup = \"town.setup\"\nreplicates = " << replicates
                                        << "\n[set]\nNUMBER_OF_DAYS = 730\n[vary]\nNOMINAL_DAILY_SURVIVAL_EGGS = [" << values
                                        << "]\n"
                                        << (metrics ? kMeasures : "");
  std::string runs = (dir / name).string();
  fs::remove_all(runs);
  timed({PELLUMAR_CLI, "experiment", "plan", (dir / (name + ".toml")).string(), runs}, (dir / "plan.log").string());
  return runs;
}

bool benchCollect(const std::string& runs, const fs::path& dir) {
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) times.push_back(timed({PELLUMAR_CLI, "experiment", "collect", runs}, (dir / "collect.log").string()).seconds);
  double m = median(times);
  std::printf("collect of 10,000 runs x 5 metrics from metrics.json: median %.3f s (min %.3f, max %.3f)  %s (< 2 s)\n", m,
              *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()),
              m < 2 ? "ok" : "SLOW");
  return m < 2;
}

bool benchSeries(const std::string& runs, const fs::path& dir) {
  Timed t = timed({PELLUMAR_CLI, "experiment", "collect", runs, "--series"}, (dir / "series.log").string());
  std::ifstream in(dir / "series.log");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  auto at = text.find(" series value(s)");
  long long values = 0;
  if (at != std::string::npos) values = std::atoll(text.c_str() + text.rfind('(', at) + 1);
  double rate = values / t.seconds;
  double dbMB = static_cast<double>(fs::file_size(runs + "/results.sqlite")) / 1e6;
  std::printf("collect --series: %lld values in %.1f s = %.2f M values/s  %s (>= 1 M/s); peak memory %.0f MB  %s (< 200 MB); "
              "results.sqlite %.0f MB\n",
              values, t.seconds, rate / 1e6, rate >= 1e6 ? "ok" : "SLOW", t.peakMB, t.peakMB < 200 ? "ok" : "TOO MUCH", dbMB);
  return rate >= 1e6 && t.peakMB < 200;
}

// The same runs with and without metrics, run by the runner, alternately.
bool benchOverhead(const fs::path& dir) {
  constexpr int kRuns = 200;
  std::string with = planToy(dir, "with", 20, kRuns / 20, true);
  std::string without = planToy(dir, "without", 20, kRuns / 20, false);
  std::vector<double> withTimes, withoutTimes;
  for (int round = 0; round < 3; ++round) {
    for (const auto& [runs, times] : {std::pair(&with, &withTimes), std::pair(&without, &withoutTimes)}) {
      if (round > 0) {
        std::string list;
        for (int n = 1; n <= kRuns; ++n) list += (n > 1 ? "," : "") + std::to_string(n);
        times->push_back(timed({PELLUMAR_CLI, "experiment", "run", *runs, "--jobs", "1", "--rerun", list},
                               (dir / "run.log").string()).seconds / kRuns);
      } else {
        times->push_back(timed({PELLUMAR_CLI, "experiment", "run", *runs, "--jobs", "1", "--engine", PELLUMAR_STANDIN},
                               (dir / "run.log").string()).seconds / kRuns);
      }
    }
  }
  // In the process: what taking and writing the metrics of one run costs.
  Measures measures = folderMeasures(openExperimentFolder(with));
  std::string runDir = openExperimentFolder(with).runDir(1);
  std::vector<double> take;
  for (int i = 0; i < 200; ++i) {
    double t = now();
    recordRunMetrics(runDir, measures, "bench");
    take.push_back(now() - t);
  }
  double a = median(withTimes), b = median(withoutTimes), m = median(take);
  double added = m / b * 100;
  std::printf("a run of the stand-in (730 days) through the runner: %.2f ms with metrics, %.2f ms without (%+.1f %%)\n",
              a * 1e3, b * 1e3, (a - b) / b * 100);
  std::printf("taking and writing 5 metrics of one run: median %.3f ms = %.1f %% of a run  %s (< 5 %%)\n", m * 1e3, added,
              added < 5 ? "ok" : "SLOW");
  return added < 5;
}

}  // namespace

int main(int argc, char** argv) {
  std::set<std::string> parts(argv + 1, argv + argc);
  auto want = [&](const char* p) { return parts.empty() || parts.count(p); };
  const char* base = std::getenv("PELLUMAR_BENCH_DIR");
  fs::path dir = fs::path(base ? base : fs::temp_directory_path().string()) / "pellumar-bench-results";
  fs::create_directories(dir);
  fs::copy_file(std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.setup", dir / "town.setup",
                fs::copy_options::overwrite_existing);
  bool ok = true;
  if (want("collect") || want("series")) {
    std::string runs = (dir / "big").string();
    if (!fs::exists(runs + "/runs/10000/metrics.json")) {
      std::printf("planning and running 10,000 runs of the stand-in (once; kept in %s)...\n", dir.c_str());
      std::fflush(stdout);
      planToy(dir, "big", 100, 100, true);
      double t = now();
      timed({PELLUMAR_CLI, "experiment", "run", runs, "--jobs", "2", "--engine", PELLUMAR_STANDIN}, (dir / "run.log").string());
      std::printf("  ran in %.0f s\n", now() - t);
    }
    if (want("collect")) ok &= benchCollect(runs, dir);
    if (want("series")) ok &= benchSeries(runs, dir);
  }
  if (want("overhead")) ok &= benchOverhead(dir);
  return ok ? 0 : 1;
}
