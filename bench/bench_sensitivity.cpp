// Sensitivity analysis at scale: a Sobol design of k = 20 keys and base
// N = 4096 (90,112 points) with 1,000 bootstrap draws.
//  - indices: the estimators in memory on the design's own points: goal under 5 s;
//  - analyse: `pellumar-cli experiment analyse` of a runs folder of 90,112
//    finished runs (status.json and metrics.json written here, not by an
//    engine), reading included: goal under 5 s.
// Usage: bench_sensitivity [indices] [analyse]  (default: both; the folder
// under /tmp, or PELLUMAR_BENCH_DIR, is kept for the next time)
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "experiment/collect.h"
#include "experiment/experiment_status.h"
#include "experiment/measures_file.h"
#include "experiment/plan.h"
#include "experiment/run_outputs.h"
#include "experiment/sensitivity_runs.h"
#include "sensitivity/design.h"
#include "sensitivity/indices.h"

namespace fs = std::filesystem;
using namespace pellumar;

namespace {

// Sizes of the Sobol benchmark; the design has kBase * (kKeys + 2) = 4096 * 22 = 90,112 points,
// which is the run count the folder is checked against below.
constexpr std::size_t kKeys = 20, kBase = 4096, kDraws = 1000;

// Seconds on the steady clock, as a double; only differences between two readings are used.
double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Takes a copy and sorts it; for an even count it returns the upper of the two middle values
// instead of averaging them, e.g. index 2 of 5 times, index 1 of 3.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A function of the shares with main effects of every size and one interaction.
double model(const double* x) {
  // Key i has weight i + 1, so key 20 weighs 20 and key 1 weighs 1, and keys 0 and 1 also share a
  // product term of weight 5. Reads kKeys values from x.
  double f = 5 * x[0] * x[1];
  for (std::size_t i = 0; i < kKeys; ++i) f += static_cast<double>(i + 1) * x[i];
  return f;
}

// Evaluates the model on every design point, fills the A, B and AB output arrays by base row, then
// times the first-order estimators 5 times. Only the median of those five decides pass or fail.
bool benchIndices() {
  const sensitivity::SobolDesign d = sensitivity::sobolDesign(kKeys, kBase, false);
  sensitivity::SobolOutputs f;
  f.a.resize(kBase);
  f.b.resize(kBase);
  f.ab.assign(kKeys, std::vector<double>(kBase));
  for (std::size_t p = 0; p < d.points.size(); ++p) {
    const auto& pt = d.points[p];
    const double v = model(d.row(p).data());
    // A and B rows go to a and b by base row; every other role is stored under its key in ab.
    if (pt.role == sensitivity::SobolRole::A) f.a[pt.baseRow] = v;
    else if (pt.role == sensitivity::SobolRole::B) f.b[pt.baseRow] = v;
    else f.ab[pt.key][pt.baseRow] = v;
  }
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    const double t = now();
    // The result is discarded; only the elapsed time is kept.
    sensitivity::sobolIndices(f, {kDraws, 1});
    times.push_back(now() - t);
  }
  const double m = median(times);
  std::printf("Sobol indices, k = %zu, N = %zu, B = %zu, in memory: median %.3f s  %s (< 5 s)\n", kKeys, kBase, kDraws, m,
              m < 5 ? "ok" : "SLOW");
  // With second order: k (k - 1) / 2 pairs more per draw.
  const sensitivity::SobolDesign d2 = sensitivity::sobolDesign(kKeys, kBase, true);
  // a, b and ab are reused from the first design, so only the BA rows of the second-order design
  // are evaluated. With 20 keys that adds 20 * 19 / 2 = 190 pairs.
  f.ba.assign(kKeys, std::vector<double>(kBase));
  for (std::size_t p = 0; p < d2.points.size(); ++p)
    if (d2.points[p].role == sensitivity::SobolRole::BA) f.ba[d2.points[p].key][d2.points[p].baseRow] = model(d2.row(p).data());
  const double t = now();
  sensitivity::sobolIndices(f, {kDraws, 1});
  std::printf("  the same with second order (190 pairs): %.3f s\n", now() - t);
  return m < 5;
}

// One name per key, in the order the plan's values are read back in makeFolder.
const char* const kKeyNames[kKeys] = {
    "ADULTICIDE_EFFICACY", "ADULTICIDE_EFFICACY_DECREASE", "ADULTICIDE_COMPLIANCE",
    "PHYSIOLOGICAL_DEVELOPMENT_THRESHOLD_EMBRYONATION", "PHYSIOLOGICAL_DEVELOPMENT_THRESHOLD_EMERGENCE",
    "NOMINAL_DAILY_SURVIVAL_EGGS", "NOMINAL_DAILY_SURVIVAL_FEMALE_LARVAE", "NOMINAL_DAILY_SURVIVAL_MALE_LARVAE",
    "NOMINAL_DAILY_SURVIVAL_FEMALE_PUPAE", "NOMINAL_DAILY_SURVIVAL_MALE_PUPAE",
    "PELLUMAR_NOMINAL_DAILY_SURVIVAL_FEMALE_ADULTS", "PELLUMAR_NOMINAL_DAILY_SURVIVAL_MALE_ADULTS",
    "EGG_DAILY_SURVIVAL_LOW_TEMPERATURE", "EGG_DAILY_SURVIVAL_HIGH_TEMPERATURE",
    "FEMALE_LARVAE_DAILY_SURVIVAL_LOW_TEMPERATURE", "FEMALE_LARVAE_DAILY_SURVIVAL_HIGH_TEMPERATURE",
    "MALE_LARVAE_DAILY_SURVIVAL_LOW_TEMPERATURE", "MALE_LARVAE_DAILY_SURVIVAL_HIGH_TEMPERATURE",
    "FEMALE_PUPAE_DAILY_SURVIVAL_LOW_TEMPERATURE", "FEMALE_PUPAE_DAILY_SURVIVAL_HIGH_TEMPERATURE"};

