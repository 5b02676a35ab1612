/*
 * Reads output and metric declarations from parsed TOML into a Measures value, then merges,
 * cross-checks, hashes and writes them back as TOML. A Reader borrows the Measures it fills and
 * turns each bad node into an ExperimentError at that node's line and column; the public readers
 * catch those and rethrow them through restoredError. readMeasuresFile refuses any other top-level
 * table, while measuresOfExperimentText skips them and then runs checkMeasures, which ties each
 * metric to a declared output. Metrics are kept sorted by name after every read or merge, and
 * measuresToml writes outputs in declaration order, then metrics in that sorted order.
 */
#include "experiment/measures_file.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "experiment/experiment_draft.h"
#include "experiment/experiment_file.h"
#include "experiment/experiment_toml.h"
#include "experiment/measures_toml.h"
#include "experiment/toml_document.h"
#include "experiment/sha256.h"
#include "io/number_text.h"
#include "params/catalogue.h"

namespace pellumar {

namespace {

// Column names of results.csv that a metric cannot take (the last four are
// a sensitivity design's place).
constexpr std::string_view kReservedNames[] = {"run",   "point",      "replicate", "scenario", "setup",
                                               "state", "trajectory", "step",      "base_row", "role"};

// The begin line and column of a toml++ source region, turned into a place in path.
DeclarationPlace placeOf(const std::string& path, const toml::source_region& r) {
  return {path, static_cast<int>(r.begin.line), static_cast<int>(r.begin.column)};
}

// Never returns, so callers may end a value-returning branch with it, as number() does.
[[noreturn]] void fail(const DeclarationPlace& at, const std::string& message) {
  throw ExperimentError(at.file, at.line, at.column, message);
}

// Reads one parsed node into the Measures it borrows. That Measures must outlive the Reader, and
// each output or metric is appended to it as soon as it passes its own checks.
class Reader {
 public:
  Reader(const std::string& path, Measures& into) : path_(path), into_(into) {}

  DeclarationPlace at(const toml::node& n) const { return placeOf(path_, n.source()); }
  DeclarationPlace at(const toml::key& k) const { return placeOf(path_, k.source()); }

  // Accepts only a non-empty TOML string; what begins the error message, so the message names the
  // field that was wrong.
  std::string text(const toml::node& n, const std::string& what) const {
    auto s = n.as_string();
    if (!s) fail(at(n), what + " must be a text in quotes, not " + detail::tomlKind(n));
    if (s->get().empty()) fail(at(n), what + " is empty");
    return s->get();
  }

  // Integers are widened to double; floats must be finite, because TOML also allows inf and nan.
  // Any other kind fails, so the function never falls off its end.
  double number(const toml::node& n, const std::string& what) const {
    if (auto i = n.as_integer()) return static_cast<double>(i->get());
    if (auto f = n.as_floating_point()) {
      if (!std::isfinite(f->get())) fail(at(n), what + " must be a finite number");
      return f->get();
    }
    fail(at(n), what + " must be a number, not " + detail::tomlKind(n));
  }

  // The rule is isMeasureName's; the message explains that the name becomes a column and a file
  // name.
  void name(const std::string& name, const DeclarationPlace& where, const std::string& what) const {
    if (!isMeasureName(name))
      fail(where, what + " \"" + name + "\": a name holds only letters, digits, '_' and '-' (it becomes a column and file name)");
  }

