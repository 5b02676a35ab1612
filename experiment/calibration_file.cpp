/*
 * Reads and checks a calibration file. The shared experiment reader parses the TOML and passes
 * each top-level key it does not know to CalibrateReader. CalibrateReader refuses experiment-only
 * tables, fills a Calibration from [calibrate] and its priors, and records where each key stands.
 * After the experiment part is read, finish checks what spans tables and only then reads and
 * checks the observed file; every refusal throws ExperimentError with file, line and column. When
 * a draft is wanted, parseCalibration builds it from the same reading, with the priors back in
 * their written order.
 */
#include "experiment/calibration_file.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "experiment/calibration_draft.h"
#include "experiment/experiment_toml.h"
#include "io/number_text.h"

namespace pellumar {

// Here rather than beside the rest of the draft: the reader fills one, and
// the fuzzers build the reader without the draft's file.
CalibrationDraft::CalibrationDraft() = default;
CalibrationDraft::CalibrationDraft(const CalibrationDraft&) = default;
CalibrationDraft::CalibrationDraft(CalibrationDraft&&) noexcept = default;
CalibrationDraft& CalibrationDraft::operator=(const CalibrationDraft&) = default;
CalibrationDraft& CalibrationDraft::operator=(CalibrationDraft&&) noexcept = default;
CalibrationDraft::~CalibrationDraft() = default;

namespace {

namespace fs = std::filesystem;

// The largest 32-bit signed value; the ends of a prior on a whole-number key must lie from
// -kMaxInt - 1 to kMaxInt.
constexpr long long kMaxInt = 2147483647LL;

SourcePlace placeOf(const toml::source_region& r) {
  // A place is the start of the node's or key's source region, with its line and column narrowed
  // to int.
  return {static_cast<int>(r.begin.line), static_cast<int>(r.begin.column)};
}

// The tables an experiment has and a calibration has not, with what to do instead.
struct RefusedRow {
  std::string_view name, why;
};
// Checked in read before anything else, so an experiment table in a calibration file is refused
// with its own reason instead of the generic list of known keys.
constexpr RefusedRow kRefused[] = {
    {"vary", "a calibration draws its values from [calibrate.priors], not from [vary]"},
    {"sample", "a calibration draws its values from [calibrate.priors], not from [sample]"},
    {"scenario", "a calibration has no scenarios: calibrate each one in a file of its own"},
    {"replicates", "in a calibration, replicates belongs under [calibrate]"},
    {"order", "a calibration orders its runs itself"},
};

// The character column where field `index` of the record starting on
// `line` begins (1 when it cannot be told). The file is read again from its
// start as the table was: a reader started at that line would take a
// byte-order mark there for the file's own and read the line differently.
int fieldColumn(std::string_view text, int line, Separator separator, std::size_t index) {
  DelimitedReader reader(text, separator, true);
  try {
    // Advances record by record until the record at or past `line`; a table error on the way gives
    // the fallback column 1.
    while (reader.next() && reader.line() < line) {
    }
  } catch (const TableError&) {
    return 1;
  }
  if (reader.line() != line || index >= reader.fields().size()) return 1;
  std::size_t start = 0;
  for (int l = 1; l < line && start < text.size(); ++start)
    if (text[start] == '\n') ++l;
  const char* at = reader.fields()[index].data();
  if (at < text.data() + start || at > text.data() + text.size()) return 1;  // a cell unquoted into a copy
  // The column counts bytes from the line's start, from 1: a cell beginning at the line's third
  // byte gives 3.
  std::size_t column = static_cast<std::size_t>(at - (text.data() + start)) + 1;
  if (column > 1 && text[start + column - 2] == '"') --column;  // the quote opens the cell
  return static_cast<int>(column);
}

// Holds the Calibration being filled, by reference, and the place of every [calibrate] key met.
// read is called for each top-level key the experiment reader passes on, and calibrate once for
// [calibrate]. finish is called once after the whole file, when c_.experiment is already set.
class CalibrateReader {
 public:
  CalibrateReader(const std::string& path, Calibration& into) : path_(path), c_(into) {}

  // Every check of the calibration file ends here, naming path_ as the file; the observed file's
  // errors are thrown with that file's own path instead.
  [[noreturn]] void fail(SourcePlace at, const std::string& message) const {
    throw ExperimentError(path_, at.line, at.column, message);
  }
  SourcePlace at(const toml::node& n) const { return placeOf(n.source()); }
  SourcePlace at(const toml::key& k) const { return placeOf(k.source()); }

