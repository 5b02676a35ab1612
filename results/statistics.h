#pragma once
// Statistics over the replicates of a point: the summary that collect
// writes and the bands the plots draw.
#include <optional>
#include <vector>

namespace pellumar {

struct Summary {
  long long n = 0;
  // Empty when n is 0; sd, se and the interval also when n is below 2.
  std::optional<double> mean, sd, se, ci95Low, ci95High, min, median, max;
};

// sd with n - 1; the 95 % interval is mean ± t(0.975, n - 1) · se.
Summary summarize(std::vector<double> values);

// The p-quantile of Student's t distribution with df degrees of freedom.
double studentTQuantile(double p, double df);

// The p-quantile of sorted values, interpolating linearly between the order
// statistics (R's default, type 7). sorted must not be empty.
double quantileOfSorted(const std::vector<double>& sorted, double p);

}  // namespace pellumar