  // Each [[output]] table becomes one OutputDeclaration; an unknown key fails at the key itself.
  void outputs(const toml::node& n) {
    auto list = n.as_array();
    if (!list || !list->is_array_of_tables()) fail(at(n), "output must be written as [[output]] tables");
    for (const auto& item : *list) {
      const toml::table& t = *item.as_table();
      OutputDeclaration o;
      o.place = at(item);
      // Until a name is read, errors say "[[output]] N", where N is the count of outputs already
      // stored plus one, e.g. "[[output]] 3" for the third; once the name is read they say output
      // "NAME".
      std::string label = "[[output]] " + std::to_string(into_.outputs.size() + 1);
      bool haveFile = false;
      for (const auto& [k, v] : t) {
        std::string_view key = k.str();
        if (key == "name") {
          o.name = text(v, label + ": name");
          name(o.name, at(v), "output");
          // The declaration's place moves from the table to its name, so the duplicate error and
          // later errors point at the name.
          o.place = at(v);
          label = "output \"" + o.name + "\"";
        } else if (key == "file") {
          o.file = text(v, label + ": file");
          file(o.file, at(v), label);
          haveFile = true;
        } else if (key == "separator") {
          // A non-string value becomes the empty text here; the is_string test below still refuses
          // it, with the list of accepted separators.
          std::string s = v.as_string() ? v.as_string()->get() : "";
          auto sep = separatorFromText(s);
          if (!v.is_string() || !sep)
            fail(at(v), label + ": separator is \"auto\", \",\", \"\\t\", \";\" or \" \" (blanks)");
          o.separator = *sep;
        } else if (key == "time") {
          o.time = text(v, label + ": time");
        } else {
          fail(at(k), label + ": unknown key \"" + std::string(key) + "\" (an output knows name, file, separator and time)");
        }
      }
      // name and file are required; separator and time keep their defaults when absent.
      if (o.name.empty()) fail(o.place, label + " has no name");
      if (!haveFile) fail(o.place, label + " has no file (the file the run leaves, relative to its folder)");
      // Compared with every output already in into_, so a repeat in the same array or from an
      // earlier call on the same Measures is caught.
      for (const auto& other : into_.outputs)
        if (other.name == o.name) fail(o.place, "output \"" + o.name + "\" is declared twice");
      into_.outputs.push_back(std::move(o));
    }
  }

  // Precondition: f is non-empty, which text() ensures, so front() and back() are valid. Refuses
  // an absolute path, a zero byte, any ".." component and a trailing '/'. Components are compared
  // whole, so "a..b/c" passes while "out/../x" fails.
  void file(const std::string& f, const DeclarationPlace& where, const std::string& label) const {
    if (f.front() == '/') fail(where, label + ": file is relative to the run folder, not \"" + f + "\"");
    if (f.find('\0') != std::string::npos) fail(where, label + ": file holds a zero byte");
    std::stringstream parts(f);
    for (std::string part; std::getline(parts, part, '/');)
      if (part == "..") fail(where, label + ": file stays inside the run folder: no \"..\"");
    if (f.back() == '/') fail(where, label + ": file names a file, not a folder");
  }

