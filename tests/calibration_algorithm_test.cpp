// ABC-SMC in-process, against models whose answers are known.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "calibration/abc_smc.h"
#include "calibration/distance.h"

namespace pellumar::abc {
namespace {

// y(t) = a·t + b + N(0, 1) for t = 1..20, compared by RMSE with data made
// from a = 2, b = 5. Each proposal's noise comes from its own place in the
// calibration, so the model is as reproducible as the algorithm.
class LinearModel : public Model {
 public:
  LinearModel() {
    std::mt19937_64 r(2024);
    std::normal_distribution<double> noise;
    for (int t = 1; t <= 20; ++t) observed_.push_back(2.0 * t + 5 + noise(r));
  }
  std::optional<std::vector<Distance>> simulate(int g, long long first, const std::vector<std::vector<double>>& batch) override {
    std::vector<Distance> out;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      std::mt19937_64 r(static_cast<std::uint64_t>(g) * 1000003u + static_cast<std::uint64_t>(first) + i);
      std::normal_distribution<double> noise;
      double sum = 0;
      for (int t = 1; t <= 20; ++t) {
        const double d = batch[i][0] * t + batch[i][1] + noise(r) - observed_[static_cast<std::size_t>(t - 1)];
        sum += d * d;
      }
      out.push_back(std::sqrt(sum / 20));
    }
    evaluations += static_cast<long long>(batch.size());
    return out;
  }
  long long evaluations = 0;

