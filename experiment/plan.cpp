/*
 * Turns an Experiment into a Plan of points and runs, writes that plan as a runs folder, and later
 * adds replicates to such a folder. makePlan loads the base configuration, checks setups, bounds
 * the run count and the memory needed, builds the points, then gathers warnings, notes and weather
 * files. writePlan builds the folder under a hidden planning name that holds a marker naming its
 * planner, flushes it and renames it into place; a later plan removes a planning folder whose
 * planner died on this machine. extendExperiment checks each point's inputs against their recorded
 * hashes before it adds any run, and writes the new count last.
 */
#include "experiment/plan.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "config/config_file.h"
#include "config/config_loader.h"
#include "config/config_writer.h"
#include "config/load_findings.h"
#include "experiment/csv.h"
#include "experiment/folder_lock.h"
#include "experiment/json_text.h"
#include "experiment/process.h"
#include "experiment/run_folder.h"
#include "experiment/sha256.h"
#include "house/house_setup_file.h"
#include "io/atomic_file.h"
#include "io/number_text.h"
#include "io/printable.h"
#include "params/key_rules.h"
#include "sensitivity/design.h"

namespace pellumar {

namespace fs = std::filesystem;
using json = Json;

// Maps a 1-based run number to a 0-based point and replicate. Interleaved runs every point for
// replicate 0, then for replicate 1: with 3 points, run 5 gives m = 4, so point 1, replicate 1.
// Grouped keeps a point's replicates together: with 2 replicates, run 5 gives point 2, replicate
// 0.
Plan::RunRef Plan::run(long long number) const {
  long long p = static_cast<long long>(points.size());
  long long m = number - 1;
  if (experiment.order == RunOrder::Interleaved) return {m % p, static_cast<int>(m / p)};
  return {m / experiment.replicates, static_cast<int>(m % experiment.replicates)};
}

// The inverse of run(). Interleaved with 3 points, point 1 replicate 1 is 1*3 + 1 + 1 = 5; grouped
// with 2 replicates, it is 1*2 + 1 + 1 = 4.
long long Plan::runNumber(long long point, int replicate) const {
  if (experiment.order == RunOrder::Interleaved) return replicate * static_cast<long long>(points.size()) + point + 1;
  return point * experiment.replicates + replicate + 1;
}

// Settings apply in order, so later ones win: the base configuration, the [set] keys, the point's
// scenario, then the point's own column values. DONT_POPUP is forced last when dontPopupSet is on.
ParameterStore Plan::storeFor(const PlanPoint& point) const {
  ParameterStore s = base;
  for (const Setting& set : experiment.set) setStoreValue(s, *set.key, set.value);
  if (point.scenario >= 0)
    for (const Setting& set : experiment.scenarios[static_cast<std::size_t>(point.scenario)].settings)
      setStoreValue(s, *set.key, set.value);
  for (std::size_t i = 0; i < columns.size(); ++i) setStoreValue(s, *columns[i], point.values[i]);
  if (dontPopupSet) s.DONT_POPUP = 1;
  // What the editor would write for the engine: derived keys follow the
  // point's values.
  applyEditorRules(s);
  return s;
}

namespace {

// Every planning error names the experiment file and the place the reader recorded.
[[noreturn]] void fail(const Experiment& experiment, SourcePlace at, const std::string& message) {
  throw ExperimentError(experiment.file, at.line, at.column, message);
}

// Values of the sampled keys, one row per sample, reproducible from the seed
// on every platform (the standard engines are, the distributions are not).
std::vector<std::vector<KeyValue>> drawSample(const Sample& sample) {
  // Only the engine's raw output is used. unit() turns its top 53 bits into a double in [0, 1).
  // below(n) draws in [0, n) by rejecting values at or above the largest multiple of n, so no
  // remainder is favoured.
  std::mt19937_64 rng(sample.seed);
  auto unit = [&] { return static_cast<double>(rng() >> 11) * 0x1.0p-53; };
  auto below = [&](std::uint64_t n) {
    std::uint64_t limit = UINT64_MAX - UINT64_MAX % n;
    std::uint64_t x;
    do x = rng(); while (x >= limit);
    return x % n;
  };
  // u[k][i] is the unit value of key k in sample i; it is mapped onto the key's range at the end.
  std::size_t n = static_cast<std::size_t>(sample.count), d = sample.ranges.size();
  std::vector<std::vector<double>> u(d, std::vector<double>(n));
  if (sample.method == SampleMethod::LatinHypercube) {
    // One value in each of n equal strata of every range, strata shuffled
    // independently per key.
    for (std::size_t k = 0; k < d; ++k) {
      std::vector<std::size_t> stratum(n);
      for (std::size_t i = 0; i < n; ++i) stratum[i] = i;
      // A Fisher-Yates shuffle of the stratum indices. With n = 4, stratum 2 and a unit of 0.5,
      // the value is (2 + 0.5) / 4 = 0.625.
      for (std::size_t i = n; i > 1; --i) std::swap(stratum[i - 1], stratum[below(i)]);
      for (std::size_t i = 0; i < n; ++i) u[k][i] = (static_cast<double>(stratum[i]) + unit()) / static_cast<double>(n);
    }
  } else {
    // Plain random sampling draws sample by sample, key by key. This order of draws fixes which
    // values a seed gives, so changing the loop order changes every sample.
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t k = 0; k < d; ++k) u[k][i] = unit();
  }
  std::vector<std::vector<KeyValue>> rows(n, std::vector<KeyValue>(d));
  // sampledValue turns each unit value into a value in its key's range.
  for (std::size_t k = 0; k < d; ++k)
    for (std::size_t i = 0; i < n; ++i) rows[i][k] = sampledValue(sample.ranges[k], u[k][i]);
  return rows;
}

// The points of a Morris or Sobol design with their place in it.
std::vector<PlanPoint> designPoints(const Sample& sample, std::vector<std::string>& designColumns) {
  // Each design row is a vector of unit values over the k ranges. add maps the row through
  // sampledValue and attaches the design columns that runs.csv shows.
  const std::size_t k = sample.ranges.size();
  std::vector<PlanPoint> points;
  auto add = [&](std::span<const double> unit, std::vector<std::string> design) {
    PlanPoint p;
    p.values.reserve(k);
    for (std::size_t i = 0; i < k; ++i) p.values.push_back(sampledValue(sample.ranges[i], unit[i]));
    p.design = std::move(design);
    points.push_back(std::move(p));
  };
  if (sample.method == SampleMethod::Morris) {
    // Morris points carry a 1-based trajectory number and the design's step.
    designColumns = {"trajectory", "step"};
    const sensitivity::MorrisDesign d = sensitivity::morrisDesign(k, static_cast<std::size_t>(sample.trajectories), sample.levels, sample.seed);
    points.reserve(d.points.size());
    for (std::size_t p = 0; p < d.points.size(); ++p)
      add(d.row(p), {std::to_string(d.points[p].trajectory + 1), std::to_string(d.points[p].step)});
  } else {
    // Sobol points carry a 1-based base row and a role: A, B, or AB: or BA: followed by the name
    // of the point's key.
    designColumns = {"base_row", "role"};
    const sensitivity::SobolDesign d = sensitivity::sobolDesign(k, static_cast<std::size_t>(sample.base), sample.secondOrder);
    points.reserve(d.points.size());
    for (std::size_t p = 0; p < d.points.size(); ++p) {
      const sensitivity::SobolPoint& pt = d.points[p];
      std::string role = pt.role == sensitivity::SobolRole::A ? "A" : pt.role == sensitivity::SobolRole::B ? "B"
                         : pt.role == sensitivity::SobolRole::AB ? "AB:" : "BA:";
      if (role.back() == ':') role += sample.ranges[pt.key].key->name;
      add(d.row(p), {std::to_string(pt.baseRow + 1), role});
    }
  }
  return points;
}

// Memory the system can give without swapping, in bytes; 0 when unknown.
unsigned long long availableMemory() {
  // MemAvailable is given in kB after a 13-character label, and strtoull skips the blanks in
  // between. Without that line, free physical pages times the page size is used.
  std::ifstream in("/proc/meminfo");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("MemAvailable:", 0) == 0) return std::strtoull(line.c_str() + 13, nullptr, 10) * 1024ULL;
  long pages = ::sysconf(_SC_AVPHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(size) : 0;
}

// The first eight catalogue keys whose names begin with WEATHER_YEAR_, found on the first call and
// kept in a static array; callers read slots 0 to 7.
const CatalogueKey* const* weatherKeys() {
  static const CatalogueKey* keys[9] = {};
  if (!keys[0]) {
    int n = 0;
    for (const auto& k : catalogueKeys())
      if (k.name.rfind("WEATHER_YEAR_", 0) == 0 && n < 8) keys[n++] = &k;
  }
  return keys;
}

// A Windows drive path such as "C:x", or a name that starts with two backslashes; neither can be
// checked or linked here.
bool isDrivePath(const std::string& v) {
  return (v.size() >= 2 && v[1] == ':' && std::isalpha(static_cast<unsigned char>(v[0]))) || v.rfind("\\\\", 0) == 0;
}

// Names of the run folder the engine's inputs must not take over.
bool takesRunFile(const fs::path& relative) {
  // Only the first component of the relative path is compared, since only it lands at the top of a
  // run folder. Any name that begins with the attempt prefix is refused as well.
  std::string first = relative.begin()->string();
  for (const char* reserved : {runs_folder::kConf, runs_folder::kSetup, runs_folder::kRunJson, runs_folder::kStatus,
                               runs_folder::kEngineOut, runs_folder::kEngineErr, runs_folder::kRunLock})
    if (first == reserved) return true;
  return first.rfind(runs_folder::kAttemptPrefix, 0) == 0;
}

// Finds each distinct weather file that any point's configuration names and records it for storing
// and linking. Drive paths and absolute paths are only checked and warned about. A relative path
// is looked up beside the experiment file when the experiment sets that key, else beside the base
// configuration. It is linked only if, once normalised, it stays inside the run folder and avoids
// the run folder's own names.
void collectWeather(Plan& plan) {
  std::string baseDir = plan.experiment.configuration.empty() ? "" : fs::path(plan.experiment.configuration).parent_path().string();
  std::string expDir = fs::path(plan.experiment.file).parent_path().string();
  std::set<std::string> seen, stored;
  for (const PlanPoint& point : plan.points) {
    ParameterStore s = plan.storeFor(point);
    for (int y = 0; y < 8; ++y) {
      const CatalogueKey* key = weatherKeys()[y];
      const std::string& value = s.*std::get<ParamText ParameterStore::*>(key->member);
      // Each value is looked at once, across all points and all eight keys.
      if (value.empty() || !seen.insert(value).second) continue;
      std::string where = std::string(key->name) + " = " + value;
      if (isDrivePath(value)) {
        plan.warnings.push_back("weather file not found here: " + where + " (left for the engine to resolve)");
        continue;
      }
      fs::path p(value);
      std::error_code ec;
      if (p.is_absolute()) {
        if (!fs::is_regular_file(p, ec)) plan.warnings.push_back("weather file not found: " + where);
        continue;
      }
      std::string dir = plan.experiment.setsKey(key) ? expDir : baseDir;
      fs::path source = dir.empty() ? p : fs::path(dir) / p;
      if (!fs::is_regular_file(source, ec)) {
        plan.warnings.push_back("weather file not found: " + where + " (looked for " + source.string() + ")");
        continue;
      }
      fs::path norm = p.lexically_normal();
      if (norm.empty() || *norm.begin() == ".." || takesRunFile(norm)) {
        plan.warnings.push_back("weather file " + where + " cannot be placed inside the run folders; not linked");
        continue;
      }
      std::string name = p.filename().string();
      // Stored names are made unique: a second "year.epw" from another folder becomes
      // "year-2.epw", and a third "year-3.epw".
      for (int i = 2; !stored.insert(name).second; ++i) name = p.stem().string() + "-" + std::to_string(i) + p.extension().string();
      plan.weather.push_back({value, source.string(), name, sha256File(source.string())});
    }
  }
}

// Keys the base file gives that every run gets as the editor writes them
// instead, said once for the plan rather than for each run.
void noteBaseRewrites(Plan& plan, const LoadReport& base) {
  // Applies the editor rules to a copy of the base and lists what changed, for the keys the base
  // file itself gives.
  const Experiment& experiment = plan.experiment;
  ParameterStore written = plan.base;
  applyEditorRules(written);
  for (const RuleChange& c : editorRuleChanges(plan.base, written)) {
    // A key the base file does not give keeps its built-in value, so it is not reported.
    const bool given = std::any_of(base.taken.begin(), base.taken.end(), [&](const auto& t) { return t.key == c.key; });
    const CatalogueKey* source = c.key->editorRule.source;
    if (!given || (source && experiment.setsKey(source))) continue;  // a varied source: each run derives its own
    plan.notes.push_back(std::string(c.key->name) + " = " + c.before + " in " + experiment.configuration +
                         " is written as " + c.after + " in every run (" + editorRuleText(*c.key) + ")");
  }
}

// "0", "0 or 2", "0, 2 or 5".
std::string valuesText(const std::set<int>& values) {
  // With {0, 2, 5} this builds "0", then ", 2", then " or 5"; the last joiner is chosen when i + 1
  // equals the set's size.
  std::string text;
  std::size_t i = 0;
  for (int v : values) {
    if (i > 0) text += i + 1 == values.size() ? " or " : ", ";
    text += formatInt(v);
    ++i;
  }
  return text;
}

// A key that varies but matters in no run: the experiment cannot show its
// effect, which is worth a warning rather than an error.
void warnIrrelevantKeys(Plan& plan) {
  // Candidates are the grid or sample columns plus every key a scenario sets. Keys without
  // conditions always matter, so they are dropped.
  const Experiment& experiment = plan.experiment;
  std::vector<const CatalogueKey*> varying(plan.columns.begin(), plan.columns.end());
  for (const Scenario& sc : experiment.scenarios)
    for (const Setting& s : sc.settings)
      if (std::find(varying.begin(), varying.end(), s.key) == varying.end()) varying.push_back(s.key);
  std::erase_if(varying, [](const CatalogueKey* k) { return k->conditions.empty(); });
  if (varying.empty()) return;

  // For each key, over all points: whether it ever matters, whether each of its conditions ever
  // holds, and which values each condition's switch key took.
  struct Seen {
    bool matters = false;
    std::vector<bool> conditionHeld;
    std::vector<std::set<int>> switchValues;
  };
  std::vector<Seen> seen(varying.size());
  for (std::size_t i = 0; i < varying.size(); ++i) {
    seen[i].conditionHeld.assign(varying[i]->conditions.size(), false);
    seen[i].switchValues.resize(varying[i]->conditions.size());
  }
  for (const PlanPoint& point : plan.points) {
    const ParameterStore s = plan.storeFor(point);
    for (std::size_t i = 0; i < varying.size(); ++i) {
      const auto& conditions = varying[i]->conditions;
      seen[i].matters = seen[i].matters || matters(*varying[i], s);
      for (std::size_t c = 0; c < conditions.size(); ++c) {
        seen[i].conditionHeld[c] = seen[i].conditionHeld[c] || holds(conditions[c], s);
        seen[i].switchValues[c].insert(s.*std::get<ParamInt ParameterStore::*>(conditions[c].switchKey->member));
      }
    }
  }
  // For a key that never matters, the warning blames the first condition that held in no run and
  // gives the switch values seen. If each condition held in some run but never all of them in one
  // run, every condition is listed.
  for (std::size_t i = 0; i < varying.size(); ++i) {
    if (seen[i].matters) continue;
    const CatalogueKey& key = *varying[i];
    const SourcePlace at = experiment.placeOf(&key);
    std::string said = experiment.file + ":" + std::to_string(at.line) + ": " + std::string(key.name) + " varies but ";
    std::size_t failed = 0;
    while (failed < key.conditions.size() && seen[i].conditionHeld[failed]) ++failed;
    if (failed < key.conditions.size()) {
      const Condition& c = key.conditions[failed];
      said += std::string(c.switchKey->name) + " is " + valuesText(seen[i].switchValues[failed]) + " in every run: " +
              (c.reach == Reach::Read ? "the engine never reads it" : "the engine does not use it");
    } else {
      std::string needs;
      for (const Condition& c : key.conditions) needs += (needs.empty() ? "" : " and ") + describe(c);
      said += "matters in no run: it needs " + needs;
    }
    plan.warnings.push_back(said);
  }
}

}  // namespace

