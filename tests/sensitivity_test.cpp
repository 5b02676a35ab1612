// Sensitivity designs and indices, in memory: the points against the
// published sequence, and the estimators against functions whose indices
// are known.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "sensitivity/design.h"
#include "sensitivity/indices.h"

namespace pellumar::sensitivity {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(SobolDesign, PointsAreThePublishedSequenceAndMatricesExchangeOneColumn) {
  // The first points of the sequence (Joe and Kuo's direction numbers, in
  // Gray-code order) after the all-zero point, dimensions 1 to 5.
  const double published[5][8] = {
      {0.5, 0.75, 0.25, 0.375, 0.875, 0.625, 0.125, 0.1875},
      {0.5, 0.25, 0.75, 0.375, 0.875, 0.125, 0.625, 0.3125},
      {0.5, 0.25, 0.75, 0.625, 0.125, 0.875, 0.375, 0.9375},
      {0.5, 0.25, 0.75, 0.875, 0.375, 0.625, 0.125, 0.4375},
      {0.5, 0.75, 0.25, 0.375, 0.875, 0.625, 0.125, 0.5625},
  };
  const std::vector<double> points = sobolPoints(5, 8);
  for (std::size_t n = 0; n < 8; ++n)
    for (std::size_t d = 0; d < 5; ++d) EXPECT_EQ(points[n * 5 + d], published[d][n]) << "point " << n + 1 << ", dimension " << d + 1;
  EXPECT_THROW(sobolPoints(kSobolMaxDimensions + 1, 1), std::invalid_argument);
  EXPECT_THROW(sobolDesign(kSobolMaxKeys + 1, 1, false), std::invalid_argument);

  // A takes the first k dimensions, B the next k; AB_i is A but for
  // column i, which is B's; BA_i the other way round.
  const std::size_t k = 3, n = 8;
  const SobolDesign d = sobolDesign(k, n, true);
  const std::vector<double> sequence = sobolPoints(2 * k, n);
  ASSERT_EQ(d.points.size(), n * (2 * k + 2));
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t first = j * (2 * k + 2);
    ASSERT_EQ(d.points[first].role, SobolRole::A);
    ASSERT_EQ(d.points[first + 1].role, SobolRole::B);
    auto a = d.row(first), b = d.row(first + 1);
    for (std::size_t c = 0; c < k; ++c) {
      EXPECT_EQ(a[c], sequence[j * 2 * k + c]);
      EXPECT_EQ(b[c], sequence[j * 2 * k + k + c]);
    }
    for (std::size_t p = first + 2; p < first + 2 * k + 2; ++p) {
      const SobolPoint& pt = d.points[p];
      EXPECT_EQ(pt.baseRow, j);
      const bool ab = pt.role == SobolRole::AB;
      EXPECT_EQ(pt.key, (p - first - 2) % k);
      for (std::size_t c = 0; c < k; ++c)
        EXPECT_EQ(d.row(p)[c], (c == pt.key) == ab ? b[c] : a[c]) << "point " << p << " column " << c;
    }
  }
}

TEST(MorrisDesign, TrajectoriesMoveOneKeyAtATimeByTheStepOnTheGrid) {
  for (int levels : {2, 4, 6}) {
    const std::size_t k = 5, r = 40;
    const MorrisDesign d = morrisDesign(k, r, levels, 9);
    const double delta = levels / (2.0 * (levels - 1));
    EXPECT_DOUBLE_EQ(d.delta, delta);
    ASSERT_EQ(d.points.size(), r * (k + 1));
    std::set<double> seen;
    for (std::size_t t = 0; t < r; ++t) {
      std::set<std::size_t> moved;
      for (std::size_t s = 1; s <= k; ++s) {
        const std::size_t p = t * (k + 1) + s;
        EXPECT_EQ(d.points[p].trajectory, t);
        EXPECT_EQ(d.points[p].step, s);
        for (std::size_t c = 0; c < k; ++c) {
          const double before = d.row(p - 1)[c], after = d.row(p)[c];
          seen.insert(after);
          EXPECT_GE(after, 0);
          EXPECT_LE(after, 1);
          if (c == d.points[p].key) EXPECT_NEAR(std::fabs(after - before), delta, 1e-15);
          else EXPECT_EQ(after, before);
        }
        moved.insert(d.points[p].key);
      }
      EXPECT_EQ(moved.size(), k);  // every key once
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(levels));  // every level of the grid is used
  }
  EXPECT_EQ(morrisDesign(3, 5, 4, 1).unit, morrisDesign(3, 5, 4, 1).unit);
  EXPECT_NE(morrisDesign(3, 5, 4, 1).unit, morrisDesign(3, 5, 4, 2).unit);
  EXPECT_THROW(morrisDesign(3, 5, 3, 1), std::invalid_argument);
}