 private:
  std::vector<double> observed_;
};

struct Marginal {
  double sd, low, high;  // weighted sd and 90 % interval
};

Marginal marginal(const Generation& g, std::size_t key) {
  std::vector<double> v, w;
  double mean = 0;
  for (const Particle& p : g.particles) {
    v.push_back(p.values[key]);
    w.push_back(p.weight);
    mean += p.weight * p.values[key];
  }
  double var = 0;
  for (const Particle& p : g.particles) var += p.weight * (p.values[key] - mean) * (p.values[key] - mean);
  return {std::sqrt(var), weightedQuantile(v, w, 0.05), weightedQuantile(v, w, 0.95)};
}

TEST(AbcSmc, LinearModelNarrowsToTheKnownAnswer) {
  Settings s;
  s.priors = {{"a", 0, 5, false}, {"b", 0, 10, false}};
  s.population = 200;
  s.generations = 8;
  s.seed = 2;
  LinearModel model;
  std::vector<int> told;
  Outcome out = runAbcSmc(s, model, {}, [&](const Generation& g) { told.push_back(g.number); });
  ASSERT_EQ(out.stop, Stop::Generations) << out.reason;
  ASSERT_EQ(out.generations.size(), 8u);
  EXPECT_EQ(told, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  // About 4,000 to 4,700 evaluations: seed 2 takes 4,576.
  EXPECT_GE(model.evaluations, 4000);
  EXPECT_LE(model.evaluations, 4700);

  const Generation& last = out.generations.back();
  ASSERT_EQ(last.particles.size(), 200u);
  const Marginal a = marginal(last, 0), b = marginal(last, 1);
  EXPECT_LT(a.low, 2.0);
  EXPECT_GT(a.high, 2.0);
  EXPECT_LT(b.low, 5.0);
  EXPECT_GT(b.high, 5.0);
  // Against the prior's sd (range / √12): a narrows 9–18×, b (along the
  // slope/intercept ridge) 2.4–3.2×; seed 2 gives 15.6× and 2.60×.
  const double narrowA = 5 / std::sqrt(12.0) / a.sd, narrowB = 10 / std::sqrt(12.0) / b.sd;
  EXPECT_GT(narrowA, 9);
  EXPECT_LT(narrowA, 18);
  EXPECT_GT(narrowB, 2.4);
  EXPECT_LT(narrowB, 3.2);

  // Tolerances fall, weights are normalised, and each generation keeps the
  // first accepted proposals in order.
  for (std::size_t i = 0; i < out.generations.size(); ++i) {
    const Generation& g = out.generations[i];
    if (i > 0) {
      EXPECT_LT(g.epsilon, out.generations[i - 1].epsilon);
    }
    double sum = 0, squares = 0;
    long long point = 0;
    for (const Particle& p : g.particles) {
      sum += p.weight;
      squares += p.weight * p.weight;
      EXPECT_GT(p.point, point);
      point = p.point;
      EXPECT_LE(p.distance, g.epsilon);
    }
    EXPECT_NEAR(sum, 1, 1e-12);
    EXPECT_NEAR(g.ess, 1 / squares, 1e-9);
    EXPECT_EQ(g.runs, g.simulated);
    EXPECT_GE(g.proposed, g.simulated);
  }
  EXPECT_TRUE(std::isinf(out.generations.front().epsilon));

  // The same seed gives the same particles.
  LinearModel again;
  Outcome repeat = runAbcSmc(s, again);
  ASSERT_EQ(repeat.generations.size(), 8u);
  for (std::size_t i = 0; i < last.particles.size(); ++i) {
    EXPECT_EQ(repeat.generations.back().particles[i].values, last.particles[i].values);
    EXPECT_EQ(repeat.generations.back().particles[i].weight, last.particles[i].weight);
  }
}

TEST(AbcSmc, WeightsAsComputedByHand) {
  // One dimension. Earlier particles 1, 2 and 4 with weights 0.2, 0.3 and
  // 0.5: mean 2.8, variance 0.2·1.8² + 0.3·0.8² + 0.5·1.2² = 1.56, so the
  // kernel's variance Σ = 3.12. New particles 2 and 3 get 1 over
  //   0.2·exp(−1/6.24) + 0.3 + 0.5·exp(−4/6.24)      = 0.733761
  //   0.2·exp(−4/6.24) + 0.3·exp(−1/6.24) + 0.5·exp(−1/6.24) = 0.786891
  // normalised: 0.517469 and 0.482531.
  const std::vector<double> previous = {1, 2, 4}, weights = {0.2, 0.3, 0.5}, current = {2, 3};
  Kernel k = perturbationKernel(previous, weights, 1);
  EXPECT_NEAR(k.covariance[0], 3.12, 1e-12);
  EXPECT_NEAR(k.lower[0], std::sqrt(3.12), 1e-12);
  std::vector<double> w = importanceWeights(previous, weights, k, current, 1 / 10.0);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_NEAR(w[0], 0.5174693608848187, 1e-12);
  EXPECT_NEAR(w[1], 0.4825306391151814, 1e-12);

  // A log-uniform prior works on the logarithms: the same particles as
  // e¹, e², e⁴ (and new e², e³) weigh the same.
  Settings s;
  s.priors = {{"k", std::exp(0.0), std::exp(10.0), true}};
  EXPECT_NEAR(s.priors[0].scaled(std::exp(4.0)), 4, 1e-12);
  EXPECT_NEAR(priorDensity(s.priors), 0.1, 1e-12);

  // Weighted quantiles: the smallest value whose cumulative weight reaches q.
  EXPECT_EQ(weightedQuantile({3, 1, 2}, {0.5, 0.2, 0.3}, 0.5), 2);
  EXPECT_EQ(weightedQuantile({3, 1, 2}, {0.5, 0.2, 0.3}, 0.51), 3);
  EXPECT_EQ(weightedQuantile({3, 1, 2}, {1, 1, 1}, 1.0), 3);
  EXPECT_EQ(weightedQuantile({3, 1, 2}, {1, 1, 1}, 0.2), 1);
}

// Distance |θ − 3| with the proposal's values recorded.
class AbsoluteModel : public Model {
 public:
  std::optional<std::vector<Distance>> simulate(int g, long long first, const std::vector<std::vector<double>>& batch) override {
    std::vector<Distance> out;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      seen.push_back({g, first + static_cast<long long>(i), batch[i][0]});
      out.push_back(failAbove && batch[i][0] > *failAbove ? Distance() : Distance(std::fabs(batch[i][0] - 3)));
    }
    return out;
  }
  struct Seen {
    int generation;
    long long point;
    double value;
  };
  std::vector<Seen> seen;
  std::optional<double> failAbove;
};

TEST(AbcSmc, TwoGenerationsInOneDimensionMatchTheFormula) {
  Settings s;
  s.priors = {{"x", 0, 10, false}};
  s.population = 6;
  s.generations = 2;
  s.seed = 11;
  AbsoluteModel model;
  Outcome out = runAbcSmc(s, model);
  ASSERT_EQ(out.generations.size(), 2u);
  const Generation &g1 = out.generations[0], &g2 = out.generations[1];
  for (const Particle& p : g1.particles) EXPECT_DOUBLE_EQ(p.weight, 1.0 / 6);

  // The tolerance is the weighted median of generation 1's distances, and
  // Σ twice their weighted variance.
  std::vector<double> d, x, w;
  for (const Particle& p : g1.particles) {
    d.push_back(p.distance);
    x.push_back(p.values[0]);
    w.push_back(p.weight);
  }
  std::vector<double> sorted = d;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(g2.epsilon, sorted[2]);  // cumulative weight 3/6 reaches 0.5 at the third smallest
  double mean = 0, var = 0;
  for (double v : x) mean += v / 6;
  for (double v : x) var += (v - mean) * (v - mean) / 6;
  const double sigma = 2 * var;

  std::vector<double> raw;
  for (const Particle& p : g2.particles) {
    double den = 0;
    for (double xj : x) den += (1.0 / 6) * std::exp(-(p.values[0] - xj) * (p.values[0] - xj) / (2 * sigma)) / std::sqrt(2 * M_PI * sigma);
    raw.push_back((1.0 / 10) / den);
  }
  double total = 0;
  for (double r : raw) total += r;
  for (std::size_t i = 0; i < raw.size(); ++i) EXPECT_NEAR(g2.particles[i].weight, raw[i] / total, 1e-12);

  // Proposals outside the prior never reach the model.
  for (const auto& seen : model.seen) {
    EXPECT_GE(seen.value, 0);
    EXPECT_LE(seen.value, 10);
  }
}

TEST(AbcSmc, StopRulesSayWhichStopped) {
  struct Case {
    const char* name;
    long long maxRuns;
    double minEpsilon;
    std::optional<double> failAbove;
    Stop stop;
    std::size_t generations;
    const char* reason;
  };
  const Case cases[] = {
      {"budget", 30, 0, {}, Stop::MaxRuns, 1, "max_runs (30) reached in generation 2"},
      {"tolerance", 100000, 5, {}, Stop::MinEpsilon, 1, "has fallen to min_epsilon (5)"},
      // Every run fails: fewer than 1 % accepted before the first generation completes.
      {"acceptance", 100000, 0, -1.0, Stop::LowAcceptance, 0, "fell under 1 % (0 of 20 proposals run)"},
      {"generations", 100000, 0, {}, Stop::Generations, 4, "generations (4) completed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s;
    s.priors = {{"x", 0, 10, false}};
    s.population = 20;
    s.generations = 4;
    s.maxRuns = c.maxRuns;
    s.minEpsilon = c.minEpsilon;
    AbsoluteModel model;
    model.failAbove = c.failAbove;
    Outcome out = runAbcSmc(s, model);
    EXPECT_EQ(out.stop, c.stop) << out.reason;
    EXPECT_EQ(out.generations.size(), c.generations);
    EXPECT_NE(out.reason.find(c.reason), std::string::npos) << out.reason;
    if (c.stop == Stop::MaxRuns) {
      EXPECT_EQ(static_cast<long long>(model.seen.size()), c.maxRuns);
    }
  }

  // A model stopped from outside ends the calibration as interrupted.
  struct Stopped : Model {
    std::optional<std::vector<Distance>> simulate(int, long long, const std::vector<std::vector<double>>&) override {
      return std::nullopt;
    }
  } stopped;
  Settings s;
  s.priors = {{"x", 0, 10, false}};
  s.population = 5;
  EXPECT_EQ(runAbcSmc(s, stopped).stop, Stop::Interrupted);
}

TEST(AbcSmc, ASingularCovarianceIsAnErrorOfTheGeneration) {
  // Two parameters that always move together: y = 2x.
  const std::vector<double> onALine = {1, 2, 2, 4, 3, 6, 5, 10};
  EXPECT_THROW(perturbationKernel(onALine, {1, 1, 1, 1}, 2), SingularKernel);
  try {
    perturbationKernel({1, 7, 2, 7, 3, 7}, {1, 1, 1}, 2);
    FAIL() << "no error";
  } catch (const SingularKernel& e) {
    EXPECT_EQ(e.key, 1u);
    EXPECT_TRUE(e.constant);
    EXPECT_EQ(e.detail("y"), "y has the same value in every particle (3 distinct particles of 3)");
  }

  // Through the algorithm: whole numbers in a narrow range leave every
  // particle on one value.
  Settings s;
  s.priors = {{"n", 1, 1.4, false}, {"x", 0, 1, false}};
  s.population = 5;
  s.representable = [](std::size_t k, double v) { return k == 0 ? std::round(v) : v; };
  struct Flat : Model {
    std::optional<std::vector<Distance>> simulate(int, long long, const std::vector<std::vector<double>>& b) override {
      return std::vector<Distance>(b.size(), 1.0);
    }
  } flat;
  Outcome out = runAbcSmc(s, flat);
  EXPECT_EQ(out.stop, Stop::CannotPropose);
  EXPECT_EQ(out.generations.size(), 1u);
  EXPECT_EQ(out.reason, "generation 2 cannot start: the covariance of generation 1's particles is singular: n has the "
                        "same value in every particle (5 distinct particles of 5)");
}

TEST(ObservationDistance, KindsAndWhatAnOutputLacks) {
  const OutputTable table = parseOutputTable("day,eggs\n1,10\n2,20\n2,99\n3,x\n");
  const Observations observed{{1, 2}, {12, 17}};  // day 2: the first row of that day
  struct Case {
    DistanceKind kind;
    double value;
  };
  const Case cases[] = {
      {DistanceKind::Rmse, std::sqrt((4 + 9) / 2.0)},
      {DistanceKind::Mae, 2.5},
      {DistanceKind::RmseLog1p,
       std::sqrt((std::pow(std::log(11.0) - std::log(13.0), 2) + std::pow(std::log(21.0) - std::log(18.0), 2)) / 2)},
  };
  for (const Case& c : cases) {
    DistanceResult d = distanceToObservations(c.kind, observed, table, "day", "eggs");
    ASSERT_TRUE(d.value) << distanceName(c.kind) << ": " << d.reason;
    EXPECT_NEAR(*d.value, c.value, 1e-12) << distanceName(c.kind);
  }
  EXPECT_EQ(distanceToObservations(DistanceKind::Rmse, {{1, 4}, {12, 1}}, table, "day", "eggs").reason, "no row at day 4");
  EXPECT_EQ(distanceToObservations(DistanceKind::Rmse, {{3}, {1}}, table, "day", "eggs").reason, "line 5: eggs \"x\" is not a number");
  EXPECT_EQ(distanceToObservations(DistanceKind::Rmse, observed, table, "day", "larvae").reason, "no column larvae");
  const OutputTable negative = parseOutputTable("day,eggs\n1,-1\n");
  EXPECT_EQ(distanceToObservations(DistanceKind::RmseLog1p, {{1}, {0}}, negative, "day", "eggs").reason,
            "line 2: eggs -1 has no log(1 + value)");
}

}  // namespace
}  // namespace pellumar::abc
