/*
 * summarize takes its values by copy and sums them for the mean. It sorts the copy for min, median
 * and max, and from two values on adds the sample sd, the standard error and the 95 % interval
 * from Student's t.
 */
#include "results/statistics.h"

#include <algorithm>
#include <cmath>

#include <boost/math/distributions/students_t.hpp>

namespace pellumar {

double studentTQuantile(double p, double df) {
  return boost::math::quantile(boost::math::students_t_distribution<double>(df), p);
}

double quantileOfSorted(const std::vector<double>& sorted, double p) {
  // Example: four values with p = 0.5 give h = 1.5, the midpoint of sorted[1] and sorted[2]. hi is
  // clamped, so p = 1 lands on the last value.
  const double h = (static_cast<double>(sorted.size()) - 1) * p;
  const auto lo = static_cast<std::size_t>(std::floor(h));
  const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
  return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[hi] - sorted[lo]);
}

Summary summarize(std::vector<double> values) {
  Summary s;
  s.n = static_cast<long long>(values.size());
  if (values.empty()) return s;
  double sum = 0;
  for (double v : values) sum += v;
  const double n = static_cast<double>(values.size());
  const double mean = sum / n;
  s.mean = mean;
  std::sort(values.begin(), values.end());
  s.min = values.front();
  s.max = values.back();
  s.median = quantileOfSorted(values, 0.5);
  if (values.size() >= 2) {
    double squares = 0;
    for (double v : values) squares += (v - mean) * (v - mean);
    const double sd = std::sqrt(squares / (n - 1));
    const double se = sd / std::sqrt(n);
    const double half = studentTQuantile(0.975, n - 1) * se;
    s.sd = sd;
    s.se = se;
    s.ci95Low = mean - half;
    s.ci95High = mean + half;
  }
  return s;
}

}  // namespace pellumar
