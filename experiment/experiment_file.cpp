/*
 * Reads an experiment TOML file into two forms at once: the checked Experiment the planner uses
 * (keys resolved to catalogue entries, values typed, paths resolved, varied keys in catalogue
 * order) and an ExperimentDraft kept as written, in file order. readExperimentFile loads the bytes
 * and hands them to parseExperiment, which runs one Reader over the parsed document. Each
 * top-level key goes to a read method that both fills the Experiment and records the draft, and
 * any problem throws ExperimentError with file, line and column. After that pass, read() checks
 * the rules that span sections, and the draft is handed out only when the whole read succeeds.
 */
#include "experiment/experiment_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <toml++/toml.h>

#include "config/config_loader.h"
#include "experiment/experiment_draft.h"
#include "experiment/measures_file.h"
#include "experiment/experiment_toml.h"
#include "experiment/measures_toml.h"
#include "experiment/toml_document.h"
#include "io/number_text.h"
#include "io/printable.h"
#include "params/key_rules.h"
#include "sensitivity/design.h"

namespace pellumar {

Experiment::Experiment() = default;
Experiment::Experiment(const Experiment&) = default;
Experiment::Experiment(Experiment&&) noexcept = default;
Experiment& Experiment::operator=(const Experiment&) = default;
Experiment& Experiment::operator=(Experiment&&) noexcept = default;
Experiment::~Experiment() = default;

// what() reads "FILE:LINE:COLUMN: MESSAGE", or "FILE: MESSAGE" when line is 0, as for errors about
// the file itself rather than a place in it; e.g. ("a.toml", 3, 7, "x") gives "a.toml:3:7: x". The
// parts are also kept apart for callers that show them separately.
ExperimentError::ExperimentError(std::string file_, int line_, int column_, std::string message_)
    : std::runtime_error(file_ + (line_ > 0 ? ":" + std::to_string(line_) + ":" + std::to_string(column_) : "") +
                         ": " + message_),
      file(std::move(file_)), line(line_), column(column_), message(std::move(message_)) {}

namespace {

// What each method of [sample] knows besides method and ranges.
struct SampleMethodInfo {
  // Each row's fields lists the keys that method accepts besides method and ranges, the first
  // being the one that sets the design's size and is required; unused slots stay empty
  // string_views.
  SampleMethod method;
  std::string_view name;
  std::string_view fields[3];
};
constexpr SampleMethodInfo kSampleMethods[] = {
    {SampleMethod::LatinHypercube, "latin-hypercube", {"count", "seed"}},
    {SampleMethod::Uniform, "uniform", {"count", "seed"}},
    {SampleMethod::Morris, "morris", {"trajectories", "levels", "seed"}},
    {SampleMethod::Sobol, "sobol", {"base", "second_order"}},
};

// Dereferences the find result unchecked, so m must be one of the methods listed in
// kSampleMethods.
const SampleMethodInfo& methodInfo(SampleMethod m) {
  return *std::find_if(std::begin(kSampleMethods), std::end(kSampleMethods), [&](const auto& i) { return i.method == m; });
}

}  // namespace

std::string_view sampleMethodName(SampleMethod method) { return methodInfo(method).name; }

// The empty check matters because the unused slots of fields are empty strings, which would
// otherwise match an empty name.
bool sampleMethodTakes(SampleMethod method, std::string_view field) {
  const auto& fields = methodInfo(method).fields;
  return !field.empty() && std::find(std::begin(fields), std::end(fields), field) != std::end(fields);
}

// Morris and Sobol designs make more points than their size field, so their count comes from the
// design functions with the number of ranges; the other methods make exactly count points.
long double Sample::points() const {
  switch (method) {
    case SampleMethod::Morris: return sensitivity::morrisDesignSize(ranges.size(), trajectories);
    case SampleMethod::Sobol: return sensitivity::sobolDesignSize(ranges.size(), base, secondOrder);
    default: return static_cast<long double>(count);
  }
}

// Maps u in [0, 1] onto the range, linearly or evenly in log space; e.g. low 1, high 100, log, u =
// 0.5 gives exp(log 100 / 2) = 10. The ends are pinned so rounding in exp/log never leaves the
// range, and whole-number keys are rounded then clamped to the rounded ends.
KeyValue sampledValue(const SampleRange& r, double u) {
  double v = r.log ? std::exp(std::log(r.low) + u * (std::log(r.high) - std::log(r.low))) : r.low + u * (r.high - r.low);
  if (u <= 0) v = r.low;
  if (u >= 1) v = r.high;
  if (r.key->type == ValueType::Int) return static_cast<ParamInt>(std::clamp(std::round(v), std::round(r.low), std::round(r.high)));
  return roundTo15Digits(std::clamp(v, r.low, r.high));
}

// key.member holds a pointer to a ParameterStore member; the visit picks that member's type V and
// takes the same alternative out of value, so std::get throws bad_variant_access if the value's
// type does not match the key's.
void setStoreValue(ParameterStore& store, const CatalogueKey& key, const KeyValue& value) {
  std::visit(
      [&](auto member) {
        using V = std::decay_t<decltype(store.*member)>;
        store.*member = std::get<V>(value);
      },
      key.member);
}

// Whole numbers and reals go through the shared number formatters so that messages show values as
// the file writer would write them.
std::string keyValueText(const KeyValue& value) {
  if (auto i = std::get_if<ParamInt>(&value)) return formatInt(*i);
  if (auto r = std::get_if<ParamReal>(&value)) return formatReal(*r);
  return std::get<ParamText>(value);
}

// Gives "" when the key may be set, else the reason, which callers append after the key's name.
// The write rule is checked before the editor rule, so a key the configuration file never writes
// is reported for that reason alone.
std::string whyNotSettable(const CatalogueKey& key) {
  switch (key.write) {
    case WriteRule::NotWritten: return "is a key the configuration file never carries, so the engine would never see it";
    case WriteRule::ConstantOne: return "is always written as 1, so setting it would change nothing";
    case WriteRule::Empty: return "is always written empty, so setting it would change nothing";
    case WriteRule::Mirror:
      return "is written as the value of " + std::string(key.mirrorOf) + ", so setting it would change nothing; set " +
             std::string(key.mirrorOf) + " instead";
    case WriteRule::Store: break;
  }
  // Every run gets what the editor would write for the engine.
  const EditorRule& rule = key.editorRule;
  if (rule.kind == EditorRuleKind::None) return {};
  std::string why = "cannot be set: " + editorRuleText(key);
  if (rule.source) why += "; set " + std::string(rule.source->name) + " instead";
  return why;
}

// Compares catalogue pointers, so it relies on every setting, varied key and range having been
// resolved to an entry of the one catalogue.
bool Experiment::setsKey(const CatalogueKey* key) const {
  auto in = [&](const auto& list) {
    return std::any_of(list.begin(), list.end(), [&](const auto& s) { return s.key == key; });
  };
  if (in(set) || in(vary) || (sample && in(sample->ranges))) return true;
  return std::any_of(scenarios.begin(), scenarios.end(), [&](const Scenario& s) { return in(s.settings); });
}

// Searches [set], then each scenario, then [vary], then [sample] ranges, giving the first place
// found; a key set nowhere gets the file's start, 1:1.
SourcePlace Experiment::placeOf(const CatalogueKey* key) const {
  auto find = [&](const auto& list) -> std::optional<SourcePlace> {
    for (const auto& s : list)
      if (s.key == key) return s.place;
    return std::nullopt;
  };
  if (auto p = find(set)) return *p;
  for (const auto& sc : scenarios)
    if (auto p = find(sc.settings)) return *p;
  if (auto p = find(vary)) return *p;
  if (sample)
    if (auto p = find(sample->ranges)) return *p;
  return {1, 1};
}

namespace {

namespace fs = std::filesystem;

// The grid of the town: carried by the house setup, never by the configuration.
constexpr std::string_view kSetupKeys[] = {"NUMBER_OF_ROWS", "NUMBER_OF_COLUMNS", "NUMBER_OF_HOUSES"};

// The largest 32-bit signed value; whole-number keys accept -kMaxInt - 1 up to kMaxInt.
constexpr long long kMaxInt = 2147483647LL;
// An experiment is a page or two; a file far larger is not one.
constexpr long long kMaxExperimentBytes = 16LL << 20;

// Counts bytes below 0x20 (tab, line breaks included) and DEL as control; the unsigned cast keeps
// UTF-8 bytes, which are negative as char, from counting.
bool hasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// The key's position in catalogueKeys(); valid only for pointers into that storage, and used to
// sort varied and sampled keys into catalogue order.
std::ptrdiff_t catalogueIndex(const CatalogueKey* key) { return key - catalogueKeys().data(); }

// Shows a number as the file gave it (integer or real) and anything else by its kind, for messages
// that quote a wrong value.
std::string numberText(const toml::node& n) {
  if (auto i = n.as_integer()) return std::to_string(i->get());
  if (auto f = n.as_floating_point()) return formatReal(f->get());
  return detail::tomlKind(n);
}

// Items of a draft with where the file has them: toml++ hands a table's
// entries over sorted by key, the draft keeps the author's order.
template <class T>
struct Placed {
  SourcePlace at;
  T item;
};

// Stable, so items at the same place keep their relative order; sorting by (line, column) puts the
// entries back as the author wrote them.
template <class T>
std::vector<T> inFileOrder(std::vector<Placed<T>> placed) {
  std::stable_sort(placed.begin(), placed.end(), [](const Placed<T>& a, const Placed<T>& b) {
    return std::pair(a.at.line, a.at.column) < std::pair(b.at.line, b.at.column);
  });
  std::vector<T> out;
  out.reserve(placed.size());
  for (Placed<T>& p : placed) out.push_back(std::move(p.item));
  return out;
}

// One pass over the document checks it, makes the Experiment the planner
// takes and, when asked, the draft the window edits.
class Reader {
 public:
  // extra is a reader for top-level entries of another file kind built on the experiment format;
  // without it, any unknown top-level entry is an error.
  Reader(const std::string& path, const detail::TopLevelReader* extra = nullptr) : path_(path), extra_(extra) {}