  // Returns false for keys it does not own, leaving them to the experiment reader, which refuses
  // what neither knows.
  bool read(const toml::key& name, const toml::node& value) {
    for (const RefusedRow& r : kRefused)
      if (name.str() == r.name) fail(at(name), std::string(r.why));
    if (name.str() != "calibrate") return false;
    calibrate(value);
    return true;
  }

  // Refuses non-strings and empty strings, so every text key read under [calibrate] is non-empty.
  std::string text(const toml::node& n, const std::string& what) const {
    auto s = n.as_string();
    if (!s) fail(at(n), what + " must be a text in quotes, not " + detail::tomlKind(n));
    if (s->get().empty()) fail(at(n), what + " is empty");
    return s->get();
  }

  // Integers are widened to double; floats must be finite, so inf and nan are refused.
  double number(const toml::node& n, const std::string& what) const {
    if (auto i = n.as_integer()) return static_cast<double>(i->get());
    if (auto f = n.as_floating_point()) {
      if (!std::isfinite(f->get())) fail(at(n), what + " must be a finite number");
      return f->get();
    }
    // fail never returns, so nothing follows it.
    fail(at(n), what + " must be a number, not " + detail::tomlKind(n));
  }

  // Both bounds are inclusive; a float, even 3.0, is refused as not a whole number.
  long long whole(const toml::node& n, const std::string& what, long long least, long long most) const {
    auto i = n.as_integer();
    if (!i) fail(at(n), what + " must be a whole number, not " + detail::tomlKind(n));
    if (i->get() < least) fail(at(n), what + " must be at least " + std::to_string(least));
    if (i->get() > most) fail(at(n), what + " must be at most " + std::to_string(most));
    return i->get();
  }

  void calibrate(const toml::node& n) {
    auto table = n.as_table();
    if (!table) fail(at(n), "calibrate must be a table: [calibrate]");
    // The table's place is where the "needs" messages point, since a missing key has no place of
    // its own.
    c_.calibratePlace = at(n);
    seen_ = true;
    for (const auto& [k, v] : *table) {
      const std::string key(k.str());
      const std::string what = "[calibrate] " + key;
      // Every key met is recorded, priors included; the "needs" checks after the loop test
      // presence here.
      places_[key] = at(v);
      if (key == "observed") {
        // written_ keeps the path as typed for messages and the draft; observedFile is the
        // resolved path that readObserved opens.
        written_ = text(v, what);
        c_.observedFile = resolve(written_);
      } else if (key == "observed_time") {
        c_.observedTime = text(v, what);
      } else if (key == "observed_column") {
        c_.observedColumn = text(v, what);
      } else if (key == "output") {
        c_.output = text(v, what);
      } else if (key == "column") {
        c_.column = text(v, what);
      } else if (key == "distance") {
        // A non-string distance reads as "", so it gets the same message listing every known name,
        // without the "not" part.
        std::string d = v.as_string() ? v.as_string()->get() : "";
        auto kind = abc::distanceFromName(d);
        if (!kind) {
          std::string names;
          for (const auto& info : abc::kDistances) names += (names.empty() ? "" : " | ") + std::string(info.name);
          fail(at(v), what + " is one of " + names + (d.empty() ? "" : ", not \"" + d + "\""));
        }
        c_.distance = *kind;
      } else if (key == "population") {
        c_.population = whole(v, what, 2, 1000000);
      } else if (key == "generations") {
        c_.generations = static_cast<int>(whole(v, what, 1, 1000));
      } else if (key == "epsilon_quantile") {
        c_.epsilonQuantile = number(v, what);
        // The bounds are 0 excluded and 1 included: 0.5 passes, while 0 and 1.5 are refused.
        if (!(c_.epsilonQuantile > 0 && c_.epsilonQuantile <= 1))
          fail(at(v), what + " lies above 0 and at most 1 (the share of accepted distances under the next tolerance)");
      } else if (key == "min_epsilon") {
        c_.minEpsilon = number(v, what);
        if (c_.minEpsilon < 0) fail(at(v), what + " cannot be negative: distances are not");
      } else if (key == "max_runs") {
        c_.maxRuns = whole(v, what, 1, 1000000000);
      } else if (key == "replicates") {
        c_.replicates = static_cast<int>(whole(v, what, 1, 1000));
      } else if (key == "seed") {
        // The range stays within what a TOML integer holds; the cast to unsigned keeps each
        // accepted value unchanged.
        c_.seed = static_cast<std::uint64_t>(whole(v, what, 0, INT64_MAX));
      } else if (key == "priors") {
        priors(v);
      } else {
        fail(at(k), "[calibrate] knows observed, observed_time, observed_column, output, column, distance, population, "
                    "generations, epsilon_quantile, min_epsilon, max_runs, replicates, seed and [calibrate.priors], not \"" +
                        key + "\"");
      }
    }
    // Checked after the loop, so the keys may stand in any order within [calibrate].
    for (const char* needed : {"observed", "observed_time", "observed_column", "output", "column"})
      if (!places_.count(needed)) fail(c_.calibratePlace, std::string("[calibrate] needs ") + needed);
    if (!places_.count("priors")) fail(c_.calibratePlace, "[calibrate] needs [calibrate.priors]: the keys to calibrate and their ranges");
  }

