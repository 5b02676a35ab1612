/*
 * Reads the Morris or Sobol design recorded in experiment.json, gathers one metric from every run,
 * and turns it into sensitivity indices with CSV, JSON, file and chart renderings. analyseRuns
 * reads the design, finds the metric's index and gathers the results; Analyser then groups
 * replicate runs into design points, groups points into units (trajectories or base rows),
 * computes the indices and finally the noise share. A unit in which any replicate lacks the metric
 * is dropped whole, and only the first reason is kept. The output functions all go through
 * figures(), where a missing figure is NaN, written as an empty CSV cell or a JSON null.
 */
#include "experiment/sensitivity_runs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "experiment/collect.h"
#include "experiment/json_text.h"
#include "io/atomic_file.h"
#include "io/printable.h"
#include "io/number_text.h"
#include "results/output_table.h"

namespace pellumar {

namespace {

using json = Json;

struct Design {
  SampleMethod method;
  bool secondOrder = false;
  std::vector<DesignKey> keys;
};

// The design plan recorded in experiment.json.
Design readDesign(const ExperimentFolder& folder) {
  const std::string path = folder.file(runs_folder::kExperimentJson);
  std::ifstream in(path, std::ios::binary);
  // A file that does not parse, or parses to something other than an object, ends in
  // AnalysisError.
  json j = parseJsonOrDiscarded(std::string((std::istreambuf_iterator<char>(in)), {}));
  if (j.is_discarded() || !j.is_object()) throw AnalysisError(path + " cannot be read");
  if (!j.contains("design"))
    throw AnalysisError(folder.root + " was not planned from a Morris or Sobol design ([sample] method = \"morris\" or "
                                      "\"sobol\"); there is nothing to analyse");
  try {
    const json& d = j.at("design");
    Design out;
    const std::string method = d.at("method").get<std::string>();
    if (method == "morris") out.method = SampleMethod::Morris;
    else if (method == "sobol") out.method = SampleMethod::Sobol;
    else throw AnalysisError(path + ": unknown design \"" + method + "\"");
    // A missing second_order means first order only; the Morris path never reads it.
    out.secondOrder = d.value("second_order", false);
    // Each key needs key, low, high and scale; only the text "log" gives a log range, and any
    // other scale is linear.
    for (const json& k : d.at("keys"))
      out.keys.push_back({k.at("key").get<std::string>(), k.at("low").get<double>(), k.at("high").get<double>(),
                          k.at("scale").get<std::string>() == "log"});
    return out;
  } catch (const json::exception& e) {
    throw AnalysisError(path + ": the design cannot be read (" + e.what() + ")");
  }
}

// One point of the design: its runs (replicates) in runs.csv.
struct DesignPoint {
  std::vector<const RunResult*> runs;
};

// Why a run gives no value of the metric, or "" when it gives one.
std::string lacking(const ExperimentFolder& folder, const RunResult& r, std::size_t metric, const std::string& name) {
  // An unfinished run's reason is its state name after the run's name.
  if (!r.finished()) return "run " + folder.runName(r.run) + " " + std::string(stateName(r.status.state));
  // Both a metrics list too short for the index and an empty value count as lacking; the metric's
  // own reason is used when it has one.
  if (metric >= r.metrics.size() || !r.metrics[metric].value) {
    const std::string reason = metric < r.metrics.size() ? r.metrics[metric].reason : "";
    return "run " + folder.runName(r.run) + " " + name + ": " + (reason.empty() ? "no value" : reason);
  }
  return {};
}

// The whole cell must be an integer of at least 1: "3" gives 3, while "3a", "0" and "" throw.
long long wholeCell(const std::string& text, const std::string& where) {
  long long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < 1)
    throw AnalysisError(where + ": \"" + text + "\" is not a number from 1");
  return v;
}

class Analyser {
 public:
  Analyser(const ExperimentFolder& folder, const Results& results, const Design& design, std::size_t metric,
           SensitivityAnalysis& out)
      : folder_(folder), results_(results), design_(design), metric_(metric), out_(out) {}