Plan makePlan(const std::string& experimentFile, const PlanOptions& options) {
  return makePlan(readExperimentFile(experimentFile), options);
}

// The order matters. The base configuration is loaded first because storeFor starts from
// plan.base, and the checks that look at every point's store run only after the points are built.
Plan makePlan(Experiment read, const PlanOptions& options) {
  Plan plan;
  plan.experiment = std::move(read);
  const Experiment& experiment = plan.experiment;

  LoadReport baseReport;
  if (!experiment.configuration.empty()) {
    const std::string& conf = experiment.configuration;
    // A const alias of baseReport, which loadConfigFile fills; the same report goes to
    // noteBaseRewrites at the end.
    const LoadReport& report = baseReport;
    try {
      loadConfigFile(plan.base, conf, &baseReport);
    } catch (const ConfigFile::Unreadable& e) {
      fail(experiment, experiment.configurationPlace, "configuration: cannot read " + conf + ": " + e.reason);
    }
    // A file that yields no key at all is refused, rather than planned as an empty base.
    if (report.taken.empty())
      fail(experiment, experiment.configurationPlace,
           "configuration: " + printable(conf) + " holds no configuration key; it is not a configuration file");
    // A value that carries no number would silently become the built-in one
    // in every run.
    if (!options.keepUnconverted)
      for (const auto& t : report.taken)
        if (!usable(t.status))
          fail(experiment, experiment.configurationPlace,
               "configuration: " + printable(conf) + " line " + std::to_string(t.line) + ": " + printable(t.fileKey) +
                   " = \"" + printable(t.text) + "\" carries no number (" + describe(t.status) +
                   "), so every run would have the built-in value; correct it, or plan with --keep-unconverted");
    for (const std::string& w : loadWarnings(plan.base, report)) plan.warnings.push_back(printable(conf) + ": " + w);
  }
  // Each setup file must exist and must read as a house setup now.
  for (const SetupChoice& s : experiment.setups) {
    std::error_code ec;
    if (!fs::is_regular_file(s.path, ec)) fail(experiment, s.place, "setup: cannot read " + s.path);
    // A town the engine could not read is found now, not in every run.
    try {
      readHouseSetupFile(s.path);
    } catch (const HouseSetupError& e) {
      fail(experiment, s.place, "setup: " + std::string(e.what()));
    }
  }

  // Points: scenarios, then setups, then the grid with the last key fastest
  // (or the samples in order).
  std::vector<std::vector<KeyValue>> grid;
  // The columns are the sampled keys or the varied keys, in the experiment's order; each point's
  // values follow that order.
  if (experiment.sample) {
    for (const auto& r : experiment.sample->ranges) plan.columns.push_back(r.key);
  } else {
    for (const auto& v : experiment.vary) plan.columns.push_back(v.key);
  }
  // Counts are long double, so a product of large grids cannot overflow before the limits below
  // are checked. Example: vary lists of 3 and 4 values, 2 scenarios and 1 setup make 24 points;
  // with 5 replicates that is 120 runs.
  long double gridSize = 1;
  if (experiment.sample) gridSize = experiment.sample->points();
  for (const auto& v : experiment.vary) gridSize *= static_cast<long double>(v.values.size());
  long double pointCount = gridSize * std::max<std::size_t>(1, experiment.scenarios.size()) * experiment.setups.size();
  long double runCount = pointCount * experiment.replicates;
  // Said where the count grows: the sample, the grid, else the replicates.
  SourcePlace countPlace = experiment.sample ? experiment.sample->place
                           : !experiment.vary.empty() ? experiment.varyPlace
                           : experiment.replicates > 1 ? experiment.replicatesPlace
                                                        : SourcePlace{1, 1};
  // Above kMaxRunsWithoutForce a plan needs --force; above kMaxRuns it is refused in any case.
  if (runCount > kMaxRunsWithoutForce && !options.force)
    fail(experiment, countPlace, "the experiment makes " + std::to_string(static_cast<long long>(runCount)) +
                                     " runs, more than " + std::to_string(kMaxRunsWithoutForce) +
                                     "; plan with --force if that is meant");
  if (runCount > static_cast<long double>(kMaxRuns)) fail(experiment, countPlace, "the experiment makes more than a billion runs");

  // What planning holds at once (the points, the sample's draws, runs.csv)
  // must fit in the memory there is: better refused now than ended by the
  // system half way.
  {
    long double columns = static_cast<long double>(plan.columns.size());
    // The estimate counts each PlanPoint and its values twice plus 16 bytes, the unit values when
    // sampling, and 24 + 16 bytes per column for each run's row. Planning is refused above 80% of
    // available memory, and the check is skipped when availableMemory returns 0.
    long double bytes = pointCount * (2 * (sizeof(PlanPoint) + columns * sizeof(KeyValue)) + 16) +
                        (experiment.sample ? pointCount * columns * sizeof(double) : 0) + runCount * (24 + 16 * columns);
    long double available = static_cast<long double>(availableMemory());
    if (available > 0 && bytes > available * 0.8L) {
      char need[32], have[32];
      std::snprintf(need, sizeof need, "%.1Lf", bytes / 1e9L);
      std::snprintf(have, sizeof have, "%.1Lf", available / 1e9L);
      fail(experiment, countPlace, "planning " + std::to_string(static_cast<long long>(pointCount)) + " points needs about " +
                                       need + " GB of memory, and " + have + " GB is available; plan fewer points");
    }
  }

  // A sensitivity design fills plan.points and plan.designColumns directly and leaves grid empty,
  // which skips the crossing loop below.
  if (experiment.sample && experiment.sample->sensitivity()) {
    // One setup and no scenarios (the reader sees to it).
    plan.points = designPoints(*experiment.sample, plan.designColumns);
    if (experiment.sample->method == SampleMethod::Sobol) {
      if (std::string advice = sensitivity::sobolBaseAdvice(experiment.sample->base); !advice.empty())
        plan.warnings.push_back(experiment.file + ":" + std::to_string(experiment.sample->place.line) + ": " + advice);
    }
  } else if (experiment.sample) {
    grid = drawSample(*experiment.sample);
  } else {
    // The grid starts as one empty row, and each varied key multiplies it with its values
    // innermost: A = {1, 2} and B = {x, y} give (1, x), (1, y), (2, x), (2, y). With no varied
    // keys the single empty row stays, giving one point per scenario and setup.
    grid.push_back({});
    for (const auto& v : experiment.vary) {
      std::vector<std::vector<KeyValue>> next;
      next.reserve(grid.size() * v.values.size());
      for (const auto& row : grid)
        for (const auto& value : v.values) {
          next.push_back(row);
          next.back().push_back(value);
        }
      grid = std::move(next);
    }
  }
  // Point index = (scenario * setups + setup) * grid rows + row. The scenario is stored as -1 when
  // the experiment has none.
  int scenarios = experiment.scenarios.empty() ? 1 : static_cast<int>(experiment.scenarios.size());
  if (plan.points.empty()) plan.points.reserve(static_cast<std::size_t>(pointCount));
  for (int sc = 0; sc < scenarios && !grid.empty(); ++sc)
    for (int st = 0; st < static_cast<int>(experiment.setups.size()); ++st)
      for (const auto& row : grid) plan.points.push_back({experiment.scenarios.empty() ? -1 : sc, st, row});

  // Runs never open a browser unless the experiment asks for it.
  const CatalogueKey* dontPopup = findKey("DONT_POPUP");
  // Done only when the experiment does not set DONT_POPUP itself.
  if (!experiment.setsKey(dontPopup)) {
    plan.dontPopupSet = true;
    plan.notes.push_back("DONT_POPUP = 1 in every run, so that no run opens a browser "
                         "(set DONT_POPUP in the experiment to choose otherwise)");
  }

  // Results in the engine's default folder would be shared by every run.
  if (!experiment.allowSharedResults) {
    // Fails on the first point whose store has DESTINATION = 1. It points at the experiment's
    // setting when the experiment sets the key, else at the configuration line.
    const CatalogueKey* destination = findKey("DESTINATION");
    for (const PlanPoint& point : plan.points) {
      if (plan.storeFor(point).DESTINATION != 1) continue;
      bool fromExperiment = experiment.setsKey(destination);
      SourcePlace at = fromExperiment ? experiment.placeOf(destination) : experiment.configurationPlace;
      fail(experiment, at, std::string("runs would write their results to one shared place (DESTINATION = 1") +
                         (fromExperiment ? "" : " in " + experiment.configuration) +
                         "); set DESTINATION = 0 under [set], or allow_shared_results = true if that is meant");
    }
  }

  // Values outside a key's advised range are allowed, but said, once per key.
  std::set<const CatalogueKey*> advised;
  // inRange is tested first, so an in-range value never uses up a key's one warning; insert fails
  // for a key already warned about.
  auto advise = [&](const CatalogueKey* key, double value, const std::string& text, SourcePlace at) {
    if (inRange(*key, value) || !advised.insert(key).second) return;
    plan.warnings.push_back(experiment.file + ":" + std::to_string(at.line) + ": " + std::string(key->name) + " = " + text +
                            " is outside its advised range (" + rangeText(*key) + ")");
  };
  // Only integer and real values are checked against the range; text values are skipped.
  auto adviseValue = [&](const CatalogueKey* key, const KeyValue& v, SourcePlace at) {
    if (auto i = std::get_if<ParamInt>(&v)) advise(key, *i, keyValueText(v), at);
    else if (auto r = std::get_if<ParamReal>(&v)) advise(key, *r, keyValueText(v), at);
  };
  for (const Setting& s : experiment.set) adviseValue(s.key, s.value, s.place);
  for (const Scenario& sc : experiment.scenarios)
    for (const Setting& s : sc.settings) adviseValue(s.key, s.value, s.place);
  for (const VariedKey& v : experiment.vary)
    for (const KeyValue& value : v.values) adviseValue(v.key, value, v.place);
  // A sample range is checked at both of its ends.
  if (experiment.sample)
    for (const SampleRange& r : experiment.sample->ranges) {
      advise(r.key, r.low, formatReal(r.low), r.place);
      advise(r.key, r.high, formatReal(r.high), r.place);
    }

  // These three look at every point's store, so they run once the points are final.
  noteBaseRewrites(plan, baseReport);
  warnIrrelevantKeys(plan);
  collectWeather(plan);
  return plan;
}

