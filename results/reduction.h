#pragma once
// Taking a metric from a run's output: the rows of the window (all rows
// when none is given; for "at" the row at that time), the column's cells
// in them, reduced to one number. Every cell taken must be a number; what
// cannot be taken is a missing value with its reason.
#include <optional>
#include <string>
#include <string_view>

#include "results/measures.h"
#include "results/output_table.h"

namespace pellumar {

// Why a metric has no value. All but Never are faults: Never is the answer
// of first-day-below when the column never falls below the threshold.
enum class MissingWhy {
  None, NotTaken, Outdated, NoFile, SeveralFiles, Unreadable, NoColumn, NoRow, NoRowAtTime, NotANumber, TimeBackwards,
  OutOfRange, Never,
};

struct MissingInfo {
  MissingWhy why;
  std::string_view key;    // in metrics.json
  std::string_view label;  // what status says
};
inline constexpr MissingInfo kMissingReasons[] = {
    {MissingWhy::NotTaken, "not-taken", "no metrics.json (collect reads the outputs)"},
    {MissingWhy::Outdated, "outdated", "metrics.json was taken under other declarations (collect reads the outputs)"},
    {MissingWhy::NoFile, "no-file", "the output file is missing"},
    {MissingWhy::SeveralFiles, "several-files", "more than one file matches the output"},
    {MissingWhy::Unreadable, "unreadable", "the output cannot be read as a table"},
    {MissingWhy::NoColumn, "no-column", "a column is missing"},
    {MissingWhy::NoRow, "no-row", "no row in the window"},
    {MissingWhy::NoRowAtTime, "no-row-at-time", "no row at the time asked"},
    {MissingWhy::NotANumber, "not-a-number", "a cell is not a number"},
    {MissingWhy::TimeBackwards, "time-backwards", "the time runs backwards"},
    {MissingWhy::OutOfRange, "out-of-range", "the result lies beyond the range of numbers"},
    {MissingWhy::Never, "never", "never below the threshold"},
};
const MissingInfo* missingInfo(MissingWhy why);
std::optional<MissingWhy> missingFromKey(std::string_view key);

struct MetricValue {
  std::optional<double> value;
  MissingWhy why = MissingWhy::None;
  std::string reason;  // what went wrong, for a person

  bool present() const { return value.has_value(); }
  // Missing for a fault (not the "never" answer).
  bool missing() const { return !value && why != MissingWhy::Never; }

  static MetricValue of(double v) { return {v, MissingWhy::None, {}}; }
  static MetricValue lacking(MissingWhy why, std::string reason) { return {std::nullopt, why, std::move(reason)}; }
};

// The metric of one table. output is the metric's output declaration (its
// time column).
MetricValue reduceTable(const OutputTable& table, const MetricDeclaration& metric, const OutputDeclaration& output);

}  // namespace pellumar