  // The runs of each point; the design coordinates of its first run.
  void groupPoints() {
    const std::string csv = folder_.file(runs_folder::kRunsCsv);
    std::vector<std::string> keys;
    for (const auto& k : design_.keys) keys.push_back(k.key);
    // The key columns of runs.csv must equal the design keys, in the same order, because share()
    // indexes run values by design key position.
    if (results_.columns != keys)
      throw AnalysisError(csv + ": the keys (" + listOf(results_.columns) + ") are not those of the design (" + listOf(keys) + ")");
    // designColumns[0] names the unit (trajectory or base row) and designColumns[1] the place
    // within it; units() relies on this order.
    const std::vector<std::string> expected = design_.method == SampleMethod::Morris
                                                  ? std::vector<std::string>{"trajectory", "step"}
                                                  : std::vector<std::string>{"base_row", "role"};
    if (results_.designColumns != expected)
      throw AnalysisError(csv + ": no " + expected[0] + "," + expected[1] + " columns, which a " +
                          std::string(sampleMethodName(design_.method)) + " design has");
    for (const RunResult& r : results_.runs) {
      // Point numbers run from 1 to the number of runs. points_ grows to the highest number seen,
      // so numbers never seen leave empty points, which units() skips.
      if (r.point < 1 || r.point > static_cast<long long>(results_.runs.size()))
        throw AnalysisError(csv + ": run " + std::to_string(r.run) + " has point " + std::to_string(r.point));
      if (static_cast<std::size_t>(r.point) > points_.size()) points_.resize(static_cast<std::size_t>(r.point));
      DesignPoint& p = points_[static_cast<std::size_t>(r.point - 1)];
      // Replicates of one point must share their design coordinates; otherwise their average would
      // mix places.
      if (!p.runs.empty() && p.runs.front()->design != r.design)
        throw AnalysisError(csv + ": the runs of point " + std::to_string(r.point) + " lie at different places of the design");
      p.runs.push_back(&r);
    }
  }

  // The metric averaged over a point's replicates; empty (and the reason
  // noted) when a replicate lacks it.
  std::optional<double> pointValue(const DesignPoint& p, std::string& why) const {
    // The mean over the replicates, e.g. values 2 and 4 give 3. Only points taken from units()
    // reach here, and those always have at least one run, so the division is never by zero.
    double sum = 0;
    for (const RunResult* r : p.runs) {
      std::string lack = lacking(folder_, *r, metric_, out_.metric);
      if (!lack.empty()) {
        why = lack;
        return std::nullopt;
      }
      sum += *r->metrics[metric_].value;
    }
    return sum / static_cast<double>(p.runs.size());
  }

  // Called only after pointValue succeeded for every point of the unit, so each value dereferenced
  // here is set. Each point's replicates become one group for the noise share.
  void use(const DesignPoint& p) {
    std::vector<double> replicates;
    for (const RunResult* r : p.runs) replicates.push_back(*r->metrics[metric_].value);
    out_.runsUsed += static_cast<long long>(replicates.size());
    groups_.push_back(std::move(replicates));
  }

  void drop(const std::string& why) {
    // dropped counts units, not runs; only the first unit's reason is kept.
    if (out_.dropped++ == 0) out_.firstDropped = why;
  }

  // The points of each unit (trajectory or base row), by their second
  // design coordinate.
  std::map<long long, std::map<std::string, const DesignPoint*>> units() const {
    // std::map orders units by number and places by their text; a second point at the same place
    // of one unit throws.
    std::map<long long, std::map<std::string, const DesignPoint*>> out;
    const std::string csv = folder_.file(runs_folder::kRunsCsv);
    for (const DesignPoint& p : points_) {
      if (p.runs.empty()) continue;
      const RunResult& first = *p.runs.front();
      const std::string where = csv + ": run " + std::to_string(first.run);
      const long long unit = wholeCell(first.design[0], where);
      if (!out[unit].emplace(first.design[1], &p).second)
        throw AnalysisError(where + ": " + results_.designColumns[0] + " " + first.design[0] + " has " +
                            results_.designColumns[1] + " " + first.design[1] + " twice");
    }
    return out;
  }