  // Never returns, which is why the typed readers below can end on fail() without a return value.
  [[noreturn]] void fail(SourcePlace at, const std::string& message) const {
    throw ExperimentError(path_, at.line, at.column, message);
  }
  static SourcePlace place(const toml::node& n) {
    return {static_cast<int>(n.source().begin.line), static_cast<int>(n.source().begin.column)};
  }
  static SourcePlace place(const toml::key& k) {
    return {static_cast<int>(k.source().begin.line), static_cast<int>(k.source().begin.column)};
  }

  // Relative names are taken from the experiment file's folder, not the working folder; e.g. file
  // "exp/a.toml" and "town.setup" give "exp/town.setup", while a file with no folder part keeps
  // the name as written.
  std::string resolve(const std::string& written) const {
    fs::path p(written);
    if (p.is_absolute()) return written;
    fs::path dir = fs::path(path_).parent_path();
    return dir.empty() ? written : (dir / p).string();
  }

  // The catalogue key a name of the experiment stands for, if it may be set.
  const CatalogueKey* settableKey(const toml::key& name, const char* where) const {
    // Checked in order: grid keys that belong to the setup, names not in the catalogue (with the
    // nearest known key as a hint), then keys that may not be set; the first that applies throws.
    std::string_view n = name.str();
    SourcePlace at = place(name);
    std::string head = std::string(where) + ": " + printable(n);
    if (std::find(std::begin(kSetupKeys), std::end(kSetupKeys), n) != std::end(kSetupKeys))
      fail(at, head + " belongs to the house setup, not the configuration; give setup a list of towns to vary it");
    const CatalogueKey* key = findKey(n);
    if (!key) {
      std::string message = head + " is not a configuration key";
      if (auto near = nearestKnownKey(n); !near.empty()) message += " (did you mean " + near + "?)";
      fail(at, message);
    }
    if (std::string why = whyNotSettable(*key); !why.empty()) fail(at, head + " " + why);
    return key;
  }