  // Each key under the metric table is one metric name, and its value is that metric's own table.
  void metrics(const toml::node& n) {
    auto table = n.as_table();
    if (!table) fail(at(n), "metric must be written as [metric.NAME] tables");
    for (const auto& [k, v] : *table) {
      MetricDeclaration m;
      m.name = std::string(k.str());
      m.place = at(k);
      std::string label = "metric \"" + m.name + "\"";
      name(m.name, m.place, "metric");
      // A metric becomes a column of results.csv, so it may not take a fixed column name or any
      // catalogue key name that findKey knows.
      if (std::find(std::begin(kReservedNames), std::end(kReservedNames), m.name) != std::end(kReservedNames) ||
          findKey(m.name))
        fail(m.place, label + ": the name is taken by a column of results.csv; choose another");
      auto t = v.as_table();
      if (!t) fail(at(v), label + " must be a table: [metric." + m.name + "] with output, column and reduce");
      bool haveOutput = false, haveColumn = false, haveReduce = false;
      // Where at and threshold were written; kept for the errors that say they do not belong to
      // the chosen reduce.
      DeclarationPlace atPlace, thresholdPlace;
      for (const auto& [mk, mv] : *t) {
        std::string_view key = mk.str();
        if (key == "output") {
          m.output = text(mv, label + ": output");
          // outputPlace lets checkMeasures point at this value when no output of that name exists.
          m.outputPlace = at(mv);
          haveOutput = true;
        } else if (key == "column") {
          m.column = text(mv, label + ": column");
          haveColumn = true;
        } else if (key == "reduce") {
          // A non-string or unknown name fails, listing every name of kReductions joined by " | "
          // and adding the given text when there was one.
          std::string r = mv.as_string() ? mv.as_string()->get() : "";
          auto reduction = reductionFromName(r);
          if (!reduction) {
            std::string names;
            for (const auto& info : kReductions) names += (names.empty() ? "" : " | ") + std::string(info.name);
            fail(at(mv), label + ": reduce is one of " + names + (r.empty() ? "" : ", not \"" + r + "\""));
          }
          m.reduce = *reduction;
          haveReduce = true;
        } else if (key == "window") {
          auto pair = mv.as_array();
          if (!pair || pair->size() != 2) fail(at(mv), label + ": window takes [from, to]");
          // Both ends must be numbers. Equal ends are accepted and a > b is not, e.g. [10, 5]
          // fails.
          double a = number(*pair->get(0), label + ": window"), b = number(*pair->get(1), label + ": window");
          if (a > b) fail(at(mv), label + ": the window runs backwards ([" + formatShortest(a) + ", " + formatShortest(b) + "])");
          m.window = std::pair(a, b);
        } else if (key == "at") {
          m.at = number(mv, label + ": at");
          atPlace = at(mk);
        } else if (key == "threshold") {
          m.threshold = number(mv, label + ": threshold");
          thresholdPlace = at(mk);
        } else {
          fail(at(mk), label + ": unknown key \"" + std::string(key) +
                           "\" (a metric knows output, column, reduce, window, at and threshold)");
        }
      }
      // Required keys are checked after the whole table, so their errors point at the metric's
      // name.
      if (!haveOutput) fail(m.place, label + " has no output (the name of an [[output]])");
      if (!haveColumn) fail(m.place, label + " has no column");
      if (!haveReduce) fail(m.place, label + " has no reduce");
      // at is required exactly for Reduction::At and threshold exactly for
      // Reduction::FirstDayBelow; either one given with another reduce fails at its own key.
      if (m.reduce == Reduction::At && !m.at) fail(m.place, label + ": reduce = \"at\" needs at = TIME");
      if (m.reduce != Reduction::At && m.at) fail(atPlace, label + ": at is for reduce = \"at\" only");
      if (m.reduce == Reduction::FirstDayBelow && !m.threshold)
        fail(m.place, label + ": reduce = \"first-day-below\" needs threshold = VALUE");
      if (m.reduce != Reduction::FirstDayBelow && m.threshold)
        fail(thresholdPlace, label + ": threshold is for reduce = \"first-day-below\" only");
      into_.metrics.push_back(std::move(m));
    }
    // Sorting after every table keeps metrics in name order, whatever order the files declare them
    // in.
    sortMetrics();
  }

  void sortMetrics() {
    std::sort(into_.metrics.begin(), into_.metrics.end(),
              [](const MetricDeclaration& a, const MetricDeclaration& b) { return a.name < b.name; });
  }

 private:
  std::string path_;
  Measures& into_;
};

// "file:line", or the file alone when the line is not positive.
std::string placeText(const DeclarationPlace& p) {
  return p.file + (p.line > 0 ? ":" + std::to_string(p.line) : "");
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ExperimentError(path, 0, 0, "cannot read the file");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) throw ExperimentError(path, 0, 0, "cannot read the file to its end");
  return text;
}

}  // namespace

namespace detail {

// A fresh Reader per call appends into the caller's Measures, so calls for several top-level keys
// accumulate. Any other key returns false and nothing is read.
bool readMeasureNode(std::string_view key, const toml::node& node, const std::string& path, Measures& measures) {
  Reader reader(path, measures);
  if (key == "output") reader.outputs(node);
  else if (key == "metric") reader.metrics(node);
  else return false;
  return true;
}

}  // namespace detail

// Unlike measuresOfExperimentText, this refuses any table but output and metric, and it does not
// call checkMeasures itself.
Measures readMeasuresFile(const std::string& path) {
  std::string text = readWhole(path);
  toml::table doc = parseTomlDocument(text, path);
  Measures m;
  try {
    for (const auto& [k, v] : doc)
      if (!detail::readMeasureNode(k.str(), v, path, m))
        fail(placeOf(path, k.source()), "unknown table \"" + std::string(k.str()) +
                                            "\": this file holds only [[output]] and [metric.NAME] tables");
  } catch (const ExperimentError& e) {
    throw restoredError(e);  // a key quoted as the parser was given it
  }
  return m;
}

