/*
 * Calibrates model parameters by ABC-SMC. Calibration::run loops over generations. The first
 * generation draws uniformly from the prior box in the transformed scale. Later generations pick a
 * previous particle by weight and move it with a Gaussian kernel built from that generation's
 * weighted covariance. Proposals go to Model::simulate in batches, and a proposal is accepted when
 * its distance is within epsilon, the weighted quantile of the previous generation's distances. A
 * filled generation's particles, importance weights and cumulative weights become the state the
 * next generation draws from, and every way the run can end is recorded in the Outcome.
 */
#include "calibration/abc_smc.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <set>

#include <boost/random/normal_distribution.hpp>
#include <boost/random/uniform_01.hpp>

namespace pellumar::abc {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Under this share of accepted proposals a calibration stops.
constexpr double kLowestAcceptance = 0.01;
// Proposals falling outside the prior one after another before a
// generation gives up.
constexpr long long kMostOutsideInARow = 1000000;

// The Cholesky factor's pivot, relative to the variance it comes from,
// below which a parameter has no spread of its own.
constexpr double kSingular = 1e-12;

// L⁻¹ x by forward substitution.
void solveLower(const std::vector<double>& lower, std::size_t dims, const double* x, double* z) {
  // lower is row-major dims x dims with nonzero diagonal, which perturbationKernel ensures by
  // throwing instead. Example: L = [[2,0],[1,1]], x = (4,3) gives z0 = 4/2 = 2, then z1 = (3 −
  // 1·2)/1 = 1.
  for (std::size_t r = 0; r < dims; ++r) {
    double s = x[r];
    for (std::size_t c = 0; c < r; ++c) s -= lower[r * dims + c] * z[c];
    z[r] = s / lower[r * dims + r];
  }
}

// Shifting by the largest term keeps exp from overflowing. When every term is −∞, or there are
// none, it returns −∞ without taking log(0). Example: {−1000, −1000} gives −1000 + log 2, where
// plain exp would underflow to 0.
double logSumExp(const std::vector<double>& terms) {
  double most = -kInfinity;
  for (double t : terms) most = std::max(most, t);
  if (!std::isfinite(most)) return most;
  double sum = 0;
  for (double t : terms) sum += std::exp(t - most);
  return most + std::log(sum);
}

// Picks the singular or plural noun: count(1, ...) gives "1 distinct particle", count(3, ...)
// gives "3 distinct particles".
std::string count(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

double Prior::scaled(double v) const { return logScale ? std::log(v) : v; }
double Prior::natural(double t) const { return logScale ? std::exp(t) : t; }

SingularKernel::SingularKernel(std::size_t key_, bool constant_, std::size_t distinct_, std::size_t particles_)
    : std::runtime_error("the covariance of the particles is singular"),
      key(key_), constant(constant_), distinct(distinct_), particles(particles_) {}

// The message depends on constant: either the parameter never varies, or its variation is
// explained by the parameters before it in prior order.
std::string SingularKernel::detail(const std::string& name) const {
  return name +
         (constant ? " has the same value in every particle" : " moves only together with the parameters before it") + " (" +
         count(static_cast<long long>(distinct), "distinct particle", "distinct particles") + " of " +
         std::to_string(particles) + ")";
}

std::string_view stopName(Stop stop) {
  switch (stop) {
    case Stop::Generations: return "generations";
    case Stop::MinEpsilon: return "min_epsilon";
    case Stop::MaxRuns: return "max_runs";
    case Stop::LowAcceptance: return "low acceptance";
    case Stop::Interrupted: return "interrupted";
    case Stop::CannotPropose: return "cannot propose";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

// The volume is taken in the transformed scale. Example: a plain prior [0, 2] and a log prior [1,
// e³] give widths 2 and 3, so the density is 1/6.
double priorDensity(const std::vector<Prior>& priors) {
  double volume = 1;
  for (const Prior& p : priors) volume *= p.scaled(p.high) - p.scaled(p.low);
  return 1 / volume;
}

// theta must hold weights.size() rows of dims values. The weights need not be normalised, because
// each is divided by their total.
Kernel perturbationKernel(const std::vector<double>& theta, const std::vector<double>& weights, std::size_t dims) {
  const std::size_t n = weights.size();
  const double total = std::accumulate(weights.begin(), weights.end(), 0.0);
  // Taken about the first particle, so that a parameter with one value in
  // every particle has a variance of exactly zero.
  std::vector<double> mean(dims, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < dims; ++k) mean[k] += weights[i] / total * (theta[i * dims + k] - theta[k]);
  Kernel kernel;
  kernel.dims = dims;
  kernel.covariance.assign(dims * dims, 0.0);
  std::vector<double> d(dims);
  for (std::size_t i = 0; i < n; ++i) {
    const double w = weights[i] / total;
    for (std::size_t k = 0; k < dims; ++k) d[k] = theta[i * dims + k] - theta[k] - mean[k];
    for (std::size_t r = 0; r < dims; ++r)
      for (std::size_t c = 0; c <= r; ++c) kernel.covariance[r * dims + c] += 2 * w * d[r] * d[c];
  }
  for (std::size_t r = 0; r < dims; ++r)
    for (std::size_t c = 0; c < r; ++c) kernel.covariance[c * dims + r] = kernel.covariance[r * dims + c];

  // Cholesky–Banachiewicz, row by row; a pivot that vanishes against its
  // own variance means that parameter adds no direction of its own.
  std::vector<double>& L = kernel.lower;
  L.assign(dims * dims, 0.0);
  for (std::size_t r = 0; r < dims; ++r) {
    for (std::size_t c = 0; c <= r; ++c) {
      double s = kernel.covariance[r * dims + c];
      for (std::size_t m = 0; m < c; ++m) s -= L[r * dims + m] * L[c * dims + m];
      if (c < r) {
        L[r * dims + c] = s / L[c * dims + c];
        continue;
      }
      const double variance = kernel.covariance[r * dims + r];
      // The comparisons are negated so that NaN also fails them. A zero variance means the
      // parameter is constant. A pivot at or below 1e-12 of its variance means the parameter is a
      // combination of earlier ones. Example: if the second parameter always equals twice the
      // first, row 1's pivot is zero and the throw names key 1 with constant false.
      if (!(variance > 0) || !(s > kSingular * variance) || !std::isfinite(s)) {
        // Distinct particle rows are counted only to fill in the error message.
        std::set<std::vector<double>> distinct;
        for (std::size_t i = 0; i < n; ++i)
          distinct.insert(std::vector<double>(theta.begin() + static_cast<std::ptrdiff_t>(i * dims),
                                              theta.begin() + static_cast<std::ptrdiff_t>((i + 1) * dims)));
        throw SingularKernel(r, !(variance > 0), distinct.size(), n);
      }
      L[r * dims + r] = std::sqrt(s);
    }
  }
  return kernel;
}

// Indexes are sorted by value and the normalised weights accumulated until q is reached. Example:
// values {3, 1, 2} with equal weights and q 0.5 give cumulative 1/3 at 1 and 2/3 at 2, so 2 is
// returned.
double weightedQuantile(const std::vector<double>& values, const std::vector<double>& weights, double q) {
  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  const double total = std::accumulate(weights.begin(), weights.end(), 0.0);
  double cumulative = 0;
  for (std::size_t i : order) {
    cumulative += weights[i] / total;
    // A little slack, so that rounding in the sum never skips the value
    // that reaches q exactly.
    if (cumulative >= q - 1e-12) return values[i];
  }
  // Reached only when rounding leaves the total short of q − 1e-12; the largest value is then
  // returned.
  return values[order.back()];
}

std::vector<double> importanceWeights(const std::vector<double>& previous, const std::vector<double>& previousWeights,
                                      const Kernel& kernel, const std::vector<double>& current, double density) {
  // previous holds m rows and current n rows, both in the transformed scale with the same dims.
  const std::size_t d = kernel.dims;
  const std::size_t m = previousWeights.size(), n = current.size() / d;
  const double total = std::accumulate(previousWeights.begin(), previousWeights.end(), 0.0);
  // In whitened coordinates z = L⁻¹θ the kernel's exponent is a plain
  // squared distance. The kernel's constant factor is the same for every
  // particle and goes with the normalisation.
  std::vector<double> zPrev(m * d), zCur(n * d);
  for (std::size_t j = 0; j < m; ++j) solveLower(kernel.lower, d, &previous[j * d], &zPrev[j * d]);
  for (std::size_t i = 0; i < n; ++i) solveLower(kernel.lower, d, &current[i * d], &zCur[i * d]);
  std::vector<double> logWeightOfPrevious(m);
  for (std::size_t j = 0; j < m; ++j) logWeightOfPrevious[j] = std::log(previousWeights[j] / total);

  std::vector<double> logW(n), terms(m);
  for (std::size_t i = 0; i < n; ++i) {
    const double* zi = &zCur[i * d];
    for (std::size_t j = 0; j < m; ++j) {
      const double* zj = &zPrev[j * d];
      double q = 0;
      for (std::size_t k = 0; k < d; ++k) q += (zi[k] - zj[k]) * (zi[k] - zj[k]);
      // The log of w_j · exp(−q/2), the unnormalised kernel term for previous particle j.
      terms[j] = logWeightOfPrevious[j] - 0.5 * q;
    }
    // Sums in logarithms: far from every earlier particle the kernel's
    // values underflow, their ratios do not.
    logW[i] = std::log(density) - logSumExp(terms);
  }
  // Subtracting the log of the total normalises in logarithms. The result sums to 1, and the
  // log(density) offset, equal for all particles, cancels here.
  const double norm = logSumExp(logW);
  std::vector<double> w(n);
  for (std::size_t i = 0; i < n; ++i) w[i] = std::exp(logW[i] - norm);
  return w;
}

namespace {

class Calibration {
 public:
  // The prior bounds are transformed once here; every proposal and inside-prior check works
  // against lowT_ and highT_.
  Calibration(const Settings& s, Model& model, const std::function<void(const Progress&)>& progress,
              const std::function<void(const Generation&)>& completed)
      : s_(s), model_(model), progress_(progress), completed_(completed), dims_(s.priors.size()) {
    for (const Prior& p : s_.priors) {
      lowT_.push_back(p.scaled(p.low));
      highT_.push_back(p.scaled(p.high));
    }
  }

  Outcome run() {
    Outcome out;
    for (int g = 1; g <= s_.generations; ++g) {
      const auto started = std::chrono::steady_clock::now();
      Generation gen;
      gen.number = g;
      // The first generation accepts any finite distance. Later ones take the epsilonQuantile of
      // the previous distances under the previous weights.
      gen.epsilon = g == 1 ? kInfinity : weightedQuantile(previousDistances_, previousWeights_, s_.epsilonQuantile);
      if (g > 1 && gen.epsilon <= s_.minEpsilon) {
        return stop(out, Stop::MinEpsilon,
                    "the tolerance of generation " + std::to_string(g) + " (" + number(gen.epsilon) +
                        ") has fallen to min_epsilon (" + number(s_.minEpsilon) + ")");
      }
      std::optional<Kernel> kernel;
      if (g > 1) {
        try {
          // One kernel serves the whole generation, built from the previous generation's particles
          // and weights.
          kernel = perturbationKernel(previous_, previousWeights_, dims_);
        } catch (const SingularKernel& e) {
          return stop(out, Stop::CannotPropose,
                      "generation " + std::to_string(g) + " cannot start: the covariance of generation " +
                          std::to_string(g - 1) + "'s particles is singular: " + e.detail(s_.priors[e.key].name));
        }
      }
      // Reseeding from the 64-bit seed's two halves plus g makes generation g's draws independent
      // of how many draws earlier generations used. reset drops any state the normal distribution
      // kept from before.
      std::seed_seq seq{static_cast<std::uint32_t>(s_.seed), static_cast<std::uint32_t>(s_.seed >> 32),
                        static_cast<std::uint32_t>(g)};
      random_.seed(seq);
      normal_.reset();

      std::vector<double> kept;  // accepted particles' transformed values
      long long outsideInARow = 0;
      while (static_cast<long long>(gen.particles.size()) < s_.population) {
        const long long needed = s_.population - static_cast<long long>(gen.particles.size());
        // Batch sizes follow the acceptance seen so far and nothing else, so
        // that every resumed or wider run cuts the same batches.
        const double rate = gen.simulated > 0 && gen.accepted > 0
                                ? static_cast<double>(gen.accepted) / static_cast<double>(gen.simulated)
                                : g == 1 ? 1.0
                                         : s_.epsilonQuantile;
        // A batch is a barrier (every run of it ends before the next starts),
        // so the last few particles are not sought one small batch at a time.
        long long batch = std::max(static_cast<long long>(std::ceil(static_cast<double>(needed) / std::max(rate, kLowestAcceptance))),
                                   (s_.population + 9) / 10);
        // This is the number of proposals the remaining run budget can pay for. Example: maxRuns
        // 1000, 990 used, 4 replicates give 2.
        const long long allowed = (s_.maxRuns - totalRuns_) / s_.replicates;
        if (allowed <= 0)
          return stop(out, Stop::MaxRuns,
                      "max_runs (" + std::to_string(s_.maxRuns) + ") reached in generation " + std::to_string(g) + " with " +
                          std::to_string(gen.particles.size()) + " of " + std::to_string(s_.population) + " particles accepted");
        batch = std::min(batch, allowed);

        std::vector<std::vector<double>> values;
        std::vector<double> theta;
        // A batch is filled with in-prior proposals only. Those outside count toward proposed but
        // are never simulated.
        while (static_cast<long long>(values.size()) < batch) {
          ++gen.proposed;
          std::vector<double> t = g == 1 ? fromPrior() : perturbed(*kernel);
          if (!insidePrior(t)) {
            // This counter spans batches within the generation and resets at each in-prior
            // proposal.
            if (++outsideInARow >= kMostOutsideInARow)
              return stop(out, Stop::CannotPropose,
                          "generation " + std::to_string(g) + ": " + std::to_string(outsideInARow) +
                              " proposals in a row fell outside the prior");
            continue;
          }
          outsideInARow = 0;
          std::vector<double> v(dims_);
          // Each value is mapped to what the model will see and clamped to the prior. t is then
          // recomputed, so the stored transformed values match what was simulated.
          for (std::size_t k = 0; k < dims_; ++k) {
            const Prior& p = s_.priors[k];
            double x = p.natural(t[k]);
            if (s_.representable) x = s_.representable(k, x);
            v[k] = std::clamp(x, p.low, p.high);
            t[k] = p.scaled(v[k]);
          }
          values.push_back(std::move(v));
          theta.insert(theta.end(), t.begin(), t.end());
        }

        // gen.simulated + 1 is the 1-based number, within the generation, of the batch's first
        // proposal.
        std::optional<std::vector<Distance>> distances = model_.simulate(g, gen.simulated + 1, values);
        if (!distances) return stop(out, Stop::Interrupted, "interrupted in generation " + std::to_string(g));
        for (std::size_t i = 0; i < values.size(); ++i) {
          ++gen.simulated;
          gen.runs += s_.replicates;
          totalRuns_ += s_.replicates;
          const Distance& d = (*distances)[i];
          // The negated comparison rejects NaN as well as missing distances.
          if (!d || !(*d <= gen.epsilon)) continue;
          ++gen.accepted;
          // Acceptances past the population still count in accepted and the rate, but only the
          // first population become particles.
          if (static_cast<long long>(gen.particles.size()) == s_.population) continue;
          gen.particles.push_back({gen.simulated, values[i], *d, 0});
          kept.insert(kept.end(), theta.begin() + static_cast<std::ptrdiff_t>(i * dims_),
                      theta.begin() + static_cast<std::ptrdiff_t>((i + 1) * dims_));
        }
        gen.acceptanceRate = static_cast<double>(gen.accepted) / static_cast<double>(gen.simulated);
        if (progress_)
          progress_({g, gen.epsilon, static_cast<long long>(gen.particles.size()), s_.population, gen.simulated, gen.runs, totalRuns_});
        // The early stop needs at least population proposals run, so a small first batch cannot
        // end the run.
        if (static_cast<long long>(gen.particles.size()) < s_.population && gen.simulated >= s_.population &&
            gen.acceptanceRate < kLowestAcceptance)
          return stop(out, Stop::LowAcceptance, lowAcceptance(gen));
      }

      // Weights: equal in the first generation, importance weights after.
      std::vector<double> weights(gen.particles.size(), 1.0 / static_cast<double>(gen.particles.size()));
      // kept is parallel to gen.particles, so the weights line up index by index.
      if (g > 1) weights = importanceWeights(previous_, previousWeights_, *kernel, kept, priorDensity(s_.priors));
      double squares = 0;
      previousDistances_.clear();
      for (std::size_t i = 0; i < gen.particles.size(); ++i) {
        gen.particles[i].weight = weights[i];
        squares += weights[i] * weights[i];
        previousDistances_.push_back(gen.particles[i].distance);
      }
      // Equal weights over 200 particles give ess = 200; a single dominant weight gives about 1.
      gen.ess = 1 / squares;
      gen.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      previous_ = std::move(kept);
      previousWeights_ = std::move(weights);
      cumulative_.resize(previousWeights_.size());
      // The partial sums let perturbed draw a previous particle by weight with one binary search.
      std::partial_sum(previousWeights_.begin(), previousWeights_.end(), cumulative_.begin());
      out.generations.push_back(gen);
      if (completed_) completed_(out.generations.back());
      // A completed generation with low acceptance is still recorded, but it ends the calibration.
      if (gen.acceptanceRate < kLowestAcceptance) return stop(out, Stop::LowAcceptance, lowAcceptance(gen));
    }
    return stop(out, Stop::Generations, "generations (" + std::to_string(s_.generations) + ") completed");
  }

 private:
  // Returns out itself; run then returns a copy of it.
  static Outcome& stop(Outcome& out, Stop why, std::string reason) {
    out.stop = why;
    out.reason = std::move(reason);
    return out;
  }

  // Six significant digits, whatever the locale.
  static std::string number(double v) {
    char buf[32];
    auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6).ptr;
    return std::string(buf, end);
  }

  std::string lowAcceptance(const Generation& gen) const {
    return "the acceptance rate of generation " + std::to_string(gen.number) + " fell under 1 % (" +
           std::to_string(gen.accepted) + " of " + std::to_string(gen.simulated) + " proposals run)";
  }

  std::vector<double> fromPrior() {
    std::vector<double> t(dims_);
    // Uniform in the transformed scale, so a log prior is uniform in log(value).
    for (std::size_t k = 0; k < dims_; ++k) t[k] = lowT_[k] + unit_(random_) * (highT_[k] - lowT_[k]);
    return t;
  }

  // A particle of the previous generation drawn by weight and moved by the kernel.
  std::vector<double> perturbed(const Kernel& kernel) {
    // upper_bound finds the first partial sum above u, which picks particle j with probability
    // proportional to its weight. The clamp covers u reaching the last sum through rounding.
    const double u = unit_(random_) * cumulative_.back();
    std::size_t j = static_cast<std::size_t>(std::upper_bound(cumulative_.begin(), cumulative_.end(), u) - cumulative_.begin());
    j = std::min(j, cumulative_.size() - 1);
    std::vector<double> z(dims_), t(dims_);
    for (double& x : z) x = normal_(random_);
    for (std::size_t r = 0; r < dims_; ++r) {
      double s = previous_[j * dims_ + r];
      // θ_j + L z with z standard normal has covariance L Lᵀ, the kernel's Σ; only the lower
      // triangle of L is read.
      for (std::size_t c = 0; c <= r; ++c) s += kernel.lower[r * dims_ + c] * z[c];
      t[r] = s;
    }
    return t;
  }

  bool insidePrior(const std::vector<double>& t) const {
    for (std::size_t k = 0; k < dims_; ++k)
      if (!(t[k] >= lowT_[k] && t[k] <= highT_[k])) return false;
    return true;
  }

  // These are references, so the settings and callbacks must outlive the Calibration; runAbcSmc
  // builds and runs it within one expression.
  const Settings& s_;
  Model& model_;
  const std::function<void(const Progress&)>& progress_;
  const std::function<void(const Generation&)>& completed_;
  const std::size_t dims_;
  std::vector<double> lowT_, highT_;
  std::mt19937_64 random_;
  boost::random::uniform_01<double> unit_;
  boost::random::normal_distribution<double> normal_;
  long long totalRuns_ = 0;
  std::vector<double> previous_, previousWeights_, previousDistances_;
  std::vector<double> cumulative_;  // of previousWeights_, for drawing by weight
};

}  // namespace

Outcome runAbcSmc(const Settings& s, Model& model, const std::function<void(const Progress&)>& progress,
                  const std::function<void(const Generation&)>& completed) {
  if (s.priors.empty()) throw std::invalid_argument("no priors");
  // Log priors need low > 0 so that the logarithm exists; non-finite bounds are rejected because
  // the prior volume would not be finite.
  for (const Prior& p : s.priors)
    if (!(p.low < p.high) || (p.logScale && !(p.low > 0)) || !std::isfinite(p.low) || !std::isfinite(p.high))
      throw std::invalid_argument("prior " + p.name + ": the bounds do not make a range");
  if (s.population < 1 || s.generations < 1 || s.replicates < 1 || s.maxRuns < 1 || !(s.epsilonQuantile > 0) ||
      s.epsilonQuantile > 1)
    throw std::invalid_argument("settings out of range");
  return Calibration(s, model, progress, completed).run();
}

}  // namespace pellumar::abc