  // Checks one value against the key's type. Whole numbers must fit 32 bits and reject reals
  // outright, even 3.0; reals accept integers but not inf or nan; texts must stay on one line of
  // the configuration file.
  KeyValue value(const CatalogueKey& key, const toml::node& n, const std::string& what) const {
    SourcePlace at = place(n);
    switch (key.type) {
      case ValueType::Int: {
        if (auto i = n.as_integer()) {
          long long v = i->get();
          if (v < -kMaxInt - 1 || v > kMaxInt) fail(at, what + " = " + std::to_string(v) + " is too large for a whole-number key");
          return static_cast<ParamInt>(v);
        }
        if (n.is_floating_point())
          fail(at, what + " takes a whole number, not " + numberText(n));
        fail(at, what + " takes a whole number, not " + detail::tomlKind(n));
      }
      case ValueType::Real: {
        double v;
        if (auto i = n.as_integer()) v = static_cast<double>(i->get());
        else if (auto f = n.as_floating_point()) v = f->get();
        else fail(at, what + " takes a number, not " + detail::tomlKind(n));
        if (!std::isfinite(v)) fail(at, what + " takes a finite number");
        return v;
      }
      case ValueType::Text: {
        auto s = n.as_string();
        if (!s) fail(at, what + " takes a text in quotes, not " + detail::tomlKind(n));
        const std::string& t = s->get();
        // The configuration file is line based and "#" starts a comment.
        if (t.find_first_of("\r\n") != std::string::npos) fail(at, what + " cannot hold a line break");
        if (hasControl(t))
          fail(at, what + " cannot hold control characters (a tab, an escape): the engine would read them as spaces");
        if (t.find('#') != std::string::npos)
          fail(at, what + " cannot hold \"#\": the engine would read the value only up to it");
        return t;
      }
    }
    // Reached only if key.type holds none of the three types handled above.
    fail(at, what + ": unknown type");
  }

  // Accepts integers as reals, and rejects inf and nan, which TOML can write.
  double number(const toml::node& n, const std::string& what) const {
    if (auto i = n.as_integer()) return static_cast<double>(i->get());
    if (auto f = n.as_floating_point()) {
      if (!std::isfinite(f->get())) fail(place(n), what + " must be a finite number");
      return f->get();
    }
    fail(place(n), what + " must be a number, not " + detail::tomlKind(n));
  }

  // least is the smallest allowed value, e.g. 1 for counts and 0 for a seed.
  long long wholeNumber(const toml::node& n, const std::string& what, long long least) const {
    auto i = n.as_integer();
    if (!i) fail(place(n), what + " must be a whole number, not " + detail::tomlKind(n));
    if (i->get() < least) fail(place(n), what + " must be at least " + std::to_string(least));
    return i->get();
  }

  std::string text(const toml::node& n, const std::string& what) const {
    auto s = n.as_string();
    if (!s) fail(place(n), what + " must be a text in quotes, not " + detail::tomlKind(n));
    return s->get();
  }

  const toml::table& table(const toml::node& n, const std::string& what) const {
    auto t = n.as_table();
    if (!t) fail(place(n), what + " must be a table, not " + detail::tomlKind(n));
    return *t;
  }