  void priors(const toml::node& n) {
    auto table = n.as_table();
    if (!table) fail(at(n), "priors must be a table: [calibrate.priors]");
    for (const auto& [k, v] : *table) {
      const CatalogueKey* key = detail::settableKey(path_, k, "[calibrate.priors]");
      const std::string what = "[calibrate.priors] " + std::string(k.str());
      if (key->type == ValueType::Text) fail(at(k), what + " is a text key; a prior needs a key that takes a number");
      // A switch's codes name choices, not amounts: there is nothing between them to search.
      if (!key->choices.empty())
        fail(at(k), what + " is a switch (its values are choices, not amounts); a prior needs a key that takes a quantity: "
                           "calibrate each choice in a file of its own, with the switch under [set]");
      auto range = v.as_table();
      if (!range) fail(at(v), what + " takes { low = .., high = .. } (and scale = \"log\" for a log-uniform prior)");
      // The prior's place is its key's place, which parseCalibration later sorts by to recover the
      // written order.
      CalibrationPrior p{key, 0, 0, false, at(k)};
      const toml::node *low = nullptr, *high = nullptr;
      for (const auto& [fk, fv] : *range) {
        if (fk.str() == "low") low = &fv;
        else if (fk.str() == "high") high = &fv;
        else if (fk.str() == "scale") {
          // A non-string scale reads as "" and is refused with the plain message; an explicit
          // "linear" leaves logScale false.
          std::string s = fv.as_string() ? fv.as_string()->get() : "";
          if (s == "log") p.logScale = true;
          else if (s != "linear") fail(at(fv), what + ": scale is \"linear\" or \"log\"" + (s.empty() ? "" : ", not \"" + s + "\""));
        } else {
          fail(at(fk), what + ": a prior knows low, high and scale, not \"" + std::string(fk.str()) + "\"");
        }
      }
      if (!low || !high) fail(at(v), what + " needs both low and high");
      // For whole-number keys both ends must be TOML integers within 32 bits. This is checked
      // before number() converts them, so 2.5 is refused showing "2.5".
      if (key->type == ValueType::Int) {
        for (const toml::node* e : {low, high}) {
          if (!e->is_integer()) fail(at(*e), what + " takes whole numbers, not " + (e->is_floating_point() ? formatShortest(e->as_floating_point()->get()) : detail::tomlKind(*e)));
          if (e->as_integer()->get() < -kMaxInt - 1 || e->as_integer()->get() > kMaxInt)
            fail(at(*e), what + " is too large for a whole-number key");
        }
      }
      p.low = number(*low, what + ": low");
      p.high = number(*high, what + ": high");
      // Equal ends are refused too: low 1 with high 1 fails.
      if (p.low >= p.high)
        fail(at(v), what + ": low (" + formatShortest(p.low) + ") must lie below high (" + formatShortest(p.high) + ")");
      // Only low needs checking: high lies above low, so it is then positive as well.
      if (p.logScale && p.low <= 0) fail(at(*low), what + ": a log-uniform prior needs low above zero");
      c_.priors.push_back(p);
    }
    if (c_.priors.empty()) fail(at(n), "[calibrate.priors] names no key");
    // Sorted by comparing the key pointers, the order Calibration::priors keeps.
    std::sort(c_.priors.begin(), c_.priors.end(), [](const CalibrationPrior& a, const CalibrationPrior& b) { return a.key < b.key; });
  }

