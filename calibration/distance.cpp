/*
 * Measures how far a simulated output table lies from the observations. It locates the time and
 * value columns and indexes each time to its first row. For every observed time it then adds the
 * absolute or squared difference, after log1p of both sides for RmseLog1p. The result is the mean
 * (Mae) or root mean (the others), or nullopt with a message about the first problem found.
 */
#include "calibration/distance.h"

#include <cmath>
#include <unordered_map>

#include "io/number_text.h"

namespace pellumar::abc {

std::optional<DistanceKind> distanceFromName(std::string_view name) {
  for (const auto& d : kDistances)
    if (d.name == name) return d.kind;
  return std::nullopt;
}

std::string_view distanceName(DistanceKind kind) {
  for (const auto& d : kDistances)
    if (d.kind == kind) return d.name;
  return "?";
}

DistanceResult distanceToObservations(DistanceKind kind, const Observations& observed, const OutputTable& table,
                                      std::string_view time, std::string_view column) {
  const std::optional<std::size_t> t = table.column(time), c = table.column(column);
  if (!t) return {std::nullopt, "no column " + std::string(time)};
  if (!c) return {std::nullopt, "no column " + std::string(column)};
  // The first row of each time.
  std::unordered_map<double, std::size_t> rowAt;
  rowAt.reserve(table.rows());
  for (std::size_t r = 0; r < table.rows(); ++r)
    if (table.isNumber(r, *t)) rowAt.emplace(table.cell(r, *t), r);
  double sum = 0;
  for (std::size_t i = 0; i < observed.times.size(); ++i) {
    auto row = rowAt.find(observed.times[i]);
    if (row == rowAt.end()) return {std::nullopt, "no row at " + std::string(time) + " " + formatShortest(observed.times[i])};
    if (!table.isNumber(row->second, *c))
      return {std::nullopt, "line " + std::to_string(table.lines[row->second]) + ": " + std::string(column) + " \"" +
                                std::string(table.text(row->second, *c)) + "\" is not a number"};
    double simulated = table.cell(row->second, *c), wanted = observed.values[i];
    if (kind == DistanceKind::RmseLog1p) {
      // log1p needs values above −1; the negated test rejects NaN too.
      if (!(simulated > -1))
        return {std::nullopt, "line " + std::to_string(table.lines[row->second]) + ": " + std::string(column) + " " +
                                  formatShortest(simulated) + " has no log(1 + value)"};
      simulated = std::log1p(simulated);
      wanted = std::log1p(wanted);
    }
    const double d = simulated - wanted;
    // Example: differences 1 and −3 give Mae (1 + 3)/2 = 2, and the root-mean forms √((1 + 9)/2) ≈
    // 2.24.
    sum += kind == DistanceKind::Mae ? std::fabs(d) : d * d;
  }
  // With no observed times this is 0/0, NaN, which the finite check below turns into a rejection.
  const double mean = sum / static_cast<double>(observed.times.size());
  const double value = kind == DistanceKind::Mae ? mean : std::sqrt(mean);
  if (!std::isfinite(value)) return {std::nullopt, "the distance is not a finite number"};
  return {value, {}};
}

}  // namespace pellumar::abc