  // A list of values or a range { from, to, step | count [, scale] }.
  std::vector<KeyValue> varied(const CatalogueKey& key, const toml::node& n, const std::string& what,
                               VaryDraft& written) const {
    // A list is checked value by value and returned in the order written; a table is a range
    // expanded into points. Both record what was written into the VaryDraft.
    SourcePlace at = place(n);
    if (auto list = n.as_array()) {
      if (list->empty()) fail(at, what + ": the list of values is empty");
      std::vector<KeyValue> out;
      // std::set over the KeyValue variant catches a value listed twice, reported at the second.
      std::set<KeyValue> seen;
      for (const auto& item : *list) {
        out.push_back(value(key, item, what));
        if (!seen.insert(out.back()).second)
          fail(place(item), what + ": " + printable(keyValueText(out.back())) +
                                " is listed twice; a point is repeated through replicates, not by its values");
      }
      written.values = out;
      return out;
    }
    auto range = n.as_table();
    if (!range)
      fail(at, what + ": give a list of values or a range { from = .., to = .., step = .. }; "
                      "a single value belongs under [set]");
    if (key.type == ValueType::Text) fail(at, what + ": a text key takes a list of values, not a range");
    // Each known range field is bound to a node pointer; a name that is none of the five fails at
    // once.
    const toml::node *from = nullptr, *to = nullptr, *step = nullptr, *count = nullptr, *scale = nullptr;
    for (const auto& [k, v] : *range) {
      const std::pair<std::string_view, const toml::node**> fields[] = {
          {"from", &from}, {"to", &to}, {"step", &step}, {"count", &count}, {"scale", &scale}};
      const std::string_view name = k.str();  // clang 14 cannot capture a structured binding
      auto f = std::find_if(std::begin(fields), std::end(fields), [&](const auto& p) { return p.first == name; });
      if (f == std::end(fields))
        fail(place(k), what + ": a range knows from, to, step, count and scale, not \"" + printable(k.str()) + "\"");
      *f->second = &v;
    }
    if (!from || !to) fail(at, what + ": a range needs both from and to");
    // True when both are missing or both are present, so exactly one of step and count passes.
    if (!step == !count) fail(at, what + ": a range needs either step or count (not both)");
    bool logScale = false;
    if (scale) {
      std::string s = text(*scale, what + ": scale");
      if (s == "log") logScale = true;
      else if (s != "linear") fail(place(*scale), what + ": scale is \"linear\" or \"log\", not \"" + s + "\"");
      if (logScale && !count) fail(place(*scale), what + ": scale = \"log\" needs count, not step");
    }
    bool whole = key.type == ValueType::Int;
    // With step, every point of a whole-number key is from plus a multiple of step, so all three
    // must be integers; with count the points are rounded below instead.
    if (whole && step) {
      for (const toml::node* e : {from, to, step})
        if (!e->is_integer()) fail(place(*e), what + " takes whole numbers, not " + numberText(*e));
    }
    double lo = number(*from, what + ": from"), hi = number(*to, what + ": to");
    RangeDraft& asWritten = written.range.emplace();
    asWritten.from = lo;
    asWritten.to = hi;
    asWritten.log = logScale;
    // Checked after the draft has taken from and to, so that every range that reaches the step or
    // count is low to high.
    if (lo > hi) fail(at, what + ": the range runs backwards (from " + numberText(*from) + " is above to " + numberText(*to) + ")");
    std::vector<double> points;
    if (step) {
      double s = number(*step, what + ": step");
      asWritten.step = s;
      if (s == 0) fail(place(*step), what + ": the step is zero");
      if (s < 0) fail(place(*step), what + ": the step is negative; write the range from the lower end");
      // k is the number of whole steps that fit; above a million the range is refused before any
      // points are made.
      double k = (hi - lo) / s;
      if (k > 1e6) fail(place(*step), what + ": the step makes more than a million values");
      // Whole steps up to `to`, allowing for the rounding of decimal steps
      // such as 0.1, but never a point beyond `to`.
      long long n = static_cast<long long>(std::floor(k + 1e-9 * std::max(1.0, k))) + 1;
      for (long long i = 0; i < n; ++i) points.push_back(lo + static_cast<double>(i) * s);
      // The allowance may take one step too many where `to` falls just short
      // of it (0 to 0.29999999999 by 0.1): beyond `to` as written, it goes.
      if (!whole && roundTo15Digits(points.back()) > roundTo15Digits(hi)) points.pop_back();
    } else {
      long long c = wholeNumber(*count, what + ": count", 1);
      asWritten.count = c;
      if (c > 1000000) fail(place(*count), what + ": count is above a million");
      // One value needs from equal to to, since the single point is from and to would be lost.
      if (c == 1 && lo != hi) fail(place(*count), what + ": count = 1 gives one value, but from and to differ");
      if (logScale && lo <= 0) fail(place(*from), what + ": a log scale needs from and to above zero");
      for (long long i = 0; i < c; ++i) {
        // Points sit at fractions i/(c - 1) of the way, linearly or evenly in log; e.g. 1 to 100
        // with count 3 and log gives 1, 10, 100, and 0 to 1 with count 5 gives 0, 0.25, 0.5, 0.75,
        // 1.
        double t = c == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(c - 1);
        double v = logScale ? std::exp(std::log(lo) + t * (std::log(hi) - std::log(lo))) : lo + t * (hi - lo);
        // Ends are pinned to from and to as written, so exp/log rounding never moves them.
        if (i == 0) v = lo;
        if (i == c - 1) v = hi;
        points.push_back(v);
      }
    }
    std::vector<KeyValue> out;
    for (double v : points) {
      if (whole) {
        // Points of a whole-number key are rounded to the nearest integer, halves away from zero,
        // and must fit 32 bits; reals are kept to 15 significant digits.
        double r = std::round(v);
        if (r < -kMaxInt - 1 || r > kMaxInt) fail(at, what + ": " + formatReal(r) + " is too large for a whole-number key");
        out.push_back(static_cast<ParamInt>(r));
      } else {
        out.push_back(roundTo15Digits(v));
      }
    }
    // Values that round to the same number would repeat a point.
    for (std::size_t i = 1; i < out.size(); ++i)
      if (out[i] == out[i - 1]) {
        std::string all;
        // The message quotes at most the first twelve values, with "..." after them.
        for (std::size_t j = 0; j < out.size() && j < 12; ++j) all += (j ? ", " : "") + keyValueText(out[j]);
        if (out.size() > 12) all += ", ...";
        fail(at, what + ": the range gives " + keyValueText(out[i]) + " more than once (" + all +
                     "); give fewer values (a point is repeated through replicates)");
      }
    return out;
  }