// Top-level keys other than output and metric are skipped, since the rest of the experiment file
// is not read here. checkMeasures runs inside the try, so its errors pass through restoredError
// too.
Measures measuresOfExperimentText(const std::string& text, const std::string& path) {
  toml::table doc = parseTomlDocument(text, path);
  Measures m;
  try {
    for (const auto& [k, v] : doc) detail::readMeasureNode(k.str(), v, path, m);
    checkMeasures(m);
  } catch (const ExperimentError& e) {
    throw restoredError(e);
  }
  return m;
}

// Each output and metric of more is compared with everything already in measures, including
// entries just appended from more, so a name repeated within more is refused as well. The metrics
// are then sorted by name again and the whole is checked.
void addMeasures(Measures& measures, const Measures& more) {
  for (const auto& o : more.outputs) {
    if (const OutputDeclaration* old = measures.output(o.name))
      fail(o.place, "output \"" + o.name + "\" is declared already, in " + placeText(old->place));
    measures.outputs.push_back(o);
  }
  for (const auto& m : more.metrics) {
    for (const auto& old : measures.metrics)
      if (old.name == m.name) fail(m.place, "metric \"" + m.name + "\" is declared already, in " + placeText(old.place));
    measures.metrics.push_back(m);
  }
  std::sort(measures.metrics.begin(), measures.metrics.end(),
            [](const MetricDeclaration& a, const MetricDeclaration& b) { return a.name < b.name; });
  checkMeasures(measures);
}

// For each metric, its output must be declared; the error lists the declared names, or says how to
// declare one. When that output has no time column, a reduction whose info needs a time fails, and
// so does a window.
void checkMeasures(const Measures& measures) {
  for (const auto& m : measures.metrics) {
    std::string label = "metric \"" + m.name + "\"";
    const OutputDeclaration* o = measures.output(m.output);
    if (!o) {
      std::string names;
      for (const auto& d : measures.outputs) names += (names.empty() ? "" : ", ") + d.name;
      fail(m.outputPlace, label + ": no output is named \"" + m.output + "\"" +
                              (names.empty() ? " (declare it with an [[output]] table)" : " (the outputs are: " + names + ")"));
    }
    if (o->time.empty()) {
      if (reductionInfo(m.reduce).needsTime)
        fail(m.place, label + ": reduce = \"" + std::string(reductionInfo(m.reduce).name) + "\" needs a time column: give output \"" +
                          o->name + "\" time = \"COLUMN\"");
      if (m.window) fail(m.place, label + ": a window needs a time column: give output \"" + o->name + "\" time = \"COLUMN\"");
    }
  }
}

// The digest covers canonicalText's rendering, so two Measures with the same canonical text get
// the same hash.
std::string measuresSha256(const Measures& measures) { return sha256Hex(canonicalText(measures)); }

// Each table is preceded by a blank line. Outputs come in stored order and metrics in their
// stored, name-sorted order. Optional fields are written only when set: separator when not Auto,
// time when non-empty, and window, at and threshold when present.
std::string measuresToml(const Measures& measures) {
  std::string out;
  for (const auto& o : measures.outputs) {
    out += "\n[[output]]\nname = " + tomlString(o.name) + "\nfile = " + tomlString(o.file) + "\n";
    if (o.separator != Separator::Auto) out += "separator = " + tomlString(std::string(separatorText(o.separator))) + "\n";
    if (!o.time.empty()) out += "time = " + tomlString(o.time) + "\n";
  }
  // The shortest form ("0.5", "1e+20") is a TOML number as it stands.
  auto number = [](double v) { return formatShortest(v); };
  for (const auto& m : measures.metrics) {
    // A name the reader refuses is written quoted, so that it says so.
    out += "\n[metric." + (isMeasureName(m.name) ? m.name : tomlString(m.name)) + "]\noutput = " + tomlString(m.output) + "\ncolumn = " + tomlString(m.column) +
           "\nreduce = \"" + std::string(reductionInfo(m.reduce).name) + "\"\n";
    if (m.window) out += "window = [" + number(m.window->first) + ", " + number(m.window->second) + "]\n";
    if (m.at) out += "at = " + number(*m.at) + "\n";
    if (m.threshold) out += "threshold = " + number(*m.threshold) + "\n";
  }
  return out;
}

}  // namespace pellumar