  // After the whole file: what refers to other tables, and the observed file.
  void finish() {
    // seen_ is still false when read never met [calibrate]; the message points at the file's
    // start, as there is no table to name.
    if (!seen_) fail({1, 1}, "no [calibrate] table: a calibration file names its observations and priors there");
    const Experiment& e = c_.experiment;
    // The second setup's place is named, since the first one is allowed.
    if (e.setups.size() > 1) fail(e.setups[1].place, "setup: a calibration runs one town");
    // Each prior is compared with each [set] entry by catalogue key pointer.
    for (const CalibrationPrior& p : c_.priors)
      for (const Setting& s : e.set)
        if (s.key == p.key) fail(s.place, "[set] " + std::string(s.key->name) + " has a prior; the calibrated values would win");
    if (c_.population <= static_cast<long long>(c_.priors.size()))
      fail(places_["population"].line ? places_["population"] : c_.calibratePlace,
           "[calibrate] population (" + std::to_string(c_.population) + ") must be larger than the number of priors (" +
               std::to_string(c_.priors.size()) + "), or the particles cannot spread in every direction");
    // For example, population 200 with 3 replicates needs max_runs of at least 600. Within the
    // accepted ranges the product is at most 10^9, so it cannot overflow.
    if (c_.maxRuns < c_.population * c_.replicates)
      fail(places_["max_runs"].line ? places_["max_runs"] : c_.calibratePlace,
           "[calibrate] max_runs (" + std::to_string(c_.maxRuns) + ") cannot complete even the first generation (" +
               std::to_string(c_.population) + " particles x " + std::to_string(c_.replicates) + " replicate(s))");

    // The output is looked up in the experiment's measures, which is why this check waits for
    // finish.
    const OutputDeclaration* output = e.measures.output(c_.output);
    if (!output) {
      std::string names;
      for (const auto& o : e.measures.outputs) names += (names.empty() ? "" : ", ") + o.name;
      fail(places_["output"], "[calibrate] output: no output is named \"" + c_.output + "\"" +
                                  (names.empty() ? " (declare it with an [[output]] table)" : " (the outputs are: " + names + ")"));
    }
    // The run's time column is what the observed times are matched against when distances are
    // taken.
    if (output->time.empty())
      fail(places_["output"], "[calibrate] output: output \"" + output->name +
                                  "\" has no time column, so the observed times cannot be found in it: give it time = \"COLUMN\"");
    // The observed file is read last, after every check of the calibration file itself has passed.
    readObserved();
  }

 private:
  // A relative path is taken against the calibration file's folder. When path_ has no folder part,
  // the path is left as written, so it is relative to the working folder.
  std::string resolve(const std::string& written) const {
    fs::path p(written);
    if (p.is_absolute()) return written;
    fs::path dir = fs::path(path_).parent_path();
    return dir.empty() ? written : (dir / p).string();
  }