// f at every point of a Sobol design, sorted by role.
template <class F>
SobolOutputs evaluate(const SobolDesign& d, F f) {
  SobolOutputs out;
  out.a.resize(d.base);
  out.b.resize(d.base);
  out.ab.assign(d.keys, std::vector<double>(d.base));
  if (d.secondOrder) out.ba.assign(d.keys, std::vector<double>(d.base));
  for (std::size_t p = 0; p < d.points.size(); ++p) {
    const SobolPoint& pt = d.points[p];
    const double v = f(d.row(p));
    switch (pt.role) {
      case SobolRole::A: out.a[pt.baseRow] = v; break;
      case SobolRole::B: out.b[pt.baseRow] = v; break;
      case SobolRole::AB: out.ab[pt.key][pt.baseRow] = v; break;
      case SobolRole::BA: out.ba[pt.key][pt.baseRow] = v; break;
    }
  }
  return out;
}

// Ishigami and Homma (1990), a = 7, b = 0.1, on [-pi, pi]^3.
double ishigami(std::span<const double> u) {
  const double x1 = -kPi + 2 * kPi * u[0], x2 = -kPi + 2 * kPi * u[1], x3 = -kPi + 2 * kPi * u[2];
  return std::sin(x1) + 7 * std::sin(x2) * std::sin(x2) + 0.1 * std::pow(x3, 4) * std::sin(x1);
}

TEST(SobolIndices, IshigamiWithinFiveHundredthsOfItsAnalyticIndices) {
  const double a = 7, b = 0.1, pi4 = std::pow(kPi, 4), pi8 = std::pow(kPi, 8);
  const double v1 = 0.5 * std::pow(1 + b * pi4 / 5, 2), v2 = a * a / 8, v13 = 8 * b * b * pi8 / 225;
  const double v = v1 + v2 + v13;
  const double s1[] = {v1 / v, v2 / v, 0}, st[] = {(v1 + v13) / v, v2 / v, v13 / v};

  const SobolIndices got = sobolIndices(evaluate(sobolDesign(3, 1024, true), ishigami), {});
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(got.s1[i], s1[i], 0.05) << "S1 of x" << i + 1;
    EXPECT_NEAR(got.st[i], st[i], 0.05) << "ST of x" << i + 1;
    // The intervals are of the size the error has.
    EXPECT_GT(got.s1Conf[i], 0.0);
    EXPECT_LT(got.s1Conf[i], 0.2);
    EXPECT_GT(got.stConf[i], 0.0);
  }
  // Only x1 and x3 act together.
  ASSERT_EQ(got.s2.size(), 3u);
  const double s2[] = {0, v13 / v, 0};  // (1,2), (1,3), (2,3)
  for (std::size_t p = 0; p < 3; ++p) {
    EXPECT_NEAR(got.s2[p].s2, s2[p], 0.1) << got.s2[p].first << "," << got.s2[p].second;
    EXPECT_GT(got.s2[p].s2Conf, 0.0);
  }
}

TEST(SobolIndices, ALargeMeanChangesNothingAndTheSeedRepeatsTheIntervals) {
  const SobolDesign d = sobolDesign(3, 256, true);
  const SobolIndices plain = sobolIndices(evaluate(d, ishigami), {200, 4});
  const SobolIndices shifted = sobolIndices(evaluate(d, [](std::span<const double> u) { return 1e6 + ishigami(u); }), {200, 4});
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(shifted.s1[i], plain.s1[i], 1e-6);
    EXPECT_NEAR(shifted.st[i], plain.st[i], 1e-6);
    EXPECT_NEAR(shifted.s1Conf[i], plain.s1Conf[i], 1e-6);
    EXPECT_NEAR(shifted.s2[i].s2, plain.s2[i].s2, 1e-6);
  }
  EXPECT_EQ(sobolIndices(evaluate(d, ishigami), {200, 4}).s1Conf, plain.s1Conf);
  EXPECT_NE(sobolIndices(evaluate(d, ishigami), {200, 5}).s1Conf, plain.s1Conf);
  // A flat function has no indices to give, and no bootstrap no intervals.
  const SobolIndices flat = sobolIndices(evaluate(d, [](std::span<const double>) { return 3.0; }), {0, 1});
  EXPECT_TRUE(std::isnan(flat.s1[0]));
  EXPECT_FALSE(std::isnan(plain.s1Conf[0]));
  EXPECT_TRUE(std::isnan(sobolIndices(evaluate(d, ishigami), {0, 1}).stConf[1]));
}