namespace {

// The message ends with the system's strerror text for err.
[[noreturn]] void ioFail(const std::string& what, int err) {
  throw std::runtime_error(what + ": " + std::strerror(err));
}

// O_EXCL: an existing file is never written into, so a clash fails instead of overwriting. Short
// writes are continued and EINTR is retried; a failing close is reported as a write failure.
void writeNew(const std::string& path, std::string_view content, mode_t mode = 0666) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) ioFail("cannot create " + path, errno);
  const char* p = content.data();
  std::size_t left = content.size();
  while (left) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close, which may change it.
      int err = errno;
      ::close(fd);
      ioFail("cannot write " + path, err);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) ioFail("cannot write " + path, errno);
}

// A copy made new, with the system's own reason when it fails (a full disk
// says so).
void copyFile(const std::string& from, const std::string& to, mode_t mode = 0666) {
  // The destination is created exclusively and filled in 64 KiB blocks. Partial writes are
  // continued and EINTR retried; on each failure both descriptors are closed, with errno saved
  // first.
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) ioFail("cannot read " + from, errno);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (out < 0) {
    int err = errno;
    ::close(in);
    ioFail("cannot create " + to, err);
  }
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    int err = errno;
    if (n < 0) {
      ::close(in);
      ::close(out);
      ioFail("cannot read " + from, err);
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        err = errno;
        ::close(in);
        ::close(out);
        ioFail("cannot copy " + from + " to " + to, err);
      }
      done += w;
    }
  }
  ::close(in);
  if (::close(out) != 0) ioFail("cannot copy " + from + " to " + to, errno);
}