  // setup takes one file name or a non-empty list of them; each keeps both its written name (for
  // the draft) and its resolved path with its place.
  void readSetups(Experiment& experiment, const toml::node& n) {
    experiment.setupPlace = place(n);
    auto add = [&](const toml::node& item) {
      std::string s = text(item, "setup");
      if (s.empty()) fail(place(item), "setup: the file name is empty");
      if (hasControl(s)) fail(place(item), "setup: the file name cannot hold control characters");
      experiment.setups.push_back({s, resolve(s), place(item)});
      draft_.setups.push_back(s);
    };
    if (auto list = n.as_array()) {
      if (list->empty()) fail(place(n), "setup: the list of towns is empty");
      for (const auto& item : *list) add(item);
    } else {
      add(n);
    }
  }

  // The Experiment takes settings in the table's iteration order; the draft is reordered to the
  // file's order.
  void readSet(Experiment& experiment, const toml::node& n) {
    std::vector<Placed<SettingDraft>> written;
    for (const auto& [k, v] : table(n, "[set]")) {
      const CatalogueKey* key = settableKey(k, "[set]");
      experiment.set.push_back({key, value(*key, v, "[set] " + std::string(k.str())), place(k)});
      written.push_back({place(k), {std::string(k.str()), experiment.set.back().value}});
    }
    draft_.set = inFileOrder(std::move(written));
  }

  // varyPlace is taken first so that later checks can point at the [vary] table itself.
  void readVary(Experiment& experiment, const toml::node& n) {
    experiment.varyPlace = place(n);
    std::vector<Placed<VaryDraft>> written;
    for (const auto& [k, v] : table(n, "[vary]")) {
      const CatalogueKey* key = settableKey(k, "[vary]");
      // The draft entry is made before varied() so that it can record the list or range as written
      // even when part of the check fails.
      VaryDraft& w = written.emplace_back(Placed<VaryDraft>{place(k), {std::string(k.str()), {}, {}}}).item;
      experiment.vary.push_back({key, varied(*key, v, "[vary] " + std::string(k.str()), w), place(k)});
    }
    draft_.vary = inFileOrder(std::move(written));
    // Checked after the draft is set, and before sorting, so an empty [vary] table is refused.
    if (experiment.vary.empty()) fail(place(n), "[vary] names no key");
    // Sorted into catalogue order, which is what the planner takes; the draft keeps the file's
    // order.
    std::sort(experiment.vary.begin(), experiment.vary.end(),
              [](const VariedKey& a, const VariedKey& b) { return catalogueIndex(a.key) < catalogueIndex(b.key); });
  }

  // Each [[scenario]] table needs a unique, non-empty name and sets single values only; labels
  // number scenarios from 1 in the order read.
  void readScenarios(Experiment& experiment, const toml::node& n) {
    auto list = n.as_array();
    if (!list || !list->is_array_of_tables()) fail(place(n), "scenario must be written as [[scenario]] tables");
    std::set<std::string> names;
    for (const auto& item : *list) {
      const toml::table& t = *item.as_table();
      Scenario sc;
      sc.place = place(item);
      std::vector<Placed<SettingDraft>> written;
      std::string label = "[[scenario]] " + std::to_string(experiment.scenarios.size() + 1);
      for (const auto& [k, v] : t) {
        // "name" is not a configuration key here; every other entry must be a settable key.
        if (k.str() == "name") {
          sc.name = text(v, label + ": name");
          if (sc.name.empty()) fail(place(v), label + ": the name is empty");
          // One line in runs.csv and in every report, as the experiment's name.
          if (hasControl(sc.name)) fail(place(v), label + ": the name cannot hold control characters");
          if (!names.insert(sc.name).second) fail(place(v), label + ": the name \"" + sc.name + "\" is used twice");
          continue;
        }
        const CatalogueKey* key = settableKey(k, label.c_str());
        if (v.is_array() || v.is_table())
          fail(place(v), label + " " + std::string(k.str()) + ": a scenario sets one value; vary it under [vary]");
        sc.settings.push_back({key, value(*key, v, label + " " + std::string(k.str())), place(k)});
        written.push_back({place(k), {std::string(k.str()), sc.settings.back().value}});
      }
      // Checked after the loop, since the name may come after the settings in the table.
      if (sc.name.empty()) fail(sc.place, label + " has no name");
      draft_.scenarios.push_back({sc.name, inFileOrder(std::move(written))});
      experiment.scenarios.push_back(std::move(sc));
    }
  }