  // The value of a key in a run as a share of its range (of the logarithms
  // for a log range).
  double share(const RunResult& r, std::size_t key) const {
    // For a linear range 0 to 4, a value of 1 gives 0.25. For a log range 1 to 100, a value of 10
    // gives ln10/ln100 = 0.5. A non-positive value in a log range throws before the log is taken.
    const DesignKey& k = design_.keys[key];
    std::optional<double> v = cellNumber(r.values[key]);
    if (!v || (k.log && *v <= 0))
      throw AnalysisError(folder_.file(runs_folder::kRunsCsv) + ": run " + std::to_string(r.run) + ": " + k.key + " = \"" +
                          r.values[key] + "\" is not a value of its range");
    if (k.log) return (std::log(*v) - std::log(k.low)) / (std::log(k.high) - std::log(k.low));
    return (*v - k.low) / (k.high - k.low);
  }

  void morris(const sensitivity::Bootstrap& bootstrap) {
    const std::size_t k = design_.keys.size();
    std::vector<std::vector<double>> effects;
    // Each trajectory must hold exactly k+1 steps labelled "0" to "k". For k = 2 that is 6 shares
    // (k per step, step by step) and 3 values.
    for (const auto& [trajectory, steps] : units()) {
      ++out_.units;
      const std::string where = folder_.file(runs_folder::kRunsCsv) + ": trajectory " + std::to_string(trajectory);
      if (steps.size() != k + 1) throw AnalysisError(where + " has " + std::to_string(steps.size()) + " steps, not " + std::to_string(k + 1));
      std::vector<double> shares, values;
      std::string why;
      for (std::size_t s = 0; s <= k; ++s) {
        auto it = steps.find(std::to_string(s));
        if (it == steps.end()) throw AnalysisError(where + " has no step " + std::to_string(s));
        const DesignPoint& p = *it->second;
        for (std::size_t i = 0; i < k; ++i) shares.push_back(share(*p.runs.front(), i));
        // Once one step lacks the metric, no more values are gathered, but the remaining steps are
        // still checked for existence.
        if (why.empty())
          if (std::optional<double> v = pointValue(p, why)) values.push_back(*v);
      }
      // A dropped trajectory still counts in out_.units but adds neither effects nor replicate
      // groups.
      if (!why.empty()) {
        drop(why);
        continue;
      }
      // An invalid_argument thrown by trajectoryEffects is reported with the trajectory's place in
      // runs.csv.
      try {
        sensitivity::TrajectoryEffects e = sensitivity::trajectoryEffects(shares, values, k);
        out_.zeroSteps += e.zeroSteps;
        effects.push_back(std::move(e.effects));
      } catch (const std::invalid_argument& e) {
        throw AnalysisError(where + ": " + e.what());
      }
      for (std::size_t s = 0; s <= k; ++s) use(*steps.at(std::to_string(s)));
    }
    // With every trajectory dropped, out_.morris keeps its default and figures() pads every key
    // with NaN.
    if (!effects.empty()) out_.morris = sensitivity::morrisIndices(effects, bootstrap);
  }