// An existing entry of that name is accepted, so making a folder that already exists is not an
// error.
void makeDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) ioFail("cannot make folder " + path, errno);
}

// A read-only file stored once and hard-linked wherever it is needed. Where
// the file system refuses a link the file is copied; where an inode has as
// many links as it can take, a fresh copy takes over.
class SharedInput {
 public:
  // stored_ is declared before current_, so current_ is copied from the already filled stored_;
  // keep that member order.
  SharedInput(std::string stored) : stored_(std::move(stored)), current_(stored_) {}
  const std::string& path() const { return stored_; }

  // Links target to the current file. Once a link is refused with EPERM, EXDEV, ENOTSUP or
  // EOPNOTSUPP, every later call copies instead. On EMLINK a fresh read-only copy of stored_,
  // named stored_.copy1, .copy2 and so on, becomes current_ and the link is tried again against
  // it. Any other error throws.
  void linkInto(const std::string& target) {
    if (copyOnly_) return copy(current_, target);
    if (::link(current_.c_str(), target.c_str()) == 0) return;
    int err = errno;
    if (err == EMLINK) {
      current_ = stored_ + ".copy" + std::to_string(++copies_);
      copy(stored_, current_);
      ::chmod(current_.c_str(), 0444);
      return linkInto(target);
    }
    if (err == EPERM || err == EXDEV || err == ENOTSUP || err == EOPNOTSUPP) {
      copyOnly_ = true;
      return copy(current_, target);
    }
    ioFail("cannot link " + current_ + " to " + target, err);
  }