  // Reads method first, since it decides which other fields are allowed and how messages label the
  // table; without method the first row, latin-hypercube, applies.
  void readSample(Experiment& experiment, const toml::node& n) {
    Sample s;
    s.place = place(n);
    const toml::table& t = table(n, "[sample]");
    const SampleMethodInfo* info = &kSampleMethods[0];
    std::string label = "[sample]";
    if (const toml::node* m = t.get("method")) {
      std::string name = text(*m, "[sample] method");
      auto found = std::find_if(std::begin(kSampleMethods), std::end(kSampleMethods), [&](const auto& i) { return i.name == name; });
      if (found == std::end(kSampleMethods))
        fail(place(*m), "[sample] method is \"latin-hypercube\", \"uniform\", \"morris\" or \"sobol\", not \"" + printable(name) + "\"");
      info = &*found;
      label = "[sample] method = \"" + name + "\"";
    }
    s.method = info->method;
    const toml::node* ranges = nullptr;
    bool haveSize = false;
    // method and ranges are skipped here: method is read already and ranges is read once the sizes
    // are known.
    for (const auto& [k, v] : t) {
      std::string_view name = k.str();
      if (name == "method") continue;
      if (name == "ranges") {
        ranges = &v;
        continue;
      }
      if (std::find(std::begin(info->fields), std::end(info->fields), name) == std::end(info->fields)) {
        std::string knows = "method";
        for (std::string_view f : info->fields)
          if (!f.empty()) knows += ", " + std::string(f);
        fail(place(k), label + " knows " + knows + " and ranges, not \"" + printable(name) + "\"");
      }
      // Each of count, trajectories and base sets the design's size, and haveSize records that one
      // of them was given.
      if (name == "count") {
        s.count = wholeNumber(v, "[sample] count", 1);
        haveSize = true;
      } else if (name == "seed") {
        s.seed = static_cast<std::uint64_t>(wholeNumber(v, "[sample] seed", 0));
      } else if (name == "trajectories") {
        s.trajectories = wholeNumber(v, "[sample] trajectories", 1);
        haveSize = true;
      } else if (name == "levels") {
        // At least 2 and even, as the message says, so that every step lands on a level.
        long long p = wholeNumber(v, "[sample] levels", 2);
        if (p % 2 != 0 || p > 1000000)
          fail(place(v), "[sample] levels must be even (and at most a million), so that every step lands on a level");
        s.levels = static_cast<int>(p);
      } else if (name == "base") {
        s.base = wholeNumber(v, "[sample] base", 1);
        haveSize = true;
      } else if (name == "second_order") {
        auto b = v.as_boolean();
        if (!b) fail(place(v), "[sample] second_order must be true or false, not " + std::string(detail::tomlKind(v)));
        s.secondOrder = b->get();
      }
    }
    // fields[0] of each row is its size field, so this names count, trajectories or base.
    if (!haveSize) fail(s.place, label + " needs " + std::string(info->fields[0]));
    if (!ranges) fail(s.place, "[sample] needs ranges = { KEY = [low, high], ... }");
    std::vector<Placed<SampleRangeDraft>> written;
    for (const auto& [k, v] : table(*ranges, "[sample] ranges")) {
      const CatalogueKey* key = settableKey(k, "[sample] ranges");
      std::string what = "[sample] ranges " + std::string(k.str());
      if (key->type == ValueType::Text) fail(place(k), what + ": a text key cannot be sampled");
      // s.sensitivity() says whether the method is a design (Morris or Sobol), which makes
      // sampleRange refuse ranges that hold one value.
      s.ranges.push_back(sampleRange(*key, v, what, s.sensitivity()));
      s.ranges.back().place = place(k);
      const SampleRange& r = s.ranges.back();
      written.push_back({place(k), {std::string(k.str()), r.low, r.high, r.log}});
    }
    // Only what the method takes; the rest keeps the draft's defaults, so
    // that a draft compares equal to the file written from it.
    SampleDraft& d = draft_.sample.emplace();
    d.method = s.method;
    d.ranges = inFileOrder(std::move(written));
    // A field the method does not take keeps the SampleDraft default, even if the Sample holds a
    // value for it.
    if (sampleMethodTakes(s.method, "count")) d.count = s.count;
    if (sampleMethodTakes(s.method, "seed")) d.seed = s.seed;
    if (sampleMethodTakes(s.method, "trajectories")) d.trajectories = s.trajectories;
    if (sampleMethodTakes(s.method, "levels")) d.levels = s.levels;
    if (sampleMethodTakes(s.method, "base")) d.base = s.base;
    if (sampleMethodTakes(s.method, "second_order")) d.secondOrder = s.secondOrder;
    // These checks on the number of ranges come after the draft is filled, and before the ranges
    // are sorted into catalogue order.
    if (s.ranges.empty()) fail(place(*ranges), "[sample] ranges names no key");
    if (s.sensitivity() && s.ranges.size() < 2)
      fail(place(*ranges), label + " needs two keys or more: its indices compare the keys");
    if (s.method == SampleMethod::Sobol && s.ranges.size() > sensitivity::kSobolMaxKeys)
      fail(place(*ranges), label + " takes at most " + std::to_string(sensitivity::kSobolMaxKeys) +
                               " keys (the sequence has " + std::to_string(sensitivity::kSobolMaxDimensions) + " dimensions)");
    std::sort(s.ranges.begin(), s.ranges.end(),
              [](const SampleRange& a, const SampleRange& b) { return catalogueIndex(a.key) < catalogueIndex(b.key); });
    experiment.sample = std::move(s);
  }

