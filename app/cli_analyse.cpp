// pellumar-cli experiment analyse
#include <charconv>
#include <cmath>
#include <iostream>

#include "app/cli_commands.h"
#include "experiment/sensitivity_runs.h"
#include "io/atomic_file.h"

namespace pellumar::cli {
namespace {

// Options of one analyse call, written by CLI11 while parsing; bootstrap 1000 and seed 1 are the
// defaults that --help shows, and the bootstrap count is held to 0 to 1,000,000 by its option
// check.
struct AnalyseRequest {
  std::string runs, metric, metrics;
  bool json = false;
  std::size_t bootstrap = 1000;
  std::uint64_t seed = 1;
};

// Four significant digits, "." whatever the locale; "-" for no value.
std::string shortNumber(double v) {
  // NaN and infinite values print as "-", so an index that could not be computed leaves a visible
  // gap in its column instead of "nan" or "inf".
  if (!std::isfinite(v)) return "-";
  char buf[32];
  // General format with precision 4 works like %.4g: 1234567 gives "1.235e+06" and 0.5 gives
  // "0.5". Such text fits easily in 32 bytes.
  auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 4).ptr;
  return std::string(buf, end);
}

std::string padded(std::string text, std::size_t width) {
  // Only pads and never cuts, so a text longer than width comes back whole and pushes the columns
  // after it to the right.
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

void printTable(const SensitivityAnalysis& a) {
  // The key column is at least 4 wide, otherwise two wider than the longest key: keys of 3 and 10
  // characters give a width of 12.
  std::size_t width = 4;
  for (const auto& k : a.keys) width = std::max(width, k.key.size() + 2);
  // Every design that is not Morris is printed with the Sobol columns and read from a.sobol.
  const bool morris = a.method == SampleMethod::Morris;
  const char* const names[] = {"mu", "mu_star", "sigma", "mu_star_conf", "S1", "S1_conf", "ST", "ST_conf"};
  std::cout << padded("key", width);
  // names holds the Morris headers at 0 to 3 and the Sobol headers at 4 to 7, so the header row
  // picks one half by offset.
  for (int c = 0; c < 4; ++c) std::cout << padded(names[morris ? c : 4 + c], 14);
  std::cout << '\n';
  // Row i shows keys[i] and reads index i of each figure array, so every array of the chosen
  // method must have at least keys.size() entries.
  for (std::size_t i = 0; i < a.keys.size(); ++i) {
    std::cout << padded(a.keys[i].key, width);
    if (morris) {
      const auto& m = a.morris;
      for (double v : {m.mu[i], m.muStar[i], m.sigma[i], m.muStarConf[i]}) std::cout << padded(shortNumber(v), 14);
    } else {
      const auto& s = a.sobol;
      for (double v : {s.s1[i], s.s1Conf[i], s.st[i], s.stConf[i]}) std::cout << padded(shortNumber(v), 14);
    }
    std::cout << '\n';
  }
  // Second-order pairs are printed only when there are any. p.first and p.second are positions in
  // keys, and the pair column is two key widths plus the 3 characters of " x ".
  if (!a.sobol.s2.empty()) {
    std::cout << '\n' << padded("pair", 2 * width + 3) << padded("S2", 14) << "S2_conf\n";
    for (const auto& p : a.sobol.s2)
      std::cout << padded(a.keys[p.first].key + " x " + a.keys[p.second].key, 2 * width + 3) << padded(shortNumber(p.s2), 14)
                << shortNumber(p.s2Conf) << '\n';
  }
}

// Opens the runs folder, computes the indices, writes the files, then reports. Returns kUnusable
// when any of the first three steps throws, kWarnings when nothing could be analysed or too many
// units were dropped, and kOk otherwise.
int analyse(const AnalyseRequest& req) {
  SensitivityAnalysis a;
  std::vector<std::string> written;
  try {
    ExperimentFolder folder = openExperimentFolder(req.runs);
    a = analyseRuns(folder, {req.metric, req.metrics, {req.bootstrap, req.seed}});
    // An empty analysis writes no files, so written stays empty and no "wrote" lines follow.
    if (!a.empty()) written = writeAnalysisFiles(folder, a);
  } catch (const std::exception& e) {
    error(e.what());
    return kUnusable;
  }
  const std::string unit = a.unitName();
  if (a.empty()) {
    if (req.json) std::cout << analysisJson(a);  // every figure null: scripts still read one document
    // The unit is named by design: trajectories for Morris, base rows for Sobol.
    error(req.runs + ": no " + (a.method == SampleMethod::Morris ? std::string("trajectory") : std::string("base row")) +
          " has " + a.metric + " for every run (first: " + printable(a.firstDropped) + "); nothing to analyse");
    return kWarnings;
  }
  if (req.json) {
    std::cout << analysisJson(a);
  } else {
    // Units left are units minus dropped: 40 units with 3 dropped prints "37 of 40".
    std::cout << sampleMethodName(a.method) << " design, metric " << a.metric << ": " << a.keys.size() << " key(s), "
              << a.units - a.dropped << " of " << a.units << " " << unit << ", " << a.runsUsed << " run(s) used\n";
    if (a.noiseShare)
      std::cout << "noise share " << shortNumber(*a.noiseShare)
                << " (the mean variance between a point's replicates over the variance of all runs)\n";
    if (a.zeroSteps)
      std::cout << a.zeroSteps << " step(s) that rounding to whole numbers made zero, left out\n";
    printTable(a);
  }
  // Said on stderr so that --json output stays one document.
  if (a.dropped)
    std::cerr << "pellumar-cli: " << a.dropped << " of " << a.units << " " << unit << " dropped for a run without " << a.metric
              << " (first: " << printable(a.firstDropped) << ")\n";
  if (!req.json)
    for (const auto& path : written) std::cout << "wrote " << printable(path) << '\n';
  // This check comes after the table, the stderr note and the file list, so the figures are still
  // shown and written before the run ends with a warning.
  if (a.tooManyDropped()) {
    error("more than a tenth of the " + unit + " were dropped; the indices rest on too few");
    return kWarnings;
  }
  return kOk;
}

}  // namespace

// Adds "analyse" under the experiment command. CLI11 writes the options into req during parsing,
// and the callback runs analyse on them afterwards.
void registerAnalyseCommand(CLI::App& experiment, int* exitCode) {
  auto* cmd = experiment.add_subcommand(
      "analyse", "Sensitivity indices of METRIC over a Morris or Sobol design: per key mu, mu_star, sigma and "
                 "mu_star_conf (Morris) or S1, S1_conf, ST, ST_conf (Sobol; S2 for each pair with second_order), "
                 "written to RUNS/analysis/METRIC.csv. A point's replicates are averaged; a trajectory or base row "
                 "with a run lacking the metric is dropped. Exit 0, 1 when more than a tenth were dropped, 2 on bad "
                 "input or when RUNS is not a Morris or Sobol design.");
  // Static, so the storage bound to the options outlives this function and is still there when the
  // callback reads it after parsing.
  static AnalyseRequest req;
  cmd->add_option("RUNS", req.runs, "Runs folder")->required();
  cmd->add_option("--metric", req.metric, "The metric to analyse")->required();
  cmd->add_flag("--json", req.json, "Print the figures as JSON");
  cmd->add_option("--bootstrap", req.bootstrap, "Resamples for the 95 % intervals (0: none)")
      ->check(CLI::Range(std::size_t{0}, std::size_t{1000000}))
      ->capture_default_str();
  cmd->add_option("--seed", req.seed, "Seed of the resampling")->capture_default_str();
  cmd->add_option("--metrics", req.metrics, "A file of [[output]] and [metric.NAME] tables added to the experiment's own");
  // The exit code goes through the caller's pointer, which must outlive the parse that runs this
  // callback.
  cmd->callback([=] { *exitCode = analyse(req); });
}

}  // namespace pellumar::cli