 private:
  // Copies are read-only (0444), like the stored files.
  static void copy(const std::string& from, const std::string& to) { copyFile(from, to, 0444); }
  std::string stored_, current_;
  int copies_ = 0;
  bool copyOnly_ = false;
};

// A KeyValue holds an integer, a real or a text, and the JSON value keeps that kind.
json jsonValue(const KeyValue& v) {
  if (auto i = std::get_if<ParamInt>(&v)) return *i;
  if (auto r = std::get_if<ParamReal>(&v)) return *r;
  return std::get<ParamText>(v);
}

// What the analysis needs besides runs.csv: the method and each key's range.
json designJson(const Sample& sample) {
  // Morris records trajectories, levels and seed; Sobol records base and second_order. Each key's
  // range is recorded with its scale, "log" or "linear".
  json d;
  d["method"] = std::string(sampleMethodName(sample.method));
  if (sample.method == SampleMethod::Morris) {
    d["trajectories"] = sample.trajectories;
    d["levels"] = sample.levels;
    d["seed"] = sample.seed;
  } else {
    d["base"] = sample.base;
    d["second_order"] = sample.secondOrder;
  }
  json keys = json::array();
  for (const SampleRange& r : sample.ranges)
    keys.push_back({{"key", std::string(r.key->name)}, {"low", r.low}, {"high", r.high}, {"scale", r.log ? "log" : "linear"}});
  d["keys"] = keys;
  return d;
}

// The same naming scheme as for weather files: "a.txt", then "a-2.txt", "a-3.txt".
std::string uniqueName(std::set<std::string>& taken, const fs::path& p) {
  std::string name = p.filename().string();
  for (int i = 2; !taken.insert(name).second; ++i) name = p.stem().string() + "-" + std::to_string(i) + p.extension().string();
  return name;
}

// Writes the planned folder under dir in a fixed order: the input folders, experiment.toml, the
// base configuration copy, setups and weather stored once and read-only, runs.csv,
// experiment.json, then each run's folder. Written files are created exclusively, so dir must be
// fresh.
void writeInto(const Plan& plan, const std::string& dir, const PlanProgress& progress) {
  const Experiment& experiment = plan.experiment;
  ExperimentFolder folder;
  folder.root = dir;
  folder.runs = plan.runCount();
  // Recorded and never changed: the folder may grow.
  folder.width = std::max(kRunNameDigits, runNameWidth(folder.runs));
  std::string inputs = dir + "/" + runs_folder::kInputs;
  makeDir(inputs);
  makeDir(inputs + "/setups");
  makeDir(inputs + "/points");
  makeDir(dir + "/" + runs_folder::kRuns);

  writeNew(dir + "/" + runs_folder::kExperimentToml, experiment.text);
  if (!experiment.configuration.empty()) {
    makeDir(inputs + "/base");
    copyFile(experiment.configuration, inputs + "/base/" + fs::path(experiment.configuration).filename().string());
  }

  // Each town once, checked and hashed; runs link to it.
  std::vector<SharedInput> setups;
  std::vector<std::string> setupSha;
  std::set<std::string> setupNames;
  // Setups are stored under unique file names and hashed from the stored copy. Their index matches
  // experiment.setups, which PlanPoint::setup indexes.
  for (const SetupChoice& s : experiment.setups) {
    std::string stored = inputs + "/setups/" + uniqueName(setupNames, s.path);
    copyFile(s.path, stored, 0444);
    setups.emplace_back(stored);
    setupSha.push_back(sha256File(stored));
  }
  std::map<std::string, SharedInput> weather;
  std::map<std::string, const WeatherInput*> weatherByValue;
  if (!plan.weather.empty()) makeDir(inputs + "/weather");
  // Weather files are keyed by the value the configuration gives, which is what each point's store
  // holds.
  for (const WeatherInput& w : plan.weather) {
    std::string stored = inputs + "/weather/" + w.stored;
    copyFile(w.source, stored, 0444);
    weather.emplace(w.value, SharedInput(stored));
    weatherByValue[w.value] = &w;
  }

  // runs.csv, in run order.
  std::string csv = "run,point,replicate,scenario,setup";
  for (const CatalogueKey* k : plan.columns) csv += "," + std::string(k->name);
  for (const std::string& c : plan.designColumns) csv += "," + c;
  csv += "\n";
  // Rows go in run-number order, and run() finds each run's point, so the file follows the
  // interleaved or grouped order; point and replicate are written 1-based.
  for (long long n = 1; n <= folder.runs; ++n) {
    Plan::RunRef r = plan.run(n);
    const PlanPoint& p = plan.points[static_cast<std::size_t>(r.point)];
    csv += std::to_string(n) + "," + std::to_string(r.point + 1) + "," + std::to_string(r.replicate + 1) + ",";
    csv += csvField(p.scenario >= 0 ? experiment.scenarios[static_cast<std::size_t>(p.scenario)].name : "") + ",";
    csv += csvField(experiment.setups[static_cast<std::size_t>(p.setup)].written);
    for (const KeyValue& v : p.values) csv += "," + csvField(keyValueText(v));
    for (const std::string& d : p.design) csv += "," + d;
    csv += "\n";
  }
  writeNew(dir + "/" + runs_folder::kRunsCsv, csv);

  json meta;
  meta["format"] = 1;
  meta["name"] = experiment.name;
  meta["runs"] = folder.runs;
  meta["points"] = static_cast<long long>(plan.points.size());
  // planned_replicates keeps the planned count while replicates grows with each extension;
  // extendExperiment uses planned_replicates to find each point's first run.
  meta["replicates"] = experiment.replicates;
  meta["planned_replicates"] = experiment.replicates;
  meta["order"] = experiment.order == RunOrder::Interleaved ? "interleaved" : "grouped";
  json columns = json::array();
  for (const CatalogueKey* k : plan.columns) columns.push_back(std::string(k->name));
  meta["columns"] = columns;
  if (experiment.sample && experiment.sample->sensitivity()) meta["design"] = designJson(*experiment.sample);
  meta["width"] = folder.width;
  meta["planned"] = utcNow();
  writeNew(dir + "/" + runs_folder::kExperimentJson, jsonText(meta) + "\n");

  // The progress callback may throw to stop planning, as writePlan's wrapper does.
  if (progress) progress(0, folder.runs);

  // Keys the editor derives from a varied one vary with it; run.json shows them.
  std::vector<const CatalogueKey*> derived;
  // Keys whose editor rule derives them from a column; their values vary from point to point.
  for (const CatalogueKey& k : catalogueKeys())
    if (k.editorRule.source && std::find(plan.columns.begin(), plan.columns.end(), k.editorRule.source) != plan.columns.end())
      derived.push_back(&k);

  // Runs, point by point: the configuration is made and hashed once and
  // linked into each replicate.
  int pointWidth = runNameWidth(static_cast<long long>(plan.points.size()));
  long long written = 0;
  for (std::size_t pi = 0; pi < plan.points.size(); ++pi) {
    const PlanPoint& p = plan.points[pi];
    ParameterStore store = plan.storeFor(p);
    std::string text = configText(store);
    std::string digits = std::to_string(pi + 1);
    // Zero-padded to pointWidth digits, e.g. point 7 with a width of 3 becomes 007.conf.
    digits.insert(0, static_cast<std::size_t>(pointWidth) - digits.size(), '0');
    std::string confPath = inputs + "/points/" + digits + ".conf";
    // The configuration is written once per point, read-only, and hashed from the same text; each
    // replicate links to it.
    writeNew(confPath, text, 0444);
    SharedInput conf(confPath);
    std::string confSha = sha256Hex(text);

    // The weather files this point's configuration names.
    std::vector<std::pair<std::string, std::string>> links;  // value, sha
    // Only values that collectWeather stored are linked; the others were warned about during
    // planning.
    for (int y = 0; y < 8; ++y) {
      const std::string& value = store.*std::get<ParamText ParameterStore::*>(weatherKeys()[y]->member);
      if (weatherByValue.count(value)) links.emplace_back(value, weatherByValue[value]->sha256);
    }

    // When the order is interleaved, a point's replicates can be far apart in run number;
    // runNumber gives each its place.
    for (int r = 0; r < experiment.replicates; ++r) {
      long long n = plan.runNumber(static_cast<long long>(pi), r);
      std::string runDir = folder.runDir(n);
      makeDir(runDir);
      conf.linkInto(runDir + "/" + runs_folder::kConf);
      setups[static_cast<std::size_t>(p.setup)].linkInto(runDir + "/" + runs_folder::kSetup);
      json inputsJson;
      inputsJson[runs_folder::kConf] = confSha;
      inputsJson[runs_folder::kSetup] = setupSha[static_cast<std::size_t>(p.setup)];
      for (const auto& [value, sha] : links) {
        // A weather file goes in at the same relative path the configuration names, and any
        // folders on that path are created. The exists test skips a path already linked when two
        // weather keys give the same value. run.json records the file's hash under that relative
        // path.
        fs::path rel = fs::path(value).lexically_normal();
        if (rel.has_parent_path()) fs::create_directories(fs::path(runDir) / rel.parent_path());
        std::string target = (fs::path(runDir) / rel).string();
        if (!fs::exists(target)) weather.at(value).linkInto(target);
        inputsJson[rel.string()] = sha;
      }
      json run;
      run["run"] = n;
      run["point"] = static_cast<long long>(pi + 1);
      run["replicate"] = r + 1;
      run["scenario"] = p.scenario >= 0 ? experiment.scenarios[static_cast<std::size_t>(p.scenario)].name : "";
      run["setup"] = experiment.setups[static_cast<std::size_t>(p.setup)].written;
      json values = json::object();
      for (std::size_t c = 0; c < plan.columns.size(); ++c) values[std::string(plan.columns[c]->name)] = jsonValue(p.values[c]);
      for (const CatalogueKey* k : derived) {
        // Derived values come from the point's store after the editor rules; integer keys are
        // written as integers.
        const double v = *numericValue(store, *k);
        values[std::string(k->name)] = k->type == ValueType::Int ? json(static_cast<int>(v)) : json(v);
      }
      run["values"] = values;
      run["inputs"] = inputsJson;
      writeNew(runDir + "/" + runs_folder::kRunJson, jsonText(run) + "\n");
      // Reported every 256 runs and at the last run; under writePlan's wrapper these are also the
      // moments a stop request is seen.
      if (progress && (++written % 256 == 0 || written == folder.runs)) progress(written, folder.runs);
    }
  }
}