  void sobol(const sensitivity::Bootstrap& bootstrap) {
    const std::size_t k = design_.keys.size();
    // The roles are A, B, then AB:key for each key in design order, and BA:key only for second
    // order. For k = 3 that is 5 roles, or 8 with second order.
    std::vector<std::string> roles = {"A", "B"};
    for (const char* prefix : {"AB:", "BA:"}) {
      // The BA: prefix comes second, so breaking here skips only the BA roles.
      if (prefix[0] == 'B' && !design_.secondOrder) break;
      for (const auto& key : design_.keys) roles.push_back(prefix + key.key);
    }
    sensitivity::SobolOutputs f;
    f.ab.resize(k);
    if (design_.secondOrder) f.ba.resize(k);
    for (const auto& [row, points] : units()) {
      ++out_.units;
      const std::string where = folder_.file(runs_folder::kRunsCsv) + ": base row " + std::to_string(row);
      if (points.size() != roles.size())
        throw AnalysisError(where + " has " + std::to_string(points.size()) + " points, not " + std::to_string(roles.size()));
      std::vector<double> values;
      std::string why;
      for (const std::string& role : roles) {
        auto it = points.find(role);
        if (it == points.end()) throw AnalysisError(where + " has no point " + role);
        if (why.empty())
          if (std::optional<double> v = pointValue(*it->second, why)) values.push_back(*v);
      }
      if (!why.empty()) {
        drop(why);
        continue;
      }
      // values follows the order of roles: 0 is A, 1 is B, 2 to k+1 are the AB roles, and k+2 to
      // 2k+1 are the BA roles.
      f.a.push_back(values[0]);
      f.b.push_back(values[1]);
      for (std::size_t i = 0; i < k; ++i) {
        f.ab[i].push_back(values[2 + i]);
        if (design_.secondOrder) f.ba[i].push_back(values[2 + k + i]);
      }
      for (const std::string& role : roles) use(*points.at(role));
    }
    if (!f.a.empty()) out_.sobol = sensitivity::sobolIndices(f, bootstrap);
  }

  // Uses the replicate groups of every point in every kept unit, across all units.
  void finish() { out_.noiseShare = sensitivity::noiseShare(groups_); }

