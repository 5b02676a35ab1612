#pragma once
// What an experiment measures: the outputs a run leaves behind ([[output]])
// and the metrics taken from them ([metric.NAME]), as the experiment file
// declares them. Names become column and file names.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "results/output_table.h"

namespace pellumar {

enum class Reduction { First, Last, Mean, Min, Max, Sum, At, DayOfMax, FirstDayBelow, Integral };

struct ReductionInfo {
  Reduction reduction;
  std::string_view name;
  bool needsTime;
};
inline constexpr ReductionInfo kReductions[] = {
    {Reduction::First, "first", false},         {Reduction::Last, "last", false},
    {Reduction::Mean, "mean", false},           {Reduction::Min, "min", false},
    {Reduction::Max, "max", false},             {Reduction::Sum, "sum", false},
    {Reduction::At, "at", true},                {Reduction::DayOfMax, "day-of-max", true},
    {Reduction::FirstDayBelow, "first-day-below", true}, {Reduction::Integral, "integral", true},
};
const ReductionInfo& reductionInfo(Reduction r);
std::optional<Reduction> reductionFromName(std::string_view name);

// Where a declaration was written.
struct DeclarationPlace {
  std::string file;
  int line = 0;
  int column = 0;
};

struct OutputDeclaration {
  std::string name;
  std::string file;  // relative to the run folder; a glob matching exactly one file
  Separator separator = Separator::Auto;
  std::string time;  // the time column; empty for none
  DeclarationPlace place;
  // Equal in what they say, wherever they were written.
  bool operator==(const OutputDeclaration& o) const {
    return name == o.name && file == o.file && separator == o.separator && time == o.time;
  }
};

struct MetricDeclaration {
  std::string name;
  std::string output;
  std::string column;
  Reduction reduce = Reduction::Last;
  std::optional<std::pair<double, double>> window;  // time in [first, second]
  std::optional<double> at;         // reduce = "at"
  std::optional<double> threshold;  // reduce = "first-day-below"
  DeclarationPlace place;
  DeclarationPlace outputPlace;  // of the output = "..." value
  bool operator==(const MetricDeclaration& o) const {
    return name == o.name && output == o.output && column == o.column && reduce == o.reduce &&
           window == o.window && at == o.at && threshold == o.threshold;
  }
};

struct Measures {
  std::vector<OutputDeclaration> outputs;  // as declared
  std::vector<MetricDeclaration> metrics;  // in name order
  bool empty() const { return outputs.empty() && metrics.empty(); }
  const OutputDeclaration* output(std::string_view name) const;
  bool operator==(const Measures&) const = default;
};

// [A-Za-z0-9_-]+
bool isMeasureName(std::string_view name);

// The declarations as one text that depends only on what they say (not on
// their order, layout or file), for the SHA-256 recorded with metrics.
std::string canonicalText(const Measures& measures);

}  // namespace pellumar