// A fresh folder beside the runs folder to build it in, made as a plain
// mkdir makes one: the umask applies, and is never changed (another thread
// may be creating files meanwhile).
std::string makePlanningFolder(const fs::path& parent, const std::string& name) {
  // Tries up to 100 random names of the form .NAME.planning-N beside the runs folder. Only an
  // existing name leads to another try; any other mkdir failure throws.
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = (parent / ("." + name + ".planning-" + std::to_string(entropy()))).string();
    if (::mkdir(path.c_str(), 0777) == 0) return path;
    if (errno != EEXIST) ioFail("cannot make a folder in " + parent.string(), errno);
  }
  ioFail("cannot make a folder in " + parent.string(), EEXIST);
}

}  // namespace

namespace {

constexpr const char* kPlannerMarker = ".planner";
constexpr std::string_view kPlanningInfix = ".planning-";

// Two lines, "pid P on HOST" and "start S boot B". removeStalePlanning reads them back word by
// word and passes pid, start and boot to isAlive.
std::string markerText() {
  ProcessIdentity me = selfIdentity();
  return "pid " + std::to_string(me.pid) + " on " + hostName() + "\nstart " + std::to_string(me.start) + " boot " +
         me.boot + "\n";
}

// Planning folders that a plan on this machine left when it was killed
// outright (nothing can clean up after KILL or a power cut) go, once their
// marker shows that the planner is gone. A folder of another machine, or
// without a marker, stays: nobody here can tell whether it is still in use.
std::vector<std::string> removeStalePlanning(const fs::path& parent) {
  std::vector<std::string> removed;
  // The folder is scanned first and the candidates are removed afterwards, so the directory stream
  // is not read while entries are being removed. The dup keeps dirFd open after closedir.
  int dirFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return removed;
  std::vector<std::string> candidates;
  if (DIR* d = ::fdopendir(::dup(dirFd))) {
    while (dirent* e = ::readdir(d)) {
      std::string_view n = e->d_name;
      auto at = n.rfind(kPlanningInfix);
      // A candidate starts with '.' and has something after its last ".planning-"; ".x.planning-"
      // alone is skipped.
      if (n.size() > 1 && n[0] == '.' && at != std::string_view::npos && at + kPlanningInfix.size() < n.size())
        candidates.emplace_back(n);
    }
    ::closedir(d);
  }
  for (const std::string& name : candidates) {
    // O_NOFOLLOW on both opens stops a link with a planning name or the marker's name from leading
    // elsewhere. O_NONBLOCK stops a FIFO marker from blocking the open.
    int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    int marker = ::openat(fd, kPlannerMarker, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    ::close(fd);
    if (marker < 0) continue;
    char buf[512];
    // At most 511 bytes are read. A marker that does not parse as markerText's words is left
    // alone, and so is one from another host or from a process that is still alive.
    ssize_t n = ::read(marker, buf, sizeof buf - 1);
    ::close(marker);
    if (n <= 0) continue;
    std::istringstream in(std::string(buf, static_cast<std::size_t>(n)));
    std::string pidWord, onWord, host, startWord, bootWord;
    ProcessIdentity who;
    in >> pidWord >> who.pid >> onWord >> host >> startWord >> who.start >> bootWord >> who.boot;
    if (!in || pidWord != "pid" || onWord != "on" || startWord != "start" || bootWord != "boot") continue;
    if (host != hostName() || isAlive(who)) continue;
    std::string shown = (parent / name).string();
    try {
      // Removal failures become messages rather than errors, so planning goes on.
      removeTreeAt(dirFd, name, shown);
      removed.push_back("removed " + shown + ", left by a plan (pid " + std::to_string(who.pid) +
                        ") that was stopped before it finished");
    } catch (const std::exception& e) {
      removed.push_back(std::string("could not remove what an unfinished plan left: ") + e.what());
    }
  }
  ::close(dirFd);
  return removed;
}

}  // namespace

// Returns the messages from the stale-folder cleanup. The target may be absent or an empty folder;
// a trailing '/' leaves an empty filename, so "runs/" is taken as "runs".
std::vector<std::string> writePlan(const Plan& plan, const std::string& outdir, const PlanProgress& progress,
                                   const std::atomic<bool>* stop) {
  fs::path out = fs::path(outdir).lexically_normal();
  if (out.filename().empty()) out = out.parent_path();
  std::error_code ec;
  if (fs::exists(out, ec)) {
    if (!fs::is_directory(out, ec)) throw std::runtime_error(outdir + " exists and is not a folder");
    if (!fs::is_empty(out, ec)) throw std::runtime_error(outdir + " is not empty; plan into a new or empty folder");
  }
  fs::path parent = out.has_parent_path() ? out.parent_path() : fs::path(".");
  if (!fs::is_directory(parent, ec)) throw std::runtime_error("the folder " + parent.string() + " does not exist");
  // Cleanup runs before this plan's own planning folder exists, so it can never find that folder.
  std::vector<std::string> said = removeStalePlanning(parent);
  const std::string tmpl = makePlanningFolder(parent, out.filename().string());
  try {
    // The marker goes in first, so a folder left by a kill can be told apart from one still being
    // planned.
    writeNew(tmpl + "/" + kPlannerMarker, markerText());
    // Wraps progress so that a stop request is seen each time writeInto reports.
    PlanProgress checked = [&](long long written, long long total) {
      if (stop && stop->load()) throw PlanInterrupted();
      if (progress) progress(written, total);
    };
    writeInto(plan, tmpl, checked);
    if (stop && stop->load()) throw PlanInterrupted();
    // One flush for the whole folder, then it appears under its name at once.
    int fd = ::open(tmpl.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::syncfs(fd);
      ::close(fd);
    }
    // The marker is removed before the rename, so the finished folder does not carry it. rename
    // replaces an empty target folder; a non-empty one gives ENOTEMPTY or EEXIST.
    if (::unlink((tmpl + "/" + kPlannerMarker).c_str()) != 0) ioFail("cannot remove " + tmpl + "/" + kPlannerMarker, errno);
    if (::rename(tmpl.c_str(), out.c_str()) != 0) {
      int err = errno;
      if (err == ENOTEMPTY || err == EEXIST) throw std::runtime_error(outdir + " is not empty; plan into a new or empty folder");
      ioFail("cannot move the planned folder to " + outdir, err);
    }
    // Flushing the parent makes the rename itself durable.
    int pfd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (pfd >= 0) {
      ::fsync(pfd);
      ::close(pfd);
    }
  } catch (...) {
    // Any failure, an interruption included, removes the planning folder before the error is
    // passed on.
    try {
      removeTreeAt(AT_FDCWD, tmpl, tmpl);
    } catch (const std::exception&) {
      // What is left is removed by the next plan into this folder.
    }
    throw;
  }
  return said;
}

namespace {

// Fewer than 19 digits always fit a long long, so the stoll call below cannot overflow.
bool digitsOnly(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos && s.size() < 19;
}

// Run folders numbered past the count: made by an extension that did not
// finish (the count is written last), never run, never listed.
std::vector<std::string> removeSurplusRuns(const std::string& root, long long runs) {
  std::vector<std::string> said;
  std::string runsDir = root + "/" + runs_folder::kRuns;
  // Only entries named by digits alone, with a number above runs, are removed; other entries stay.
  int dirFd = ::open(runsDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) ioFail("cannot open " + runsDir, errno);
  std::vector<std::string> surplus;
  if (DIR* d = ::fdopendir(::dup(dirFd))) {
    while (dirent* e = ::readdir(d))
      if (digitsOnly(e->d_name) && std::stoll(e->d_name) > runs) surplus.emplace_back(e->d_name);
    ::closedir(d);
  }
  // Sorted by name, so the message names the first of them in that order.
  std::sort(surplus.begin(), surplus.end());
  try {
    // On failure dirFd is closed and the error is passed on.
    for (const auto& name : surplus) removeTreeAt(dirFd, name, runsDir + "/" + name);
  } catch (...) {
    ::close(dirFd);
    throw;
  }
  ::close(dirFd);
  if (!surplus.empty())
    said.push_back("removed " + std::to_string(surplus.size()) + " run folder(s) from " + surplus.front() +
                   " on, left by an extension that did not finish");
  return said;
}

using Identity = std::pair<dev_t, ino_t>;

// Every stored input under inputs/ by identity, so that a run's linked
// file leads back to it.
std::map<Identity, std::string> storedInputs(const std::string& inputs) {
  // Keyed by device and inode and read with lstat, so links are not followed; a run's hard link
  // has the same identity as its stored input. An iteration error ends the scan with what was
  // found so far.
  std::map<Identity, std::string> by;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(inputs, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) by.emplace(Identity{st.st_dev, st.st_ino}, it->path().string());
  }
  return by;
}

}  // namespace