  // [low, high] or { low = .., high = .., scale = "linear" | "log" }.
  SampleRange sampleRange(const CatalogueKey& key, const toml::node& v, const std::string& what, bool design) const {
    // Either a two-element list or a table with low, high and an optional scale; anything else,
    // including a list of another length, fails.
    const toml::node *low = nullptr, *high = nullptr;
    bool log = false;
    if (auto pair = v.as_array(); pair && pair->size() == 2) {
      low = pair->get(0);
      high = pair->get(1);
    } else if (auto range = v.as_table()) {
      for (const auto& [k, e] : *range) {
        if (k.str() == "low") low = &e;
        else if (k.str() == "high") high = &e;
        else if (k.str() == "scale") {
          std::string scale = text(e, what + ": scale");
          if (scale != "linear" && scale != "log") fail(place(e), what + ": scale is \"linear\" or \"log\", not \"" + printable(scale) + "\"");
          log = scale == "log";
        } else {
          fail(place(k), what + ": a range knows low, high and scale, not \"" + printable(k.str()) + "\"");
        }
      }
      if (!low || !high) fail(place(v), what + ": a range needs both low and high");
    } else {
      fail(place(v), what + " takes [low, high] or { low = .., high = .., scale = \"log\" }");
    }
    double lo = number(*low, what), hi = number(*high, what);
    if (lo > hi) fail(place(v), what + ": the range runs backwards (low " + numberText(*low) + " is above high " + numberText(*high) + ")");
    // A design needs the key to vary: for a whole-number key, 1.2 to 1.4 both round to 1 and hold
    // one value.
    if (design && (lo == hi || (key.type == ValueType::Int && std::round(lo) == std::round(hi))))
      fail(place(v), what + ": the range holds one value; a key that does not vary belongs under [set]");
    // Since low is at most high, low above zero makes both ends positive for the logarithm.
    if (log && lo <= 0) fail(place(*low), what + ": a log scale needs low above zero");
    // Only the rounded ends are checked, since sampled whole numbers are clamped between them.
    if (key.type == ValueType::Int && (std::round(lo) < -kMaxInt - 1 || std::round(hi) > kMaxInt))
      fail(place(v), what + " is too large for a whole-number key");
    return {&key, lo, hi, place(v), log};
  }

  // The experiment as written, once read() has checked it.
  ExperimentDraft& draft() { return draft_; }

  // Parses the text, then reads each top-level entry once. name defaults to the file's stem, e.g.
  // "runs/heat.toml" gives "heat", while the draft's name stays "" unless the file sets it.
  Experiment read(const std::string& text) {
    toml::table doc = parseTomlDocument(text, path_);
    Experiment experiment;
    experiment.file = path_;
    experiment.text = text;
    experiment.name = fs::path(path_).stem().string();
    bool haveSetup = false;
    for (const auto& [k, v] : doc) {
      std::string_view name = k.str();
      // A reader for another file kind gets each entry first, so its own tables win over the
      // experiment's.
      if (extra_ && extra_->read(k, v)) {
        // a table of the file kind that reads experiment files
      } else if (name == "name") {
        // Both the Experiment and the draft take the name in one assignment.
        experiment.name = draft_.name = this->text(v, "name");
        if (experiment.name.empty()) fail(place(v), "name is empty");
        if (hasControl(experiment.name)) fail(place(v), "name cannot hold control characters");
      } else if (name == "configuration") {
        std::string c = this->text(v, "configuration");
        if (c.empty()) fail(place(v), "configuration: the file name is empty");
        if (hasControl(c)) fail(place(v), "configuration: the file name cannot hold control characters");
        experiment.configuration = resolve(c);
        draft_.configuration = c;
        experiment.configurationPlace = place(v);
      } else if (name == "setup") {
        readSetups(experiment, v);
        haveSetup = true;
      } else if (name == "replicates") {
        experiment.replicatesPlace = place(v);
        long long r = wholeNumber(v, "replicates", 1);
        // Replicates must be 1 to a million, which keeps the cast to int in range.
        if (r > 1000000) fail(place(v), "replicates is above a million");
        experiment.replicates = draft_.replicates = static_cast<int>(r);
      } else if (name == "order") {
        std::string o = this->text(v, "order");
        if (o == "interleaved") experiment.order = RunOrder::Interleaved;
        else if (o == "grouped") experiment.order = RunOrder::Grouped;
        else fail(place(v), "order is \"interleaved\" or \"grouped\", not \"" + o + "\"");
        draft_.order = experiment.order;
      } else if (name == "allow_shared_results") {
        auto b = v.as_boolean();
        if (!b) fail(place(v), "allow_shared_results must be true or false, not " + std::string(detail::tomlKind(v)));
        experiment.allowSharedResults = draft_.allowSharedResults = b->get();
      } else if (name == "set") {
        readSet(experiment, v);
      } else if (name == "vary") {
        readVary(experiment, v);
      } else if (name == "scenario") {
        readScenarios(experiment, v);
      } else if (name == "sample") {
        readSample(experiment, v);
      } else if (detail::readMeasureNode(name, v, path_, experiment.measures)) {
        // [[output]] and [metric.NAME]: what the runs measure
      } else if (findKey(name)) {
        fail(place(k), printable(name) + " is a configuration key: put it under [set] or [vary]");
      } else if (extra_) {
        fail(place(k), "unknown setting \"" + printable(name) + "\" (" + extra_->known + ")");
      } else {
        fail(place(k), "unknown setting \"" + printable(name) +
                           "\" (the experiment knows name, configuration, setup, replicates, order, "
                           "allow_shared_results, [set], [vary], [[scenario]], [sample], [[output]] and [metric.NAME])");
      }
    }
    // Only the checks that need the whole file come after the loop; {1, 1} points at the file's
    // start since there is no setup entry to point at.
    if (!haveSetup) fail({1, 1}, "no setup: name the town with setup = \"FILE.setup\"");
    checkMeasures(experiment.measures);
    // The draft takes the measures after checkMeasures, as they were read.
    draft_.measures = experiment.measures;
    if (!experiment.vary.empty() && experiment.sample) fail(experiment.sample->place, "give either [vary] or [sample], not both");
    // The indices of a design compare its points with each other only.
    if (experiment.sample && experiment.sample->sensitivity()) {
      std::string design = experiment.sample->method == SampleMethod::Morris ? "a Morris design" : "a Sobol design";
      if (!experiment.scenarios.empty())
        fail(experiment.scenarios.front().place, design + " takes no scenarios; give each scenario an experiment of its own");
      if (experiment.setups.size() > 1)
        fail(experiment.setupPlace, design + " takes one setup; give each town an experiment of its own");
    }

    // A value set in one place and overridden in another is a mistake:
    // only the last would reach the runs.
    auto variedHere = [&](const CatalogueKey* key) {
      return std::any_of(experiment.vary.begin(), experiment.vary.end(), [&](const VariedKey& v) { return v.key == key; }) ||
             (experiment.sample && std::any_of(experiment.sample->ranges.begin(), experiment.sample->ranges.end(),
                                         [&](const SampleRange& r) { return r.key == key; }));
    };
    // A key set under [set] and also varied or sampled would lose its [set] value, so it is
    // refused at the [set] entry.
    for (const Setting& s : experiment.set)
      if (variedHere(s.key)) fail(s.place, "[set] " + std::string(s.key->name) + " also varies; the varied values would win");
    for (const Scenario& sc : experiment.scenarios)
      for (const Setting& s : sc.settings) {
        if (variedHere(s.key))
          fail(s.place, "scenario \"" + sc.name + "\" sets " + std::string(s.key->name) +
                            ", which also varies; the varied values would win");
        // A scenario's value replaces [set]'s for that key, so the key must live in one place
        // only.
        if (std::any_of(experiment.set.begin(), experiment.set.end(), [&](const Setting& x) { return x.key == s.key; }))
          fail(s.place, "scenario \"" + sc.name + "\" sets " + std::string(s.key->name) +
                            ", which [set] sets too; set it in [set] or in every scenario, not both");
      }
    return experiment;
  }