 private:
  const ExperimentFolder& folder_;
  const Results& results_;
  const Design& design_;
  std::size_t metric_;
  SensitivityAnalysis& out_;
  std::vector<DesignPoint> points_;
  std::vector<std::vector<double>> groups_;
};

// The figures of each key, in the order of the CSV header.
struct Figures {
  std::vector<std::string> names;
  std::vector<std::vector<double>> perKey;
};

// Four figures per key in CSV header order. A key beyond the computed index lists (e.g. when every
// unit was dropped) keeps an empty row that resize fills with NaN.
Figures figures(const SensitivityAnalysis& a) {
  Figures f;
  const std::size_t k = a.keys.size();
  f.perKey.resize(k);
  if (a.method == SampleMethod::Morris) {
    f.names = {"mu", "mu_star", "sigma", "mu_star_conf"};
    const auto& m = a.morris;
    for (std::size_t i = 0; i < k && i < m.mu.size(); ++i) f.perKey[i] = {m.mu[i], m.muStar[i], m.sigma[i], m.muStarConf[i]};
  } else {
    f.names = {"S1", "S1_conf", "ST", "ST_conf"};
    const auto& s = a.sobol;
    for (std::size_t i = 0; i < k && i < s.s1.size(); ++i) f.perKey[i] = {s.s1[i], s.s1Conf[i], s.st[i], s.stConf[i]};
  }
  const double none = std::nan("");
  for (auto& row : f.perKey) row.resize(f.names.size(), none);
  return f;
}

void appendCell(std::string& out, double v) {
  out += ',';
  if (std::isfinite(v)) appendShortest(out, v);
}

// JSON has no NaN or infinity, so non-finite figures become null.
json jsonNumber(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

std::string sampleName(SampleMethod m) { return std::string(sampleMethodName(m)); }

}  // namespace

SensitivityAnalysis analyseRuns(const ExperimentFolder& folder, const AnalysisRequest& request,
                                const std::function<void(long long done, long long total)>& progress) {
  const Design design = readDesign(folder);
  Measures measures = folderMeasures(folder, request.moreMetrics);
  std::vector<std::string> names;
  // metric starts at the count to mean "not found"; with duplicate names the last match wins.
  std::size_t metric = measures.metrics.size();
  for (std::size_t i = 0; i < measures.metrics.size(); ++i) {
    names.push_back(measures.metrics[i].name);
    if (names.back() == request.metric) metric = i;
  }
  if (metric == measures.metrics.size())
    throw AnalysisError("--metric " + request.metric + ": no metric of that name (the metrics are: " + listOf(names) + ")");

  SensitivityAnalysis out;
  out.method = design.method;
  out.metric = request.metric;
  out.keys = design.keys;
  out.secondOrder = design.secondOrder;
  GatherOptions gather;
  gather.askScheduler = false;
  gather.progress = progress;
  const Results results = gatherResults(folder, measures, gather);
  // The analyser writes into out through a reference, so out is complete once finish() returns.
  Analyser analyser(folder, results, design, metric, out);
  analyser.groupPoints();
  if (design.method == SampleMethod::Morris) analyser.morris(request.bootstrap);
  else analyser.sobol(request.bootstrap);
  analyser.finish();
  return out;
}

std::string analysisCsv(const SensitivityAnalysis& a) {
  const Figures f = figures(a);
  std::string out = "key";
  // The header reads e.g. "key,mu,mu_star,sigma,mu_star_conf".
  for (const auto& n : f.names) (out += ',') += n;
  out += '\n';
  for (std::size_t i = 0; i < a.keys.size(); ++i) {
    out += a.keys[i].key;
    for (double v : f.perKey[i]) appendCell(out, v);
    out += '\n';
  }
  return out;
}

std::string analysisPairsCsv(const SensitivityAnalysis& a) {
  std::string out = "key1,key2,S2,S2_conf\n";
  for (const auto& p : a.sobol.s2) {
    // first and second index into a.keys, which is the design's key list.
    out += a.keys[p.first].key + ',' + a.keys[p.second].key;
    appendCell(out, p.s2);
    appendCell(out, p.s2Conf);
    out += '\n';
  }
  return out;
}

std::string analysisJson(const SensitivityAnalysis& a) {
  json j;
  j["method"] = sampleName(a.method);
  j["metric"] = a.metric;
  j["runs_used"] = a.runsUsed;
  j["dropped"] = a.dropped;
  j["noise_share"] = a.noiseShare ? json(*a.noiseShare) : json(nullptr);
  // zero_steps is written only for Morris; the S2 array only for second-order Sobol.
  if (a.method == SampleMethod::Morris) j["zero_steps"] = a.zeroSteps;
  const Figures f = figures(a);
  json keys = json::array();
  for (std::size_t i = 0; i < a.keys.size(); ++i) {
    json k;
    k["key"] = a.keys[i].key;
    for (std::size_t c = 0; c < f.names.size(); ++c) k[f.names[c]] = jsonNumber(f.perKey[i][c]);
    keys.push_back(std::move(k));
  }
  j["keys"] = std::move(keys);
  if (a.secondOrder) {
    json pairs = json::array();
    for (const auto& p : a.sobol.s2)
      pairs.push_back({{"keys", {a.keys[p.first].key, a.keys[p.second].key}}, {"S2", jsonNumber(p.s2)}, {"S2_conf", jsonNumber(p.s2Conf)}});
    j["S2"] = std::move(pairs);
  }
  return jsonText(j) + "\n";
}

std::vector<std::string> writeAnalysisFiles(const ExperimentFolder& folder, const SensitivityAnalysis& a) {
  const std::string dir = folder.file(runs_folder::kAnalysis);
  std::error_code ec;
  // With an error_code, an existing folder is not an error, so rewriting the analysis reuses it.
  std::filesystem::create_directory(dir, ec);
  if (ec) throw SaveError(dir, "cannot make the folder: " + ec.message());
  // The files are named after the metric, and each is replaced atomically. The .S2.csv file exists
  // only for second order.
  std::vector<std::string> written = {dir + "/" + a.metric + ".csv"};
  writeFileAtomically(written.back(), analysisCsv(a));
  if (a.secondOrder) {
    written.push_back(dir + "/" + a.metric + ".S2.csv");
    writeFileAtomically(written.back(), analysisPairsCsv(a));
  }
  return written;
}

Chart analysisChart(const std::string& name, const SensitivityAnalysis& a) {
  Chart chart;
  // Reads as kept units of all units followed by the unit name, e.g. 18 of 20.
  std::string used = std::to_string(a.units - a.dropped) + " of " + std::to_string(a.units) + " " + a.unitName();
  if (a.noiseShare) {
    char share[32];
    // Two significant digits in general format, e.g. 0.1234 becomes "0.12".
    auto end = std::to_chars(share, share + sizeof share, *a.noiseShare, std::chars_format::general, 2).ptr;
    used += "; noise share " + std::string(share, end);
  }
  // With nothing to plot, the chart carries only a title and a note quoting the first drop reason.
  if (a.empty()) {
    chart.title = name + ": sensitivity of " + a.metric;
    chart.note = "No " + std::string(a.method == SampleMethod::Morris ? "trajectory" : "base row") + " has " + a.metric +
                 " for every run (" + a.firstDropped + ").";
    return chart;
  }
  const Figures f = figures(a);
  if (a.method == SampleMethod::Sobol) {
    chart.title = name + ": Sobol indices of " + a.metric + " with their 95 % intervals (" + used + ")";
    chart.yLabel = "share of the variance of " + a.metric;
    chart.xLabel = "key";
    // S1 left of each key's place, ST right of it.
    for (int which = 0; which < 2; ++which) {
      const double offset = which == 0 ? -0.2 : 0.2;
      // The second field, which, is the number the legend pairs with S1 (0) or ST (1).
      ChartLayer bars{ChartLayer::Kind::Bars, which, {}, {}, {}, {}, 1, 0, 0.38, {}};
      ChartLayer errors{ChartLayer::Kind::ErrorBars, 7, {}, {}, {}, {}, 1, 0, 0, {}};
      for (std::size_t i = 0; i < a.keys.size(); ++i) {
        const double x = static_cast<double>(i + 1) + offset, v = f.perKey[i][2 * which], conf = f.perKey[i][2 * which + 1];
        // A NaN index gives neither a bar nor an interval; a finite index without a finite
        // interval gets a bar only.
        if (!std::isfinite(v)) continue;
        bars.x.push_back(x);
        bars.y.push_back(v);
        if (!std::isfinite(conf)) continue;
        errors.x.push_back(x);
        errors.low.push_back(v - conf);
        errors.high.push_back(v + conf);
      }
      if (!bars.x.empty()) chart.layers.push_back(std::move(bars));
      if (!errors.x.empty()) chart.layers.push_back(std::move(errors));
    }
    for (std::size_t i = 0; i < a.keys.size(); ++i) chart.xCategories.emplace_back(static_cast<double>(i + 1), a.keys[i].key);
    chart.legend = {{"S1 (first order)", 0}, {"ST (total)", 1}};
  } else {
    chart.title = name + ": Morris screening of " + a.metric + " (" + used + ")";
    chart.xLabel = "mu* (mean absolute elementary effect, per whole range)";
    chart.yLabel = "sigma (spread of the effects)";
    chart.fromZero = true;
    // Each key is one labelled dot at (mu*, sigma); a key missing either figure is left out.
    ChartLayer dots{ChartLayer::Kind::Dots, 0, {}, {}, {}, {}, 1, 0, 0, {}};
    for (std::size_t i = 0; i < a.keys.size(); ++i) {
      const double muStar = f.perKey[i][1], sigma = f.perKey[i][2];
      if (!std::isfinite(muStar) || !std::isfinite(sigma)) continue;
      dots.x.push_back(muStar);
      dots.y.push_back(sigma);
      dots.labels.push_back(a.keys[i].key);
    }
    if (!dots.x.empty()) chart.layers.push_back(std::move(dots));
  }
  if (a.dropped > 0) chart.note = std::to_string(a.dropped) + " " + a.unitName() + " dropped (first: " + a.firstDropped + ").";
  // An empty chart's note replaces the drop note set just above.
  if (chart.empty()) chart.note = "No index of " + a.metric + " has a value: the metric does not vary.";
  return chart;
}

}  // namespace pellumar