// The effects of every trajectory of a design on f of the shares.
template <class F>
std::vector<std::vector<double>> effectsOf(const MorrisDesign& d, F f, std::size_t* zeroSteps = nullptr) {
  std::vector<std::vector<double>> out;
  const std::size_t k = d.keys;
  for (std::size_t t = 0; t < d.trajectories; ++t) {
    std::vector<double> values;
    for (std::size_t s = 0; s <= k; ++s) values.push_back(f(d.row(t * (k + 1) + s)));
    TrajectoryEffects e = trajectoryEffects({d.unit.data() + t * (k + 1) * k, (k + 1) * k}, values, k);
    if (zeroSteps) *zeroSteps += e.zeroSteps;
    out.push_back(e.effects);
  }
  return out;
}

TEST(MorrisIndices, LinearFunctionGivesItsCoefficientsTimesTheRangesAndNoSpread) {
  // f = sum c_i x_i with x_i on [low_i, high_i]: every effect in units of
  // the range is c_i (high_i - low_i).
  const double c[] = {2, -3, 0.5, 0}, low[] = {0, 10, -1, 5}, high[] = {1, 20, 1, 6};
  auto f = [&](std::span<const double> u) {
    double sum = 0;
    for (std::size_t i = 0; i < 4; ++i) sum += c[i] * (low[i] + u[i] * (high[i] - low[i]));
    return sum;
  };
  const MorrisIndices m = morrisIndices(effectsOf(morrisDesign(4, 20, 4, 3), f), {100, 1});
  for (std::size_t i = 0; i < 4; ++i) {
    const double expected = c[i] * (high[i] - low[i]);
    EXPECT_NEAR(m.mu[i], expected, 1e-9);
    EXPECT_NEAR(m.muStar[i], std::fabs(expected), 1e-9);
    EXPECT_NEAR(m.sigma[i], 0, 1e-9);
    EXPECT_NEAR(m.muStarConf[i], 0, 1e-9);
    EXPECT_EQ(m.effects[i], 20u);
  }
  // Effects that differ: mu keeps the sign, mu_star not.
  const MorrisIndices mixed = morrisIndices({{1, 4}, {-1, 2}, {3, std::nan("")}}, {500, 2});
  EXPECT_DOUBLE_EQ(mixed.mu[0], 1);
  EXPECT_DOUBLE_EQ(mixed.muStar[0], 5.0 / 3);
  EXPECT_DOUBLE_EQ(mixed.sigma[0], 2);
  EXPECT_DOUBLE_EQ(mixed.muStar[1], 3);
  EXPECT_EQ(mixed.effects[1], 2u);
  EXPECT_GT(mixed.muStarConf[0], 0);
}

TEST(MorrisIndices, AStepRoundedToNothingIsDroppedAndCountedAndTwoMovesAreRefused) {
  // Three keys; the second key's step came out zero.
  const double shares[] = {0, 0, 0, /**/ 0.5, 0, 0, /**/ 0.5, 0, 0, /**/ 0.5, 0, 1};
  const double f[] = {1, 2, 2, 5};
  TrajectoryEffects e = trajectoryEffects(shares, f, 3);
  EXPECT_EQ(e.zeroSteps, 1u);
  EXPECT_DOUBLE_EQ(e.effects[0], 2);
  EXPECT_TRUE(std::isnan(e.effects[1]));
  EXPECT_DOUBLE_EQ(e.effects[2], 3);
  const double twice[] = {0, 0, 0, /**/ 0.5, 0.5, 0, /**/ 0.5, 0.5, 0, /**/ 0.5, 0.5, 1};
  EXPECT_THROW(trajectoryEffects(twice, f, 3), std::invalid_argument);
  const double again[] = {0, 0, 0, /**/ 0.5, 0, 0, /**/ 0, 0, 0, /**/ 0, 0, 1};
  EXPECT_THROW(trajectoryEffects(again, f, 3), std::invalid_argument);
}

TEST(NoiseShare, WithinPointVarianceOverTheWhole) {
  // Two points of two replicates: within variances 0.5 and 2, all values
  // 1, 2, 5, 7 with variance 91/12.
  EXPECT_DOUBLE_EQ(*noiseShare({{1, 2}, {5, 7}}), 1.25 / (91.0 / 12));
  EXPECT_FALSE(noiseShare({{1}, {5}}));     // no replicates
  EXPECT_FALSE(noiseShare({{3, 3}, {3, 3}}));  // nothing varies
}

}  // namespace
}  // namespace pellumar::sensitivity
