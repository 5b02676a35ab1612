// Output tables from arbitrary bytes (after a few bytes that choose the
// separator and a metric), and checks that:
// - a table that does not read is a TableError naming a line of the input
//   (or none, when there is no header);
// - a table that reads has a cell for every column of every row, rows on
//   lines of the input in order, and a text for exactly the cells that are
//   not numbers;
// - written back as CSV (every text quoted) it reads back the same;
// - every reduction of the chosen column equals a plain computation here
//   over the same parsed rows, in long double: the same value within the
//   rounding of a double, or the same reason for having none.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "io/number_text.h"
#include "results/measures.h"
#include "results/output_table.h"
#include "results/reduction.h"

namespace {

using namespace pellumar;

[[noreturn]] void failure(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

constexpr Separator kSeparators[] = {Separator::Auto, Separator::Comma, Separator::Tab, Separator::Semicolon,
                                     Separator::Blanks};
constexpr double kDoubleMax = std::numeric_limits<double>::max();
constexpr long double kEpsilon = std::numeric_limits<double>::epsilon();
// Below the normal range a double's rounding step is this, whatever the size.
constexpr long double kTiny = std::numeric_limits<double>::denorm_min();

// Lines as the reader counts them: LF, CR LF and a lone CR each end one.
int lineCount(std::string_view text) {
  int lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i)
    lines += text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
  return lines;
}

void checkTable(const OutputTable& t, int lines) {
  if (t.columns.empty()) failure("a header without a column");
  if (t.cells.size() != t.rows() * t.width()) failure("a row without a cell for every column");
  for (std::size_t r = 0; r < t.rows(); ++r)
    if (t.lines[r] < 1 || t.lines[r] > lines || (r > 0 && t.lines[r] <= t.lines[r - 1]))
      failure("a row on no line of the input, or out of order");
  std::size_t texts = 0;
  for (std::size_t i = 0; i < t.cells.size(); ++i) {
    if (!std::isnan(t.cells[i])) {
      if (!std::isfinite(t.cells[i])) failure("a cell that is infinite");
      continue;
    }
    if (texts >= t.texts.size() || t.texts[texts].first != i) failure("a cell that is no number has no text");
    if (cellNumber(t.texts[texts].second)) failure("a text that is a number");
    ++texts;
  }
  if (texts != t.texts.size()) failure("a text for a cell that is a number");
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// The table as CSV: names and texts quoted, numbers in their shortest form.
std::string asCsv(const OutputTable& t) {
  std::string out;
  for (std::size_t c = 0; c < t.width(); ++c) out += (c ? "," : "") + quoted(t.columns[c]);
  out += "\n";
  for (std::size_t r = 0; r < t.rows(); ++r) {
    for (std::size_t c = 0; c < t.width(); ++c)
      out += (c ? "," : "") + (t.isNumber(r, c) ? formatShortest(t.cell(r, c)) : quoted(t.text(r, c)));
    out += "\n";
  }
  return out;
}

void checkRoundTrip(const OutputTable& t) {
  const std::string csv = asCsv(t);
  OutputTable back;
  try {
    back = parseOutputTable(csv, Separator::Comma);
  } catch (const TableError& e) {
    failure("the table written as CSV does not read: " + std::string(e.what()) + "\n" + csv);
  }
  if (back.columns != t.columns || back.rows() != t.rows() || back.texts != t.texts)
    failure("the table written as CSV reads back otherwise:\n" + csv);
  for (std::size_t i = 0; i < t.cells.size(); ++i)
    if (!(back.cells[i] == t.cells[i] || (std::isnan(back.cells[i]) && std::isnan(t.cells[i]))))
      failure("a number written as CSV reads back otherwise:\n" + csv);
}

// ---- The reductions, plainly. ----

struct Expected {
  bool present = false;
  long double value = 0;
  long double bound = 0;  // how far a double computation may stray
  MissingWhy why = MissingWhy::None;
};

Expected lacking(MissingWhy why) { return {false, 0, 0, why}; }
Expected exact(double v) { return {true, v, 0, MissingWhy::None}; }

Expected reference(const OutputTable& t, const MetricDeclaration& m, const OutputDeclaration& out) {
  const auto only = [&](const std::string& name) -> std::ptrdiff_t {
    if (std::count(t.columns.begin(), t.columns.end(), name) != 1) return -1;
    return std::find(t.columns.begin(), t.columns.end(), name) - t.columns.begin();
  };
  const std::ptrdiff_t column = only(m.column);
  if (column < 0) return lacking(MissingWhy::NoColumn);
  const bool timed = reductionInfo(m.reduce).needsTime || m.window;
  const std::ptrdiff_t timeColumn = timed ? only(out.time) : 0;
  if (timeColumn < 0) return lacking(MissingWhy::NoColumn);
  if (t.rows() == 0) return lacking(MissingWhy::NoRow);

  // The rows taken, in order: in the window, and for "at" the first at the
  // time. Every time looked at and every cell taken must be a number.
  std::vector<double> times, values;
  for (std::size_t r = 0; r < t.rows(); ++r) {
    const double time = timed ? t.cell(r, static_cast<std::size_t>(timeColumn)) : 0;
    if (std::isnan(time)) return lacking(MissingWhy::NotANumber);
    const bool inWindow = !m.window || (time >= m.window->first && time <= m.window->second);
    if (!inWindow || (m.reduce == Reduction::At && time != *m.at)) continue;
    const double v = t.cell(r, static_cast<std::size_t>(column));
    if (std::isnan(v)) return lacking(MissingWhy::NotANumber);
    times.push_back(time);
    values.push_back(v);
    if (m.reduce == Reduction::At) break;
  }
  if (values.empty()) return lacking(m.reduce == Reduction::At ? MissingWhy::NoRowAtTime : MissingWhy::NoRow);

  const long double n = static_cast<long double>(values.size());
  long double sum = 0, magnitude = 0;
  for (double v : values) {
    sum += v;
    magnitude += std::fabs(static_cast<long double>(v));
  }
  switch (m.reduce) {
    case Reduction::First:
    case Reduction::At: return exact(values.front());
    case Reduction::Last: return exact(values.back());
    case Reduction::Min: return exact(*std::min_element(values.begin(), values.end()));
    case Reduction::Max: return exact(*std::max_element(values.begin(), values.end()));
    case Reduction::DayOfMax: return exact(times[static_cast<std::size_t>(std::max_element(values.begin(), values.end()) - values.begin())]);
    case Reduction::FirstDayBelow: {
      auto below = std::find_if(values.begin(), values.end(), [&](double v) { return v < *m.threshold; });
      if (below == values.end()) return lacking(MissingWhy::Never);
      return exact(times[static_cast<std::size_t>(below - values.begin())]);
    }
    case Reduction::Sum: return {true, sum, 2 * (n + 1) * (kEpsilon * magnitude + kTiny), MissingWhy::None};
    case Reduction::Mean: return {true, sum / n, 2 * (n + 2) * (kEpsilon * magnitude / n + kTiny), MissingWhy::None};
    case Reduction::Integral: {
      long double area = 0, terms = 0;
      for (std::size_t i = 1; i < values.size(); ++i) {
        if (times[i] < times[i - 1]) return lacking(MissingWhy::TimeBackwards);
        const long double term =
            (static_cast<long double>(times[i]) - times[i - 1]) * (static_cast<long double>(values[i]) + values[i - 1]) / 2;
        area += term;
        terms += std::fabs(term);
      }
      return {true, area, 8 * (n + 2) * (kEpsilon * terms + kTiny), MissingWhy::None};
    }
  }
  failure("an unknown reduction");
}

void checkReduction(const OutputTable& t, const MetricDeclaration& m, const OutputDeclaration& out) {
  const MetricValue got = reduceTable(t, m, out);
  const Expected want = reference(t, m, out);
  const std::string name(reductionInfo(m.reduce).name);
  char shown[128];
  std::snprintf(shown, sizeof shown, " (got %.17g, why %d; expected %.17Lg, why %d)", got.value.value_or(0),
                static_cast<int>(got.why), want.value, static_cast<int>(want.why));
  if (got.value && !std::isfinite(*got.value)) failure(name + ": a value that is not finite" + shown);
  if (got.present() != (got.why == MissingWhy::None)) failure(name + ": a value with a reason, or none without" + shown);
  if (!got.present() && got.reason.empty()) failure(name + ": no value and no reason");
  if (!want.present) {
    if (got.present() || got.why != want.why) failure(name + " differs from the reference" + shown);
    return;
  }
  // Beyond a double's range there is no value; near its edge either way.
  const long double size = std::fabs(want.value);
  if (size > kDoubleMax * (1 + 1e-9L) + want.bound) {
    if (got.why != MissingWhy::OutOfRange) failure(name + ": a result beyond the range of numbers has a value" + shown);
    return;
  }
  if (!got.present()) {
    if (got.why == MissingWhy::OutOfRange && size >= kDoubleMax * (1 - 1e-9L) - want.bound) return;
    failure(name + " has no value where the reference has one" + shown);
  }
  if (std::fabs(static_cast<long double>(*got.value) - want.value) > want.bound + kEpsilon * size)
    failure(name + " differs from the reference" + shown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Five bytes choose: the separator, the metric's column and time column,
  // and the rows whose values make its window, time and threshold.
  constexpr std::size_t kChoices = 5;
  if (size < kChoices) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + kChoices), size - kChoices);
  const Separator separator = kSeparators[data[0] % std::size(kSeparators)];

  OutputTable t;
  try {
    t = parseOutputTable(text, separator);
  } catch (const TableError& e) {
    if (e.line < 0 || e.line > lineCount(text)) failure("an error names no line of the input: " + std::string(e.what()));
    if (e.message.empty()) failure("an error that says nothing");
    return 0;
  }
  if (separator != Separator::Auto && t.separator != separator) failure("the separator given is not the one used");
  checkTable(t, lineCount(text));
  checkRoundTrip(t);

  // A metric on columns of the table (or on a name it lacks), its numbers
  // taken from cells so that windows and times meet rows.
  const auto name = [&](std::uint8_t b) { return b % (t.width() + 1) < t.width() ? t.columns[b % (t.width() + 1)] : "absent"; };
  const auto number = [&](std::uint8_t b, std::size_t column) {
    if (t.rows() == 0) return static_cast<double>(b);
    const std::size_t row = b % t.rows();
    return t.isNumber(row, column) ? t.cell(row, column) : static_cast<double>(b) - 128;
  };
  OutputDeclaration out{"o", "o.csv", separator, name(data[2]), {}};
  MetricDeclaration m;
  m.column = name(data[1]);
  m.output = "o";
  const std::size_t valueColumn = data[1] % t.width(), timeColumn = data[2] % t.width();
  if (data[3] & 1) {
    double a = number(data[3] >> 1, timeColumn), b = number(data[4], timeColumn);
    m.window = std::pair(std::min(a, b), std::max(a, b));
  }
  m.at = number(data[4], timeColumn);
  m.threshold = number(data[3], valueColumn);
  for (const ReductionInfo& r : kReductions) {
    m.reduce = r.reduction;
    checkReduction(t, m, out);
  }
  return 0;
}
