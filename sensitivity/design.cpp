/*
 * Builds the points of two sensitivity designs as shares of each key's range. sobolDesign draws
 * one 2k-dimensional Sobol point per base row and takes its first k values as A and its last k as
 * B. It writes A, B and each AB_i, plus each BA_i with second order. morrisDesign walks
 * trajectories on the level grid, with starts, directions and key order drawn from a seeded Draws.
 * Both keep a points list naming each row's role and a flat unit vector holding the rows in the
 * same order, which row() slices by keys.
 */
#include "sensitivity/design.h"

#include <numeric>
#include <stdexcept>
#include <string>

#include <boost/random/sobol.hpp>

#include "sensitivity/draws.h"

namespace pellumar::sensitivity {

std::vector<double> sobolPoints(std::size_t dimensions, std::size_t count) {
  if (dimensions < 1 || dimensions > kSobolMaxDimensions)
    throw std::invalid_argument("the Sobol sequence has 1 to " + std::to_string(kSobolMaxDimensions) + " dimensions, not " +
                                std::to_string(dimensions));
  // Boost's generator starts after the all-zero point, whose copies in A
  // and B would make one base row say nothing.
  boost::random::sobol sequence(dimensions);
  std::vector<double> out(dimensions * count);
  // The generator yields 64-bit integers, and multiplying by 2^-64 scales them into [0, 1).
  for (double& v : out) v = static_cast<double>(sequence()) * 0x1p-64;
  return out;
}

// Computed in long double so that a product too large for an integer type does not wrap around.
long double morrisDesignSize(std::size_t keys, long long trajectories) {
  return static_cast<long double>(trajectories) * (static_cast<long double>(keys) + 1);
}

long double sobolDesignSize(std::size_t keys, long long base, bool secondOrder) {
  const auto k = static_cast<long double>(keys);
  return static_cast<long double>(base) * (secondOrder ? 2 * k + 2 : k + 2);
}

std::string sobolBaseAdvice(long long base) {
  // base & (base - 1) clears the lowest set bit, so it is zero only for powers of two: 16 gives ""
  // and 12 gives the advice. Bases below 1 get no advice either.
  if (base < 1 || (base & (base - 1)) == 0) return {};
  return "base = " + std::to_string(base) + " is not a power of two; the Sobol points are evenly spread at powers of two";
}

SobolDesign sobolDesign(std::size_t keys, std::size_t base, bool secondOrder) {
  if (keys < 1 || keys > kSobolMaxKeys)
    throw std::invalid_argument("a Sobol design takes 1 to " + std::to_string(kSobolMaxKeys) + " keys, not " +
                                std::to_string(keys));
  SobolDesign d;
  d.keys = keys;
  d.base = base;
  d.secondOrder = secondOrder;
  const std::size_t perRow = secondOrder ? 2 * keys + 2 : keys + 2;
  d.points.reserve(base * perRow);
  d.unit.reserve(base * perRow * keys);
  const std::vector<double> sequence = sobolPoints(2 * keys, base);
  for (std::size_t j = 0; j < base; ++j) {
    const double* a = sequence.data() + j * 2 * keys;
    const double* b = a + keys;
    // Copies from, except that column key comes from other. A and B pass key = keys, which matches
    // no column, so they are copied whole.
    auto add = [&](SobolRole role, std::size_t key, const double* from, const double* other) {
      d.points.push_back({j, role, key});
      for (std::size_t c = 0; c < keys; ++c) d.unit.push_back(c == key ? other[c] : from[c]);
    };
    add(SobolRole::A, keys, a, b);
    add(SobolRole::B, keys, b, a);
    for (std::size_t i = 0; i < keys; ++i) add(SobolRole::AB, i, a, b);
    if (secondOrder)
      for (std::size_t i = 0; i < keys; ++i) add(SobolRole::BA, i, b, a);
  }
  return d;
}

MorrisDesign morrisDesign(std::size_t keys, std::size_t trajectories, int levels, std::uint64_t seed) {
  if (keys < 1) throw std::invalid_argument("a Morris design needs a key");
  if (levels < 2 || levels % 2 != 0) throw std::invalid_argument("the levels of a Morris design are even and at least 2");
  MorrisDesign d;
  d.keys = keys;
  d.trajectories = trajectories;
  d.levels = levels;
  // On the grid 0, 1/(p-1), ..., 1 the step is p/2 levels.
  const int stepLevels = levels / 2;
  const double top = levels - 1;
  // Example: p = 4 gives a step of 2 levels and delta = 2 / 3.
  d.delta = stepLevels / top;
  d.points.reserve(trajectories * (keys + 1));
  d.unit.reserve(trajectories * (keys + 1) * keys);
  Draws draws(seed);
  std::vector<int> level(keys), direction(keys);
  std::vector<std::size_t> order(keys);
  for (std::size_t t = 0; t < trajectories; ++t) {
    // A start from which every key can move by the step, up or down.
    for (std::size_t i = 0; i < keys; ++i) {
      const int low = static_cast<int>(draws.below(static_cast<std::uint64_t>(stepLevels)));
      direction[i] = draws.below(2) ? 1 : -1;
      // An upward key starts at low and a downward one at low + stepLevels, so its one move lands
      // on low + stepLevels or on low. With p = 4 an upward key goes 0 to 2 or 1 to 3, and a
      // downward one goes 2 to 0 or 3 to 1.
      level[i] = direction[i] > 0 ? low : low + stepLevels;
    }
    std::iota(order.begin(), order.end(), std::size_t{0});
    // A Fisher–Yates shuffle of the order in which the keys move.
    for (std::size_t i = keys; i > 1; --i) std::swap(order[i - 1], order[draws.below(i)]);
    auto add = [&](std::size_t step, std::size_t key) {
      d.points.push_back({t, step, key});
      for (std::size_t i = 0; i < keys; ++i) d.unit.push_back(level[i] / top);
    };
    // The start row carries key = keys, since no key has moved yet.
    add(0, keys);
    for (std::size_t s = 0; s < keys; ++s) {
      level[order[s]] += direction[order[s]] * stepLevels;
      add(s + 1, order[s]);
    }
  }
  return d;
}

}  // namespace pellumar::sensitivity
