#pragma once
// Sensitivity indices from a design's outputs: pure functions over arrays,
// apart from the reading of any runs folder.
//
// Sobol (variance-based), with V the variance of f over A and B together:
//   first order  S1_i = mean(f(B) (f(AB_i) - f(A))) / V       Saltelli et al. 2010
//   total        ST_i = mean((f(A) - f(AB_i))^2 / 2) / V       Jansen 1999
//   second order S2_ij = mean(f(BA_i) f(AB_j) - f(A) f(B)) / V - S1_i - S1_j
// Morris (elementary effects): per key the mean effect mu, the mean of its
// absolute values mu_star and their standard deviation sigma.
// Intervals: 1.96 times the standard deviation of an index over bootstrap
// resamples (with replacement) of base rows or trajectories.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pellumar::sensitivity {

struct Bootstrap {
  std::size_t draws = 1000;  // 0: no intervals
  std::uint64_t seed = 1;
};

// f at the points of a Sobol design, by base row.
struct SobolOutputs {
  std::vector<double> a, b;                // f(A), f(B)
  std::vector<std::vector<double>> ab, ba;  // [key][base row]; ba empty without second order
};

struct SobolPair {
  std::size_t first, second;  // keys, first < second
  double s2, s2Conf;
};

// NaN where an index has no value (V is zero; no bootstrap).
struct SobolIndices {
  double variance = 0;
  std::vector<double> s1, s1Conf, st, stConf;
  std::vector<SobolPair> s2;  // every pair, with second order
};

// Needs at least one base row. Throws std::invalid_argument when the
// arrays do not match.
SobolIndices sobolIndices(const SobolOutputs& f, const Bootstrap& bootstrap);

// The elementary effects of one trajectory: its k + 1 points as shares of
// the key ranges (row-major; of the logarithms for log ranges) and f at
// each. effects[i] is the change of f over the change of key i; NaN where
// the step of key i came out zero (a whole-number key rounded back).
struct TrajectoryEffects {
  std::vector<double> effects;
  std::size_t zeroSteps = 0;
};
// Throws std::invalid_argument when a step moves more than one key, or a
// key twice.
TrajectoryEffects trajectoryEffects(std::span<const double> shares, std::span<const double> f, std::size_t keys);

struct MorrisIndices {
  std::vector<double> mu, muStar, sigma, muStarConf;  // NaN where a key has too few effects
  std::vector<std::size_t> effects;                   // per key, the effects used
};

// effects: one row per trajectory of one effect per key (NaN: none).
MorrisIndices morrisIndices(const std::vector<std::vector<double>>& effects, const Bootstrap& bootstrap);

// The engine's own randomness against the whole: the mean variance within
// groups (a point's replicates) over the variance of all values (both with
// n - 1). Empty without a group of two or more, or when all values are equal.
std::optional<double> noiseShare(const std::vector<std::vector<double>>& groups);

}  // namespace pellumar::sensitivity
