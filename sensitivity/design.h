#pragma once
// The designs of sensitivity analysis in the unit cube: which points to run.
// Each coordinate is a share of its key's range, from 0 (low) to 1 (high);
// the planner turns shares into values.
//
// Sobol: Saltelli's scheme. Base matrices A and B are the two halves of the
// points of a Sobol low-discrepancy sequence in 2k dimensions; AB_i is A
// with column i taken from B, BA_i is B with column i taken from A.
// Morris: r trajectories of k + 1 points on a grid of p levels, each step
// moving one key by delta = p / (2 (p - 1)).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pellumar::sensitivity {

// Dimensions of the sequence's direction numbers (Joe and Kuo 2008).
inline constexpr std::size_t kSobolMaxDimensions = 3667;
inline constexpr std::size_t kSobolMaxKeys = kSobolMaxDimensions / 2;

// The first `count` points of the Sobol sequence in `dimensions`
// dimensions, without its all-zero point: count rows of dimensions values,
// row-major. Throws std::invalid_argument above kSobolMaxDimensions.
std::vector<double> sobolPoints(std::size_t dimensions, std::size_t count);

enum class SobolRole { A, B, AB, BA };

struct SobolPoint {
  std::size_t baseRow;  // from 0
  SobolRole role;
  std::size_t key;  // the column exchanged, for AB and BA
};

struct SobolDesign {
  std::size_t keys = 0, base = 0;
  bool secondOrder = false;
  // Per base row: A, B, AB_1 ... AB_k, then BA_1 ... BA_k with second order.
  std::vector<SobolPoint> points;
  std::vector<double> unit;  // points.size() rows of `keys` shares
  std::span<const double> row(std::size_t point) const { return {unit.data() + point * keys, keys}; }
};

// Throws std::invalid_argument for fewer than one key or above kSobolMaxKeys.
SobolDesign sobolDesign(std::size_t keys, std::size_t base, bool secondOrder);

struct MorrisPoint {
  std::size_t trajectory;  // from 0
  std::size_t step;        // 0 for the start, then 1 to k
  std::size_t key;         // the key this step moved (steps from 1)
};

struct MorrisDesign {
  std::size_t keys = 0, trajectories = 0;
  int levels = 0;
  double delta = 0;  // the step as a share of the range
  std::vector<MorrisPoint> points;  // trajectory by trajectory, k + 1 each
  std::vector<double> unit;
  std::span<const double> row(std::size_t point) const { return {unit.data() + point * keys, keys}; }
};

// Points of each design for its counts, known before anything is drawn:
// r (k + 1) for Morris, N (k + 2) for Sobol, N (2k + 2) with second order.
long double morrisDesignSize(std::size_t keys, long long trajectories);
long double sobolDesignSize(std::size_t keys, long long base, bool secondOrder);
// The sequence is evenly spread at powers of two: why another base is a
// poorer choice, or "" for a power of two.
std::string sobolBaseAdvice(long long base);

// Each trajectory starts on a random grid point (drawn so that the step
// stays inside the range), moves its keys in a random order, each up or
// down at random. levels must be even and at least 2.
MorrisDesign morrisDesign(std::size_t keys, std::size_t trajectories, int levels, std::uint64_t seed);

}  // namespace pellumar::sensitivity