Extension extendExperiment(const std::string& rootIn, int replicates, const std::atomic<bool>* stop) {
  Extension result;
  ExperimentFolder f = openExperimentFolder(rootIn, false);
  const std::string jsonPath = f.file(runs_folder::kExperimentJson);
  // A calibration's generation grows only by the batches the calibration
  // cuts; runs added here would leave it unable to resume.
  if (auto text = readSmallFile(jsonPath, kMaxStatusBytes)) {
    // When experiment.json cannot be read this check is skipped; parseJsonOrDiscarded keeps bad
    // text from throwing here.
    json m = parseJsonOrDiscarded(*text);
    if (m.is_object() && m.contains("calibration"))
      throw std::runtime_error(f.root + " is a generation of a calibration, and only the calibration adds runs to it; for more "
                               "runs per particle, calibrate into a new folder with a larger replicates under [calibrate]");
  }
  // Extending only raises the replicate count: with 2 replicates, --replicates 2 fails and 3 is
  // the least accepted.
  if (replicates <= f.replicates)
    throw std::runtime_error(f.root + " has " + std::to_string(f.replicates) + " replicate(s) already; extend raises it (--replicates " +
                             std::to_string(f.replicates + 1) + " or more)");
  // The total after extending is points times the new replicates: 4 points at 5 replicates make 20
  // runs.
  long long newRuns = f.points * static_cast<long long>(replicates);
  if (replicates > 1000000 || newRuns > kMaxRuns)
    throw std::runtime_error(std::to_string(replicates) + " replicates of " + std::to_string(f.points) + " point(s) make more than " +
                             std::to_string(kMaxRuns) + " runs");
  // Folders past the recorded count, left by an unfinished extension, are removed before anything
  // is read.
  result.notes = removeSurplusRuns(f.root, f.runs);
  f = openExperimentFolder(rootIn);  // the count and the folders agree now

  json meta = parseJson(*readSmallFile(jsonPath, kMaxStatusBytes));
  // Falls back to the current count when the field is absent. Grouped: point 4 with 3 planned
  // replicates starts at (4 - 1) * 3 + 1 = 10; interleaved: point p starts at run p. Extensions
  // append runs after the planned ones, so these places never move.
  const long long planned = meta.value("planned_replicates", static_cast<long long>(f.replicates));
  // Each point's first run, where the original numbering put it.
  auto firstRunOf = [&](long long point) { return f.grouped ? (point - 1) * planned + 1 : point; };

  // Everything is read and checked before anything is written.
  struct PointInputs {
    json run;                      // the first run's run.json
    std::vector<std::string> csv;  // its row of runs.csv
    std::vector<std::pair<std::string, std::string>> files;  // name in the run folder, source to link
  };
  std::vector<PointInputs> points(static_cast<std::size_t>(f.points));
  // Hashes are cached per source, so a stored input shared by many points is hashed once.
  std::map<Identity, std::string> stored = storedInputs(f.file(runs_folder::kInputs));
  std::map<std::string, std::string> hashed;  // source, SHA-256
  std::ifstream csvIn(f.file(runs_folder::kRunsCsv), std::ios::binary);
  std::vector<std::string> header, record;
  if (!csvIn || !readCsvRecord(csvIn, header)) throw std::runtime_error("cannot read " + f.file(runs_folder::kRunsCsv));
  std::vector<std::vector<std::string>> rows;
  while (static_cast<long long>(rows.size()) < f.runs && readCsvRecord(csvIn, record)) rows.push_back(record);
  if (static_cast<long long>(rows.size()) != f.runs)
    throw std::runtime_error(f.file(runs_folder::kRunsCsv) + " has " + std::to_string(rows.size()) + " run(s), not " + std::to_string(f.runs));
  for (long long p = 1; p <= f.points; ++p) {
    PointInputs& in = points[static_cast<std::size_t>(p - 1)];
    long long first = firstRunOf(p);
    std::string runJson = f.runFile(first, runs_folder::kRunJson);
    auto text = readSmallFile(runJson, kMaxStatusBytes);
    in.run = text ? parseJsonOrDiscarded(*text) : json();
    // The first run's run.json is the template for its point's new runs, so it must name the right
    // point and list its inputs.
    if (!in.run.is_object() || in.run.value("point", 0LL) != p || !in.run.contains("inputs") || !in.run["inputs"].is_object())
      throw std::runtime_error(runJson + " is missing or not the first run of point " + std::to_string(p));
    in.csv = rows[static_cast<std::size_t>(first - 1)];
    for (const auto& [name, sha] : in.run["inputs"].items()) {
      fs::path rel = fs::path(name).lexically_normal();
      // An input name that is empty, absolute, or begins with ".." once normalised is refused.
      if (name.empty() || rel.is_absolute() || *rel.begin() == "..")
        throw std::runtime_error(runJson + " names the input " + name + " outside its run folder");
      std::string there = f.runFile(first, name);
      struct stat st {};
      // lstat: the input must be a regular file itself, not a link to one.
      if (::lstat(there.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw std::runtime_error(there + " is missing or not a plain file");
      auto found = stored.find(Identity{st.st_dev, st.st_ino});
      // A file whose identity matches a stored input is linked from that stored copy; otherwise
      // the run's own file is the source.
      std::string source = found != stored.end() ? found->second : there;
      auto h = hashed.find(source);
      if (h == hashed.end()) h = hashed.emplace(source, sha256File(source)).first;
      // Every input must still hash to what the plan recorded; a single mismatch stops the whole
      // extension before any run is made.
      if (!sha.is_string() || h->second != sha.get<std::string>())
        throw std::runtime_error(there + " differs from its plan (see experiment verify); nothing was extended");
      in.files.emplace_back(name, source);
    }
  }

  std::map<std::string, SharedInput> shared;
  long long n = f.runs;
  result.firstRun = n + 1;
  // Adds the next run number for point p and 0-based replicate r. It links each input from its
  // source, copies the template run.json with run and replicate replaced, and appends the
  // template's runs.csv row with columns 0 and 2 (run and replicate) replaced.
  auto addRun = [&](long long p, int r) {
    if (stop && stop->load()) throw PlanInterrupted();
    const PointInputs& in = points[static_cast<std::size_t>(p - 1)];
    ++n;
    std::string runDir = f.runDir(n);
    makeDir(runDir);
    for (const auto& [name, source] : in.files) {
      fs::path rel = fs::path(name).lexically_normal();
      if (rel.has_parent_path()) fs::create_directories(fs::path(runDir) / rel.parent_path());
      // One SharedInput per source, built on first use, so its copy fallback and fresh copies
      // carry over across all new runs.
      shared.try_emplace(source, source).first->second.linkInto((fs::path(runDir) / rel).string());
    }
    json run = in.run;
    run["run"] = n;
    run["replicate"] = r + 1;
    writeNew(runDir + "/" + runs_folder::kRunJson, jsonText(run) + "\n");
    std::vector<std::string> row = in.csv;
    if (row.size() >= 3) {
      row[0] = std::to_string(n);
      row[2] = std::to_string(r + 1);
    }
    rows.push_back(std::move(row));
  };
  try {
    // Grouped adds each point's new replicates together; interleaved adds one new replicate of
    // every point at a time. With 2 points going from 2 to 3 replicates after 4 runs, run 5 is
    // point 1 and run 6 is point 2.
    if (f.grouped) {
      for (long long p = 1; p <= f.points; ++p)
        for (int r = f.replicates; r < replicates; ++r) addRun(p, r);
    } else {
      for (int r = f.replicates; r < replicates; ++r)
        for (long long p = 1; p <= f.points; ++p) addRun(p, r);
    }
    // runs.csv is replaced atomically, holding the old rows and then the new ones.
    std::string csv = csvRecord(header) + "\n";
    for (const auto& row : rows) csv += csvRecord(row) + "\n";
    writeFileAtomically(f.file(runs_folder::kRunsCsv), csv);
    // The count last: until it is written, the new folders are surplus that
    // the next extension removes.
    meta["planned_replicates"] = planned;
    meta["width"] = f.width;
    meta["replicates"] = replicates;
    meta["runs"] = newRuns;
    if (!meta.contains("extended")) meta["extended"] = json::array();
    // Each extension is logged with its time, the new replicate count and its first new run.
    meta["extended"].push_back(json{{"at", utcNow()}, {"replicates", replicates}, {"first_run", result.firstRun}});
    writeFileAtomically(jsonPath, jsonText(meta) + "\n");
  } catch (...) {
    try {
      // Removes the run folders made here, which are all numbered past the old count.
      removeSurplusRuns(f.root, f.runs);
    } catch (const std::exception&) {
      // Removed by the next extension.
    }
    throw;
  }
  result.lastRun = n;
  return result;
}

}  // namespace pellumar