// The runs folder, planned and "run": every run finished with its metric.
std::string makeFolder(const fs::path& dir) {
  const std::string runs = (dir / "sobol").string();
  // The last run's metrics file marks a finished build, so the folder is reused. A build cut short
  // lacks it and is wiped and made again.
  if (fs::exists(runs + "/runs/90112/metrics.json")) return runs;
  std::printf("planning 90,112 runs and writing their status and metric (once; kept in %s)...\n", dir.c_str());
  std::fflush(stdout);
  fs::remove_all(runs);
  std::string ranges;
  // Every key spans [0.01, 0.99].
  for (const char* k : kKeyNames) ranges += std::string(k) + " = [0.01, 0.99]\n";
  std::ofstream(dir / "sobol.toml") << "setup = \"town.setup\"\n[sample]\nmethod = \"sobol\"\nbase = " << kBase
                                    << "\n[sample.ranges]\n" << ranges
                                    << "[[output]]\nname = \"out\"\nfile = \"value.csv\"\n"
                                       "[metric.f]\noutput = \"out\"\ncolumn = \"value\"\nreduce = \"last\"\n";
  const double t = now();
  const Plan plan = makePlan((dir / "sobol.toml").string());
  writePlan(plan, runs);
  const ExperimentFolder folder = openExperimentFolder(runs);
  const Measures measures = folderMeasures(folder);
  const std::string sha = measuresSha256(measures);
  RunStatus finished;
  finished.state = RunState::Finished;
  finished.exitCode = 0;
  finished.seconds = 1;
  finished.attempt = 1;
  for (long long n = 1; n <= folder.runs; ++n) {
    // Looks up the plan point behind run n, so each run's metric matches the design value at that
    // point.
    const PlanPoint& p = plan.points[static_cast<std::size_t>(plan.run(n).point)];
    double x[kKeys];
    // Maps each value back to a share in [0, 1], e.g. 0.01 to 0 and 0.99 to 1. std::get throws if
    // a value is not a ParamReal.
    for (std::size_t i = 0; i < kKeys; ++i) x[i] = (std::get<ParamReal>(p.values[i]) - 0.01) / 0.98;
    // The measures' SHA-256 is written with the metric, tying the file to these measures.
    writeMetricsFile(folder.runDir(n), sha, measures, {MetricValue::of(model(x))});
    writeRunStatus(folder.runFile(n, runs_folder::kStatus), finished);
  }
  std::printf("  made in %.0f s\n", now() - t);
  return runs;
}

bool benchAnalyse(const fs::path& dir) {
  const std::string runs = makeFolder(dir);
  // Where the time goes, in this process: the statuses, then with the metrics.
  const ExperimentFolder folder = openExperimentFolder(runs);
  // The statuses are timed alone first, then with the metrics, so the in-process figures show
  // where the analysis spends its time.
  double t = now();
  readExperimentStatus(folder, false);
  const double statuses = now() - t;
  t = now();
  GatherOptions gather;
  gather.askScheduler = false;
  gatherResults(folder, folderMeasures(folder), gather);
  const double gathered = now() - t;
  t = now();
  analyseRuns(folder, {"f", "", {kDraws, 1}});
  std::printf("in process: %.2f s to read the 90,112 statuses, %.2f s with the metrics, %.2f s for the whole analysis\n",
              statuses, gathered, now() - t);
  // Paths are wrapped in single quotes for the shell; both output streams go to analyse.log.
  const std::string command = std::string("'") + PELLUMAR_CLI + "' experiment analyse '" + runs +
                              "' --metric f --bootstrap 1000 > '" + (dir / "analyse.log").string() + "' 2>&1";
  std::vector<double> times;
  for (int i = 0; i < 3; ++i) {
    const double t = now();
    const int status = std::system(command.c_str());
    times.push_back(now() - t);
    // A run that does not exit normally with status 0 stops the benchmark with false, so no timing
    // is reported.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "experiment analyse failed; see %s\n", (dir / "analyse.log").c_str());
      return false;
    }
  }
  // With three runs the median is the middle time.
  const double m = median(times);
  std::printf("experiment analyse of 90,112 runs, B = 1000: median %.2f s (min %.2f, max %.2f)  %s (< 5 s)\n", m,
              *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()),
              m < 5 ? "ok" : "SLOW");
  return m < 5;
}

}  // namespace

int main(int argc, char** argv) {
  // With no arguments every part is run; unknown words are ignored.
  std::set<std::string> parts(argv + 1, argv + argc);
  auto want = [&](const char* p) { return parts.empty() || parts.count(p); };
  const char* base = std::getenv("PELLUMAR_BENCH_DIR");
  const fs::path dir = fs::path(base ? base : fs::temp_directory_path().string()) / "pellumar-bench-sensitivity";
  fs::create_directories(dir);
  // overwrite_existing keeps copy_file from failing when the kept folder already holds the setup.
  fs::copy_file(std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.setup", dir / "town.setup",
                fs::copy_options::overwrite_existing);
  bool ok = true;
  if (want("indices")) ok &= benchIndices();
  if (want("analyse")) ok &= benchAnalyse(dir);
  // Exit status 1 if any part that ran missed its goal.
  return ok ? 0 : 1;
}
