#pragma once
// How far a run's output lies from the observations: the output's column at
// each observed time, compared over all of them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results/output_table.h"

namespace pellumar::abc {

enum class DistanceKind { Rmse, RmseLog1p, Mae };

struct DistanceInfo {
  DistanceKind kind;
  std::string_view name;
};
inline constexpr DistanceInfo kDistances[] = {
    {DistanceKind::Rmse, "rmse"},  // root mean square of the differences
    {DistanceKind::RmseLog1p, "rmse-log1p"},  // the same of log(1 + value): counts over orders of magnitude
    {DistanceKind::Mae, "mae"},  // mean absolute difference
};
std::optional<DistanceKind> distanceFromName(std::string_view name);
std::string_view distanceName(DistanceKind kind);

struct Observations {
  std::vector<double> times, values;
};

struct DistanceResult {
  std::optional<double> value;
  std::string reason;  // why there is none
};

// The distance between the observations and the table's `column` at the
// rows whose `time` equals each observed time (the first such row). A
// time the table lacks, a cell that is not a number or (for rmse-log1p) a
// value of -1 or less gives no distance, with the reason.
DistanceResult distanceToObservations(DistanceKind kind, const Observations& observed, const OutputTable& table,
                                      std::string_view time, std::string_view column);

}  // namespace pellumar::abc
