/*
 * Turns one output table into one metric value. reduceTable finds the metric's column, and also
 * the output's time column when the reduction needs times or a window is set. It then gathers the
 * rows in the window, or the first row at exactly the time asked, and reduces their values. Every
 * failure comes back as a MetricValue with a MissingWhy and a message naming the line or column,
 * not as an exception. missingInfo and missingFromKey look up kMissingReasons by reason or by key.
 */
#include "results/reduction.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "io/number_text.h"

namespace pellumar {

// nullptr for a reason with no row in the table, such as None.
const MissingInfo* missingInfo(MissingWhy why) {
  for (const auto& m : kMissingReasons)
    if (m.why == why) return &m;
  return nullptr;
}

std::optional<MissingWhy> missingFromKey(std::string_view key) {
  for (const auto& m : kMissingReasons)
    if (m.key == key) return m.why;
  return std::nullopt;
}

namespace {

std::string quotedName(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Shows at most the first 12 names, then "...", so a wide header keeps the message short.
std::string columnList(const OutputTable& t) {
  std::string out;
  const std::size_t shown = std::min<std::size_t>(t.columns.size(), 12);
  for (std::size_t i = 0; i < shown; ++i) out += (i ? ", " : "") + t.columns[i];
  if (shown < t.columns.size()) out += ", ...";
  return out;
}

// The column a name stands for, or why it cannot be used.
std::optional<std::size_t> findColumn(const OutputTable& t, const std::string& name, const char* role,
                                      MetricValue& missing) {
  // A name the header repeats is refused rather than taken as its first column, since the first
  // match could be the wrong one.
  std::size_t count = t.columnCount(name);
  if (count == 1) return t.column(name);
  if (count > 1)
    missing = MetricValue::lacking(MissingWhy::NoColumn, "the " + std::string(role) + quotedName(name) +
                                                             " is named " + std::to_string(count) + " times in the header");
  else
    missing = MetricValue::lacking(MissingWhy::NoColumn, "no " + std::string(role) + quotedName(name) +
                                                             " (the columns are: " + columnList(t) + ")");
  return std::nullopt;
}

std::string notANumber(const OutputTable& t, std::size_t row, std::size_t column, const char* what) {
  std::string_view text = t.text(row, column);
  std::string where = "line " + std::to_string(t.lines[row]) + ": ";
  // A cell that is empty or holds only blanks is reported as empty; otherwise at most 40
  // characters of it are quoted, followed by "..." when longer.
  if (text.find_first_not_of(" \t") == std::string_view::npos)
    return where + "the " + what + " " + quotedName(t.columns[column]) + " is empty";
  std::string shown(text.substr(0, 40));
  if (text.size() > 40) shown += "...";
  return where + quotedName(shown) + " in the " + what + " " + quotedName(t.columns[column]) + " is not a number";
}

// Checks a long double result against the largest double before it is narrowed.
bool fitsDouble(long double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

MetricValue outOfRange(const MetricDeclaration& m, long double v) {
  return MetricValue::lacking(MissingWhy::OutOfRange, "the " + std::string(reductionInfo(m.reduce).name) + " is " +
                                                          (v < 0 ? "below -" : "above ") +
                                                          formatShortest(std::numeric_limits<double>::max()) +
                                                          ", beyond the range of numbers");
}

}  // namespace

MetricValue reduceTable(const OutputTable& t, const MetricDeclaration& m, const OutputDeclaration& output) {
  MetricValue missing;
  auto column = findColumn(t, m.column, "column ", missing);
  if (!column) return missing;
  // A time column is needed by reductions that use times and by any window. Otherwise times stay 0
  // and are never read.
  const bool timed = reductionInfo(m.reduce).needsTime || m.window;
  std::optional<std::size_t> timeColumn;
  if (timed) {
    timeColumn = findColumn(t, output.time, "time column ", missing);
    if (!timeColumn) return missing;
  }
  if (t.rows() == 0) return MetricValue::lacking(MissingWhy::NoRow, "the output has no rows");

  // The rows taken, with their times and values.
  std::vector<std::size_t> rows;
  std::vector<double> times, values;
  for (std::size_t r = 0; r < t.rows(); ++r) {
    double time = 0;
    if (timed) {
      time = t.cell(r, *timeColumn);
      // A time that is not a number fails the metric even in a row outside the window, because it
      // is checked before the window test.
      if (std::isnan(time)) return MetricValue::lacking(MissingWhy::NotANumber, notANumber(t, r, *timeColumn, "time column"));
      if (m.window && (time < m.window->first || time > m.window->second)) continue;
      // At compares times exactly, so a cell reading 1.0 matches at = 1 but 0.99999 does not.
      if (m.reduce == Reduction::At && time != *m.at) continue;
    }
    double v = t.cell(r, *column);
    // Value cells are checked only in the rows taken, so a text cell outside the window does no
    // harm.
    if (std::isnan(v)) return MetricValue::lacking(MissingWhy::NotANumber, notANumber(t, r, *column, "column"));
    rows.push_back(r);
    times.push_back(time);
    values.push_back(v);
    if (m.reduce == Reduction::At) break;  // the first row at that time
  }
  // Values end up empty only when rows were filtered out, by At or by a window. So the window is
  // set whenever the second message is built.
  if (values.empty()) {
    if (m.reduce == Reduction::At) return MetricValue::lacking(MissingWhy::NoRowAtTime, "no row at time " + formatShortest(*m.at));
    return MetricValue::lacking(MissingWhy::NoRow, "no row with time in [" + formatShortest(m.window->first) + ", " +
                                                       formatShortest(m.window->second) + "]");
  }

  const std::size_t n = values.size();
  switch (m.reduce) {
    case Reduction::First:
    case Reduction::At: return MetricValue::of(values.front());
    case Reduction::Last: return MetricValue::of(values.back());
    case Reduction::Sum:
    case Reduction::Mean: {
      double sum = 0;
      for (double v : values) sum += v;
      double result = m.reduce == Reduction::Sum ? sum : sum / static_cast<double>(n);
      // Example: cells 1e308, 1e308 and -1e308 overflow to infinity at the second addition, though
      // the exact sum is 1e308. The long double pass recovers it where that type has the wider
      // exponent, and a total still beyond the double range becomes OutOfRange.
      if (!std::isfinite(result)) {
        // Large cells can overflow a double on the way to a result that
        // fits: taken again with the wider exponent of long double.
        long double wide = 0;
        for (double v : values) wide += v;
        if (m.reduce == Reduction::Mean) wide /= static_cast<long double>(n);
        if (!fitsDouble(wide)) return outOfRange(m, wide);
        result = static_cast<double>(wide);
      }
      return MetricValue::of(result);
    }
    case Reduction::Min:
    case Reduction::Max: {
      double best = values.front();
      // Every value here passed the NaN check, so std::min and std::max need no NaN handling.
      for (double v : values) best = m.reduce == Reduction::Min ? std::min(best, v) : std::max(best, v);
      return MetricValue::of(best);
    }
    case Reduction::DayOfMax: {
      std::size_t best = 0;
      // Strict > keeps the earliest time among equal maxima.
      for (std::size_t i = 1; i < n; ++i)
        if (values[i] > values[best]) best = i;
      return MetricValue::of(times[best]);
    }
    case Reduction::FirstDayBelow:
      // Strict <: a value equal to the threshold does not count as below it.
      for (std::size_t i = 0; i < n; ++i)
        if (values[i] < *m.threshold) return MetricValue::of(times[i]);
      return MetricValue::lacking(MissingWhy::Never, "never below " + formatShortest(*m.threshold));
    case Reduction::Integral: {
      double area = 0;
      for (std::size_t i = 1; i < n; ++i) {
        // Times must not decrease. Equal times are allowed and add no area.
        if (times[i] < times[i - 1])
          return MetricValue::lacking(MissingWhy::TimeBackwards,
                                      "line " + std::to_string(t.lines[rows[i]]) + ": the time runs backwards (" +
                                          formatShortest(times[i]) + " after " + formatShortest(times[i - 1]) + ")");
        // Trapezoid rule: times 0 and 2 with values 1 and 3 add 2 · (1 + 3) / 2 = 4.
        area += (times[i] - times[i - 1]) * (values[i] + values[i - 1]) / 2;
      }
      if (!std::isfinite(area)) {
        // As for sums: overflow on the way (or infinity times a zero span).
        long double wide = 0;
        for (std::size_t i = 1; i < n; ++i)
          wide += (static_cast<long double>(times[i]) - times[i - 1]) * (static_cast<long double>(values[i]) + values[i - 1]) / 2;
        if (!fitsDouble(wide)) return outOfRange(m, wide);
        area = static_cast<double>(wide);
      }
      return MetricValue::of(area);
    }
  }
  return missing;
}

}  // namespace pellumar
