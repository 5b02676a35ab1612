// Results at scale, through pellumar-cli as a user runs it, on 10,000 runs
// of the stand-in engine (730 days: 730 rows x 6 columns each) with 5
// metrics:
//  - collect from the runs' metrics.json: goal under 2 s;
//  - collect --series (44 M values into SQLite): goal at least 1 M values a
//    second and a peak memory under 200 MB;
//  - the metrics taken at the end of a run: goal under 5 % of a stand-in run
//    (processor time; wall time beside it).
// Usage: bench_results [collect] [series] [overhead]  (default: all; in a
// folder under /tmp, or PELLUMAR_BENCH_DIR)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "experiment/collect.h"
#include "experiment/measures_file.h"
#include "experiment/run_outputs.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace pellumar;

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct Timed {
  double seconds = 0;
  double cpu = 0;     // user and system time of the command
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
  t.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  t.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (t.code > 1) {
    std::ifstream in(log);
    std::fprintf(stderr, "%s failed (%d): %s\n", args.back().c_str(), t.code,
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

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A run of the stand-in in its folder, against taking and writing its
// metrics there, in wall and processor time (the second is steadier on a
// machine others use).
bool benchOverhead(const fs::path& dir) {
  std::string runs = planToy(dir, "overhead", 1, 1, true);
  ExperimentFolder folder = openExperimentFolder(runs);
  const std::string runDir = folder.runDir(1);
  std::vector<double> runWall, runCpu;
  const std::string cwd = fs::current_path().string();
  fs::current_path(runDir);
  for (int i = 0; i < 40; ++i) {
    Timed t = timed({PELLUMAR_STANDIN}, (dir / "standin.log").string());
    runWall.push_back(t.seconds);
    runCpu.push_back(t.cpu);
  }
  fs::current_path(cwd);
  Measures measures = folderMeasures(folder);
  const std::string sha = measuresSha256(measures);
  std::vector<double> takeWall, takeCpu;
  for (int i = 0; i < 200; ++i) {
    double w = now(), c = cpuSeconds();
    recordRunMetrics(runDir, measures, sha);
    takeCpu.push_back(cpuSeconds() - c);
    takeWall.push_back(now() - w);
  }
  const double wallShare = median(takeWall) / median(runWall) * 100, cpuShare = median(takeCpu) / median(runCpu) * 100;
  std::printf("a run of the stand-in (730 days): median %.2f ms, processor %.2f ms\n", median(runWall) * 1e3,
              median(runCpu) * 1e3);
  std::printf("taking and writing its 5 metrics: median %.3f ms = %.1f %%, processor %.3f ms = %.1f %%  %s (< 5 %%)\n",
              median(takeWall) * 1e3, wallShare, median(takeCpu) * 1e3, cpuShare, cpuShare < 5 ? "ok" : "SLOW");
  return cpuShare < 5;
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
