/*
 * Builds a runs folder's results: readRunsCsv turns runs.csv into one RunResult per run,
 * gatherResults adds each run's status and, for finished runs, metrics from a current metrics.json
 * or else from the outputs, and summarizePoints summarizes each point's replicates per metric.
 * PointSummary and PointRow hold pointers into Results::runs, so that vector must outlive them and
 * not change size. collectResults runs the steps in order: declarations, database, gathering,
 * summary, then the database and the two CSV files.
 */
#include "experiment/collect.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <set>
#include <stdexcept>

#include "experiment/experiment_file.h"
#include "experiment/experiment_status.h"
#include "experiment/measures_file.h"
#include "experiment/parallel.h"
#include "experiment/results_db.h"
#include "experiment/run_outputs.h"
#include "io/atomic_file.h"
#include "io/number_text.h"
#include "results/output_table.h"

namespace pellumar {

namespace {

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened throws std::runtime_error naming it; folderMeasures turns that
  // into an ExperimentError.
  if (!in) throw std::runtime_error("cannot read " + path);
  // In one piece: runs.csv of a large design holds tens of megabytes.
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

long long wholeNumber(std::string_view text, const std::string& where) {
  std::optional<double> v = cellNumber(text);
  // Only values that survive conversion to long long and back unchanged pass, so "3" and "3.0"
  // give 3 while "3.5" or a non-number throws, naming the cell and its file and line.
  if (!v || *v != static_cast<double>(static_cast<long long>(*v)))
    throw std::runtime_error(where + ": \"" + std::string(text) + "\" is not a whole number");
  return static_cast<long long>(*v);
}

// RFC 4180: a field holding a separator, a quote or a line break is quoted.
void appendField(std::string& out, std::string_view s) {
  // Fields without a comma, quote, CR or LF go out bare; otherwise, for example, a"b becomes
  // "a""b".
  if (s.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += s;
    return;
  }
  out += '"';
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void appendNumber(std::string& out, const std::optional<double>& v) {
  if (v) appendShortest(out, *v);
}

// The columns runs.csv ends with for a sensitivity design: never a key's
// name, which is in capitals.
bool isDesignColumn(std::string_view name) {
  return name == "trajectory" || name == "step" || name == "base_row" || name == "role";
}

// The runs of runs.csv, in run order, with their parameters.
std::vector<RunResult> readRunsCsv(const ExperimentFolder& folder, std::vector<std::string>& columns,
                                   std::vector<std::string>& designColumns) {
  const std::string path = folder.file(runs_folder::kRunsCsv);
  const std::string text = readText(path);
  DelimitedReader reader(text, Separator::Comma, false);
  // The header's first five names must be exactly the fixed ones, in this order.
  if (!reader.next()) throw std::runtime_error(path + " is empty");
  const auto& header = reader.fields();
  constexpr std::string_view kFixed[] = {"run", "point", "replicate", "scenario", "setup"};
  for (std::size_t i = 0; i < std::size(kFixed); ++i)
    if (i >= header.size() || header[i] != kFixed[i])
      throw std::runtime_error(path + ": the header does not start with run,point,replicate,scenario,setup");
  // Varied keys run from the sixth column to the first design column, and everything after it is
  // design: run,point,replicate,scenario,setup,RATE,SIZE,trajectory,step gives columns RATE,SIZE,
  // design trajectory,step, keyEnd 7 and width 9.
  auto design = std::find_if(header.begin() + std::size(kFixed), header.end(), isDesignColumn);
  columns.assign(header.begin() + std::size(kFixed), design);
  designColumns.assign(design, header.end());
  const std::size_t keyEnd = std::size(kFixed) + columns.size();
  const std::size_t width = header.size();
  std::vector<RunResult> runs;
  runs.reserve(static_cast<std::size_t>(folder.runs));
  while (reader.next()) {
    const auto& f = reader.fields();
    const std::string where = path + ":" + std::to_string(reader.line());
    // Each row must match the header's width, which keeps the slices at 5 and keyEnd below in
    // range.
    if (f.size() != width)
      throw std::runtime_error(where + ": " + std::to_string(f.size()) + " fields where the header has " + std::to_string(width));
    RunResult r;
    r.run = wholeNumber(f[0], where);
    r.point = wholeNumber(f[1], where);
    r.replicate = static_cast<int>(wholeNumber(f[2], where));
    r.scenario = f[3];
    r.setup = f[4];
    r.values.assign(f.begin() + 5, f.begin() + static_cast<std::ptrdiff_t>(keyEnd));
    r.design.assign(f.begin() + static_cast<std::ptrdiff_t>(keyEnd), f.end());
    // Runs must be numbered 1, 2, 3 in file order, so run n sits at index n - 1.
    if (r.run != static_cast<long long>(runs.size()) + 1)
      throw std::runtime_error(where + ": run " + std::to_string(r.run) + " where run " + std::to_string(runs.size() + 1) +
                               " belongs");
    runs.push_back(std::move(r));
  }
  if (static_cast<long long>(runs.size()) != folder.runs)
    throw std::runtime_error(path + " lists " + std::to_string(runs.size()) + " run(s) where the experiment has " +
                             std::to_string(folder.runs));
  return runs;
}

// The run's metrics from its metrics.json, when they were taken under these
// declarations and hold every metric.
bool metricsFromFile(RunResult& r, const std::string& runDir, const Measures& measures, const std::string& sha) {
  std::optional<RunMetrics> file = readMetricsFile(runDir);
  // No file, a file taken under other declarations (a different hash) or any declared metric
  // absent returns false with r.metrics untouched, and the caller reads the outputs instead.
  if (!file || file->declarations != sha) return false;
  std::vector<MetricValue> values;
  values.reserve(measures.metrics.size());
  // Values follow the order of measures.metrics, not the file's, so index m is metric m everywhere
  // else.
  for (const MetricDeclaration& m : measures.metrics) {
    const MetricValue* v = file->find(m.name);
    if (!v) return false;
    values.push_back(*v);
  }
  r.metrics = std::move(values);
  return true;
}

}  // namespace

long long Results::finished() const {
  long long n = 0;
  for (const auto& r : runs) n += r.finished();
  return n;
}

long long Results::missingValues() const {
  long long n = 0;
  for (const auto& r : runs)
    for (const auto& v : r.metrics) n += v.missing();
  return n;
}

Measures folderMeasures(const ExperimentFolder& folder, const std::string& moreFile) {
  const std::string path = folder.file(runs_folder::kExperimentToml);
  std::string text;
  try {
    text = readText(path);
  } catch (const std::runtime_error&) {
    // Any read failure becomes an ExperimentError at position 0, 0 of experiment.toml.
    throw ExperimentError(path, 0, 0, "cannot read the planned experiment");
  }
  Measures measures = measuresOfExperimentText(text, path);
  if (!moreFile.empty()) addMeasures(measures, readMeasuresFile(moreFile));
  return measures;
}

Results gatherResults(const ExperimentFolder& folder, const Measures& measures, const GatherOptions& options) {
  Results results;
  results.name = folder.name;
  results.measures = measures;
  results.runs = readRunsCsv(folder, results.columns, results.designColumns);
  ExperimentStatus status = readExperimentStatus(folder, options.askScheduler);
  // The declarations' hash that each metrics.json must carry to count as current.
  const std::string sha = measuresSha256(measures);
  const long long total = static_cast<long long>(results.runs.size());
  // Touches only run i's entry, plus whatever the series visitor does, which lets the non-series
  // path run it side by side.
  auto take = [&](std::size_t i) {
    RunResult& r = results.runs[i];
    r.status = status.runs[i];
    // A finished run with series always takes metrics from its outputs, each table passing through
    // options.series; without series, metrics.json is used unless recompute is set or the file is
    // missing, stale or incomplete; with series but no metrics declared, the outputs are read only
    // for the visitor and metrics stays empty. Unfinished runs keep just their status.
    if (r.finished() && !measures.metrics.empty()) {
      const std::string dir = folder.runDir(r.run);
      if (options.series) {
        r.metrics = takeMetrics(dir, measures, [&](const OutputDeclaration& o, const OutputTable& t) { options.series(r, o, t); });
        r.fromOutputs = true;
      } else if (options.recompute || !metricsFromFile(r, dir, measures, sha)) {
        r.metrics = takeMetrics(dir, measures);
        r.fromOutputs = true;
      }
    } else if (r.finished() && options.series) {
      takeMetrics(folder.runDir(r.run), measures, [&](const OutputDeclaration& o, const OutputTable& t) { options.series(r, o, t); });
    }
  };
  if (options.series) {
    // The series go into one database, one run after the other.
    for (std::size_t i = 0; i < results.runs.size(); ++i) {
      take(i);
      // Progress every 256 runs and after the last: 600 runs report 256, 512 and 600.
      if (options.progress && ((i + 1) % 256 == 0 || static_cast<long long>(i + 1) == total))
        options.progress(static_cast<long long>(i + 1), total);
    }
  } else {
    // Each run's metrics land in its own row: the runs are read side by side.
    parallelFor(results.runs.size(), take, [&](std::size_t done) {
      if (options.progress) options.progress(static_cast<long long>(done), total);
    });
  }
  return results;
}

std::vector<PointSummary> summarizePoints(const Results& results) {
  // The runs of each point, in point order.
  std::map<long long, std::vector<const RunResult*>> points;
  // Map keys put points in ascending order; each point's runs stay in run order.
  for (const RunResult& r : results.runs) points[r.point].push_back(&r);
  std::vector<PointSummary> out;
  for (const auto& [point, runs] : points) {
    // Point-major, one entry per metric: 2 points and 3 metrics give 6 entries, and no metrics
    // declared gives none at all.
    for (std::size_t m = 0; m < results.measures.metrics.size(); ++m) {
      std::vector<double> values;
      for (const RunResult* r : runs)
        if (r->finished() && m < r->metrics.size() && r->metrics[m].value) values.push_back(*r->metrics[m].value);
      out.push_back({runs.front(), m, summarize(std::move(values))});
    }
  }
  return out;
}

std::string resultsCsv(const Results& results) {
  // Header order matches the row writes below: fixed columns, varied keys, design columns, state,
  // one column per metric.
  std::string out = "run,point,replicate,scenario,setup";
  for (const auto& c : results.columns) (out += ',') += c;
  for (const auto& c : results.designColumns) (out += ',') += c;
  out += ",state";
  for (const auto& m : results.measures.metrics) (out += ',') += m.name;
  out += '\n';
  for (const RunResult& r : results.runs) {
    appendInt(out, r.run);
    out += ',';
    appendInt(out, r.point);
    out += ',';
    appendInt(out, r.replicate);
    out += ',';
    appendField(out, r.scenario);
    out += ',';
    appendField(out, r.setup);
    for (const auto* list : {&r.values, &r.design})
      for (const auto& v : *list) {
        out += ',';
        appendField(out, v);
      }
    out += ',';
    out += stateName(r.status.state);
    for (std::size_t m = 0; m < results.measures.metrics.size(); ++m) {
      out += ',';
      // Runs without metrics, such as unfinished ones, still get an empty cell per metric, keeping
      // the header's width.
      if (m < r.metrics.size()) appendNumber(out, r.metrics[m].value);
    }
    out += '\n';
  }
  return out;
}

std::string summaryCsv(const Results& results, const std::vector<PointSummary>& summary) {
  std::string out = "point,scenario,setup";
  for (const auto& c : results.columns) (out += ',') += c;
  out += ",metric,n,mean,sd,se,ci95_low,ci95_high,min,median,max\n";
  for (const PointSummary& p : summary) {
    appendInt(out, p.point->point);
    out += ',';
    appendField(out, p.point->scenario);
    out += ',';
    appendField(out, p.point->setup);
    for (const auto& v : p.point->values) {
      out += ',';
      appendField(out, v);
    }
    out += ',';
    // p.metric indexes these results' metrics directly, so summary must come from summarizePoints
    // on the same results.
    out += results.measures.metrics[p.metric].name;
    out += ',';
    appendInt(out, p.summary.n);
    for (const auto* v : {&p.summary.mean, &p.summary.sd, &p.summary.se, &p.summary.ci95Low, &p.summary.ci95High,
                          &p.summary.min, &p.summary.median, &p.summary.max}) {
      out += ',';
      appendNumber(out, *v);
    }
    out += '\n';
  }
  return out;
}

std::vector<PointRow> pointRows(const Results& results, const std::vector<PointSummary>& summary) {
  std::vector<PointRow> rows;
  std::map<long long, std::size_t> rowOf;
  const std::size_t metrics = results.measures.metrics.size();
  for (const PointSummary& p : summary) {
    auto [it, added] = rowOf.emplace(p.point->point, rows.size());
    // First pass: one row per point in the summary, with each metric's summary placed at its
    // index.
    if (added) rows.push_back({p.point, {}, std::vector<Summary>(metrics)});
    if (p.metric < metrics) rows[it->second].metrics[p.metric] = p.summary;
  }
  // A point without metrics has no summary row: it is still a point.
  for (const RunResult& r : results.runs) {
    auto [it, added] = rowOf.emplace(r.point, rows.size());
    if (added) rows.push_back({&r, {}, std::vector<Summary>(metrics)});
    // Every run is added to its point's row in run order; a point first met here, as when no
    // metrics are declared, gets default summaries.
    rows[it->second].runs.push_back(r.run);
  }
  std::sort(rows.begin(), rows.end(), [](const PointRow& a, const PointRow& b) { return a.point->point < b.point->point; });
  return rows;
}

std::string pointRowsCsv(const Results& results, const std::vector<PointRow>& rows, const std::vector<std::size_t>& order) {
  std::string out = "point,scenario,setup";
  for (const auto& c : results.columns) (out += ',') += c;
  for (const auto& m : results.measures.metrics)
    for (const char* part : {"_mean", "_ci95_low", "_ci95_high", "_n"}) ((out += ',') += m.name) += part;
  out += '\n';
  for (std::size_t i : order) {
    // order may repeat or skip rows; an index past the end makes rows.at throw std::out_of_range.
    const PointRow& row = rows.at(i);
    appendInt(out, row.point->point);
    out += ',';
    appendField(out, row.point->scenario);
    out += ',';
    appendField(out, row.point->setup);
    for (const auto& v : row.point->values) {
      out += ',';
      appendField(out, v);
    }
    for (const Summary& s : row.metrics) {
      for (const auto* v : {&s.mean, &s.ci95Low, &s.ci95High}) {
        out += ',';
        appendNumber(out, *v);
      }
      out += ',';
      // n is written even when 0; absent statistics stay empty cells.
      appendInt(out, s.n);
    }
    out += '\n';
  }
  return out;
}

MetricShortfall metricShortfall(const ExperimentFolder& folder, const std::vector<RunStatus>& runs, const Measures& measures) {
  MetricShortfall out;
  if (measures.metrics.empty()) return out;
  std::map<MissingWhy, ShortfallGroup> groups;
  const std::string sha = measuresSha256(measures);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].state != RunState::Finished) continue;
    const long long run = static_cast<long long>(i) + 1;
    std::optional<RunMetrics> file = readMetricsFile(folder.runDir(run));
    std::vector<std::pair<MissingWhy, std::string>> lacking;  // why, example
    // A missing metrics.json counts as NotTaken and a stale one as Outdated, once for the whole
    // run; otherwise each metric absent from the file or recorded as missing adds its own reason.
    if (!file) {
      lacking.emplace_back(MissingWhy::NotTaken, "run " + folder.runName(run));
    } else if (file->declarations != sha) {
      lacking.emplace_back(MissingWhy::Outdated, "run " + folder.runName(run));
    } else {
      for (const MetricDeclaration& m : measures.metrics) {
        const MetricValue* v = file->find(m.name);
        if (!v) lacking.emplace_back(MissingWhy::NotTaken, "run " + folder.runName(run) + " " + m.name + ": not in metrics.json");
        else if (v->missing()) lacking.emplace_back(v->why, "run " + folder.runName(run) + " " + m.name + ": " + v->reason);
      }
    }
    if (lacking.empty()) continue;
    ++out.runs;
    std::set<MissingWhy> counted;
    for (auto& [why, example] : lacking) {
      // A run counts once per reason, and the example is the first entry of the first run with
      // that reason: runs 3 and 5 both outdated give runs 2 with run 3's example.
      if (!counted.insert(why).second) continue;
      ShortfallGroup& g = groups[why];
      g.why = why;
      if (g.runs++ == 0) g.example = std::move(example);
    }
  }
  for (const auto& info : kMissingReasons)
    if (auto it = groups.find(info.why); it != groups.end()) out.groups.push_back(std::move(it->second));
  return out;
}

CollectOutcome collectResults(const ExperimentFolder& folder, const CollectOptions& options) {
  CollectOutcome outcome;
  Measures measures = folderMeasures(folder, options.moreMetrics);
  // Opened before gathering so series can go in as runs are read; options.building learns the
  // temporary path before any run is read.
  ResultsDatabase db(folder.file(runs_folder::kResultsDb), options.series);
  if (options.building) options.building(db.temporaryPath());
  GatherOptions gather;
  gather.recompute = options.recompute;
  gather.progress = options.progress;
  if (options.series)
    gather.series = [&](const RunResult& r, const OutputDeclaration& o, const OutputTable& t) {
      outcome.seriesValues += db.addSeries(r.run, o, t);
    };
  outcome.results = gatherResults(folder, measures, gather);
  outcome.summary = summarizePoints(outcome.results);
  // The database is completed before the two CSV files, each written in full before it replaces
  // the old one.
  db.finish(outcome.results, outcome.summary);
  writeFileAtomically(folder.file(runs_folder::kResultsCsv), resultsCsv(outcome.results));
  writeFileAtomically(folder.file(runs_folder::kSummaryCsv), summaryCsv(outcome.results, outcome.summary));
  return outcome;
}

}  // namespace pellumar