  void readObserved() {
    const SourcePlace where = places_["observed"];
    std::error_code ec;
    std::ifstream in(c_.observedFile, std::ios::binary);
    // ec keeps is_directory from throwing; a folder is refused as if it could not be read.
    if (!in || fs::is_directory(c_.observedFile, ec)) fail(where, "[calibrate] observed: cannot read " + c_.observedFile);
    // The raw bytes are kept; Driver hashes them into the state file and copies them into the
    // calibration folder.
    c_.observedText.assign(std::istreambuf_iterator<char>(in), {});
    const std::string& file = c_.observedFile;
    OutputTable table;
    try {
      table = parseOutputTable(c_.observedText);
    } catch (const TableError& e) {
      // Table errors are rethrown against the observed file, with column 1 when a line is known
      // and 0 otherwise.
      throw ExperimentError(file, e.line, e.line > 0 ? 1 : 0, e.message);
    }
    // A named column must occur exactly once in the header; messages name the observed file as
    // written.
    auto columnOf = [&](const std::string& name, const char* field) {
      std::size_t n = table.columnCount(name);
      std::string columns;
      for (const auto& c : table.columns) columns += (columns.empty() ? "" : ", ") + c;
      if (n == 0) fail(places_[field], std::string("[calibrate] ") + field + ": " + written_ + " has no column \"" + name + "\" (its columns: " + columns + ")");
      if (n > 1) fail(places_[field], std::string("[calibrate] ") + field + ": " + written_ + " has " + std::to_string(n) + " columns named \"" + name + "\"");
      return *table.column(name);
    };
    const std::size_t t = columnOf(c_.observedTime, "observed_time"), v = columnOf(c_.observedColumn, "observed_column");
    // The time and the value cannot come from one column.
    if (t == v) fail(places_["observed_column"], "[calibrate] observed_column is the time column too");
    if (table.rows() == 0) fail(where, "[calibrate] observed: " + written_ + " has no observations, only its header");
    std::map<double, int> lineOf;
    for (std::size_t r = 0; r < table.rows(); ++r) {
      // Both cells of every row must be numbers; the column in the message is found by fieldColumn
      // rereading the text.
      for (std::size_t col : {t, v})
        if (!table.isNumber(r, col))
          throw ExperimentError(file, table.lines[r], fieldColumn(c_.observedText, table.lines[r], table.separator, col),
                                table.columns[col] + ": \"" + std::string(table.text(r, col)) + "\" is not a number");
      const double time = table.cell(r, t), value = table.cell(r, v);
      if (auto [it, fresh] = lineOf.emplace(time, table.lines[r]); !fresh)
        throw ExperimentError(file, table.lines[r], fieldColumn(c_.observedText, table.lines[r], table.separator, t),
                              c_.observedTime + " " + formatShortest(time) + " is observed twice (also on line " +
                                  std::to_string(it->second) + ")");
      // log1p needs a value above -1: -1 itself is refused, and the negated test also refuses NaN.
      if (c_.distance == abc::DistanceKind::RmseLog1p && !(value > -1))
        throw ExperimentError(file, table.lines[r], fieldColumn(c_.observedText, table.lines[r], table.separator, v),
                              c_.observedColumn + " " + formatShortest(value) + " has no log(1 + value), which distance = \"rmse-log1p\" takes");
      // Observations stay in the file's order, unsorted.
      c_.observed.times.push_back(time);
      c_.observed.values.push_back(value);
    }
  }

  std::string path_;
  Calibration& c_;
  bool seen_ = false;

 public:
  const std::string& observedAsWritten() const { return written_; }

 private:
  std::string written_;  // observed as written
  // Keyed by [calibrate] key name, and by "priors" for the priors table.
  std::map<std::string, SourcePlace> places_;
};

}  // namespace

// TopLevelReader gives the experiment reader a hook for unknown top-level keys and the message
// listing what a calibration file knows. The experiment draft is filled only when a calibration
// draft was asked for.
Calibration parseCalibration(const std::string& text, const std::string& path, CalibrationDraft* draft) {
  Calibration c;
  CalibrateReader reader(path, c);
  detail::TopLevelReader extra{[&](const toml::key& k, const toml::node& v) { return reader.read(k, v); },
                               "a calibration file knows name, configuration, setup, allow_shared_results, [set], "
                               "[[output]], [metric.NAME] and [calibrate]"};
  ExperimentDraft experiment;
  c.experiment = detail::parseExperimentWith(text, path, extra, draft ? &experiment : nullptr);
  // finish must follow the experiment part, since its checks read c.experiment.
  reader.finish();
  // The draft is built only after every check has passed, so a refused file leaves *draft
  // untouched.
  if (draft) {
    CalibrationDraft d;
    d.experiment = std::move(experiment);
    d.observed = reader.observedAsWritten();
    d.observedTime = c.observedTime;
    d.observedColumn = c.observedColumn;
    d.output = c.output;
    d.column = c.column;
    // Copies every algorithm setting at once through the shared base.
    static_cast<CalibrateSettings&>(d) = c;
    // The reader keeps the priors in catalogue order; the author's order is where they stand.
    std::vector<const CalibrationPrior*> written;
    for (const CalibrationPrior& p : c.priors) written.push_back(&p);
    std::sort(written.begin(), written.end(), [](const CalibrationPrior* a, const CalibrationPrior* b) {
      return std::pair(a->place.line, a->place.column) < std::pair(b->place.line, b->place.column);
    });
    for (const CalibrationPrior* p : written) d.priors.push_back({std::string(p->key->name), p->low, p->high, p->logScale});
    *draft = std::move(d);
  }
  return c;
}

Calibration readCalibrationFile(const std::string& path, CalibrationDraft* draft) {
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  if (!in || fs::is_directory(path, ec)) throw ExperimentError(path, 0, 0, "cannot read the calibration file");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  return parseCalibration(text, path, draft);
}

}  // namespace pellumar