 private:
  std::string path_;
  const detail::TopLevelReader* extra_;
  ExperimentDraft draft_;
};

}  // namespace

namespace detail {

// Reads with a reader for another file kind on top; the draft, when asked for, is moved out only
// after the whole read succeeded, so a failing read leaves *draft untouched.
Experiment parseExperimentWith(const std::string& text, const std::string& path, const TopLevelReader& extra,
                               ExperimentDraft* draft) {
  try {
    Reader reader(path, &extra);
    Experiment experiment = reader.read(text);
    if (draft) *draft = std::move(reader.draft());
    return experiment;
  } catch (const ExperimentError& e) {
    throw restoredError(e);  // a key quoted as the parser was given it
  }
}

// Gives other file kinds the same key checks and messages as the experiment, through a Reader that
// has only the path.
const CatalogueKey* settableKey(const std::string& path, const toml::key& name, const char* where) {
  return Reader(path).settableKey(name, where);
}

// Names a node's kind as messages show it; every node type not listed (date, time, date-time)
// falls to the default.
const char* tomlKind(const toml::node& n) {
  switch (n.type()) {
    case toml::node_type::string: return "a text";
    case toml::node_type::integer: return "a whole number";
    case toml::node_type::floating_point: return "a number with a fraction";
    case toml::node_type::boolean: return "true/false";
    case toml::node_type::array: return "a list";
    case toml::node_type::table: return "a table";
    default: return "a date or time";
  }
}

}  // namespace detail

// The same as parseExperimentWith without a reader for another file kind, so every entry must be
// one the experiment knows.
Experiment parseExperiment(const std::string& text, const std::string& path, ExperimentDraft* draft) {
  try {
    Reader reader(path);
    Experiment experiment = reader.read(text);
    if (draft) *draft = std::move(reader.draft());
    return experiment;
  } catch (const ExperimentError& e) {
    throw restoredError(e);  // a key quoted as the parser was given it
  }
}

Experiment readExperimentFile(const std::string& path, ExperimentDraft* draft) {
  // Read with the system's own reason for a failure, never a stream's.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw ExperimentError(path, 0, 0, std::string("cannot read the experiment file: ") + std::strerror(errno));
  struct stat st {};
  std::string problem, text;
  if (::fstat(fd, &st) != 0) problem = std::strerror(errno);
  else if (S_ISDIR(st.st_mode)) problem = "it is a folder";
  else if (!S_ISREG(st.st_mode)) problem = "it is not a plain file";
  else if (st.st_size > kMaxExperimentBytes) problem = "it is larger than " + std::to_string(kMaxExperimentBytes >> 20) + " MB";
  char buf[1 << 16];
  // Reads in 64 KiB pieces until end of file; a read interrupted by a signal is retried, and any
  // other failure stops with the system's reason.
  while (problem.empty()) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) problem = std::strerror(errno);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // The descriptor is closed before any error is thrown, and errors about the file itself carry no
  // line, so they read "FILE: cannot read ...".
  if (!problem.empty()) throw ExperimentError(path, 0, 0, "cannot read the experiment file: " + problem);
  return parseExperiment(text, path, draft);
}

}  // namespace pellumar
