/*
 * Computes Sobol and Morris sensitivity indices with bootstrap intervals, and the share of
 * replicate noise among a set of outputs. For Sobol, SobolTerms centres the outputs once and
 * precomputes per-row products. Its estimate is then called once with all-ones weights for the
 * point values, and once per bootstrap draw with the counts from Resampler. Spread gathers each
 * index across draws and turns its standard deviation into a 1.96 half-width. Morris effects come
 * per trajectory from trajectoryEffects and are combined by morrisIndices, whose bootstrap
 * reweighs whole trajectories; each Resampler is seeded from Bootstrap.seed, so the intervals
 * repeat for the same seed.
 */
#include "sensitivity/indices.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "sensitivity/draws.h"

namespace pellumar::sensitivity {

namespace {

// Marks an index with no value. Spread::add skips non-finite values, so a bootstrap draw whose
// variance came out zero is simply not counted.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Running mean and variance of the finite values given (Welford).
struct Spread {
  // n is a double so the divisions need no casts; m2 is the running sum of squared deviations from
  // the running mean.
  double n = 0, mean = 0, m2 = 0;
  void add(double v) {
    if (!std::isfinite(v)) return;
    n += 1;
    const double d = v - mean;
    mean += d / n;
    // Uses the deviation before and after the mean moves. Values 1 then 3: after 1, mean 1 and m2
    // 0; then d = 2, mean 2, m2 += 2·1 = 2, so the sample variance is 2 / (2 − 1) = 2.
    m2 += d * (v - mean);
  }
  // Half-width of a normal 95 % interval from the sample standard deviation. For values 1 and 3
  // that is 1.96·√2 ≈ 2.77; below two finite values it is NaN.
  double interval() const { return n >= 2 ? 1.96 * std::sqrt(m2 / (n - 1)) : kNaN; }
};

// Resamples of n units with replacement, as how often each unit is drawn.
class Resampler {
 public:
  Resampler(std::size_t units, std::uint64_t seed) : draws_(seed), weights_(units) {}
  // Returns a reference to the one internal vector, which the next call overwrites, so each
  // resample must be used before asking for another.
  const std::vector<double>& next() {
    std::fill(weights_.begin(), weights_.end(), 0.0);
    // Draws n unit indices with replacement; the counts always sum to n, and an undrawn unit
    // weighs 0. With 3 units and draws 0, 0, 2 the weights are {2, 0, 1}.
    for (std::size_t i = 0; i < weights_.size(); ++i) weights_[draws_.below(weights_.size())] += 1;
    return weights_;
  }

 private:
  Draws draws_;
  std::vector<double> weights_;
};

// Reads x at every index of w, so x must be at least as long as w.
double weightedSum(const std::vector<double>& w, const std::vector<double>& x) {
  double s = 0;
  for (std::size_t r = 0; r < w.size(); ++r) s += w[r] * x[r];
  return s;
}

// The terms of the Sobol estimators per base row, computed once; every
// resample then only weighs them. f is taken about its mean over A and B:
// the estimators' expectations do not change, but a large mean (a
// population counted in thousands) no longer swamps the first-order
// products with its noise.
class SobolTerms {
 public:
  // centre is the mean of all 2n values of f(A) and f(B): a = {1, 3} and b = {5, 7} give 16 / 4 =
  // 4.
  explicit SobolTerms(const SobolOutputs& f) : n_(f.a.size()), k_(f.ab.size()) {
    double sum = 0;
    for (std::size_t r = 0; r < n_; ++r) sum += f.a[r] + f.b[r];
    const double centre = sum / (2.0 * static_cast<double>(n_));
    a_.resize(n_);
    b_.resize(n_);
    ab_.assign(k_, std::vector<double>(n_));
    ba_.assign(f.ba.size(), std::vector<double>(n_));
    first_.assign(k_, std::vector<double>(n_));
    total_.assign(k_, std::vector<double>(n_));
    for (std::size_t r = 0; r < n_; ++r) {
      a_[r] = f.a[r] - centre;
      b_[r] = f.b[r] - centre;
      // ab0_ holds the per-row A·B products that every second-order index subtracts.
      ab0_.push_back(a_[r] * b_[r]);
    }
    for (std::size_t i = 0; i < k_; ++i)
      for (std::size_t r = 0; r < n_; ++r) {
        ab_[i][r] = f.ab[i][r] - centre;
        // first-order term B·(AB_i − A) per row; the Jansen total-effect term follows.
        first_[i][r] = b_[r] * (ab_[i][r] - a_[r]);
        total_[i][r] = 0.5 * (a_[r] - ab_[i][r]) * (a_[r] - ab_[i][r]);
        // ba_ is only filled when second-order outputs were given; otherwise it has no rows to
        // write.
        if (!ba_.empty()) ba_[i][r] = f.ba[i][r] - centre;
      }
  }

  // The indices with each base row weighed by w (all ones: the sample).
  void estimate(const std::vector<double>& w, std::vector<double>& s1, std::vector<double>& st, std::vector<double>& s2,
                double& variance) const {
    // weight is the sum of w, so n for the all-ones sample. The mean is recomputed under w so that
    // each resample is centred on its own mean, which stays near zero after the centring in the
    // constructor.
    double weight = 0, sum = 0;
    for (std::size_t r = 0; r < n_; ++r) {
      weight += w[r];
      sum += w[r] * (a_[r] + b_[r]);
    }
    const double mean = sum / (2 * weight);
    double squares = 0;
    for (std::size_t r = 0; r < n_; ++r)
      squares += w[r] * ((a_[r] - mean) * (a_[r] - mean) + (b_[r] - mean) * (b_[r] - mean));
    // Pooled variance of A and B under the weights, divided by 2·weight rather than by one less.
    variance = squares / (2 * weight);
    // scale turns each weighted sum into a mean over V. A zero variance makes every index of this
    // call NaN.
    const double scale = variance > 0 ? 1 / (weight * variance) : kNaN;
    for (std::size_t i = 0; i < k_; ++i) {
      s1[i] = weightedSum(w, first_[i]) * scale;
      st[i] = weightedSum(w, total_[i]) * scale;
    }
    if (ba_.empty()) return;
    // both is Σ w·A·B, subtracted from each pair's Σ w·BA_i·AB_j.
    const double both = weightedSum(w, ab0_);
    std::vector<double> weighed(n_);
    std::size_t pair = 0;
    for (std::size_t i = 0; i < k_; ++i) {
      // weighed holds w·BA_i, so weightedSum(weighed, ab_[j]) gives Σ w·BA_i·AB_j without another
      // weight vector.
      for (std::size_t r = 0; r < n_; ++r) weighed[r] = w[r] * ba_[i][r];
      // Pairs are stored in the order (0,1), (0,2), …, (1,2), …; sobolIndices reads them back in
      // the same order.
      for (std::size_t j = i + 1; j < k_; ++j)
        s2[pair++] = (weightedSum(weighed, ab_[j]) - both) * scale - s1[i] - s1[j];
    }
  }

  // k(k − 1)/2 pairs, e.g. 6 for 4 keys; none without BA outputs.
  std::size_t pairs() const { return ba_.empty() ? 0 : k_ * (k_ - 1) / 2; }

 private:
  std::size_t n_, k_;
  std::vector<double> a_, b_, ab0_;
  std::vector<std::vector<double>> ab_, ba_, first_, total_;
};

}  // namespace

SobolIndices sobolIndices(const SobolOutputs& f, const Bootstrap& bootstrap) {
  const std::size_t n = f.a.size(), k = f.ab.size();
  // A design without rows would divide by zero in the centring.
  if (n == 0) throw std::invalid_argument("no base row");
  auto rows = [&](const std::vector<double>& v) { return v.size() == n; };
  // Every array must have n values, and ba is either empty or has one array per key.
  bool fits = rows(f.b) && (f.ba.empty() || f.ba.size() == k);
  for (const auto& v : f.ab) fits = fits && rows(v);
  for (const auto& v : f.ba) fits = fits && rows(v);
  if (!fits) throw std::invalid_argument("the outputs of the Sobol design do not have one value per base row");

  const SobolTerms terms(f);
  SobolIndices out;
  out.s1.resize(k);
  out.st.resize(k);
  std::vector<double> s2(terms.pairs());
  // The point estimates use all-ones weights and write straight into the result.
  terms.estimate(std::vector<double>(n, 1.0), out.s1, out.st, s2, out.variance);

  std::vector<Spread> s1Spread(k), stSpread(k), s2Spread(s2.size());
  // With no draws every Spread stays empty, so every interval comes out NaN.
  if (bootstrap.draws > 0) {
    Resampler resample(n, bootstrap.seed);
    std::vector<double> s1(k), st(k), pairs(s2.size());
    double variance = 0;
    // The s1, st and pairs buffers are reused by each draw and read before the next.
    for (std::size_t d = 0; d < bootstrap.draws; ++d) {
      terms.estimate(resample.next(), s1, st, pairs, variance);
      for (std::size_t i = 0; i < k; ++i) {
        s1Spread[i].add(s1[i]);
        stSpread[i].add(st[i]);
      }
      for (std::size_t p = 0; p < pairs.size(); ++p) s2Spread[p].add(pairs[p]);
    }
  }
  for (std::size_t i = 0; i < k; ++i) {
    out.s1Conf.push_back(s1Spread[i].interval());
    out.stConf.push_back(stSpread[i].interval());
  }
  std::size_t p = 0;
  // Walks the pairs in the order estimate wrote them; p < s2.size() ends the loop at once when
  // there are no second-order outputs.
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t j = i + 1; j < k && p < s2.size(); ++j, ++p) out.s2.push_back({i, j, s2[p], s2Spread[p].interval()});
  return out;
}

// shares is keys + 1 rows of keys values, row-major: 2 keys need 6 shares and 3 values of f.
TrajectoryEffects trajectoryEffects(std::span<const double> shares, std::span<const double> f, std::size_t keys) {
  if (shares.size() != (keys + 1) * keys || f.size() != keys + 1)
    throw std::invalid_argument("a trajectory has k + 1 points");
  TrajectoryEffects out;
  out.effects.assign(keys, kNaN);
  std::vector<bool> moved(keys);
  for (std::size_t s = 1; s <= keys; ++s) {
    const double* before = shares.data() + (s - 1) * keys;
    const double* after = before + keys;
    // keys stands for "no key moved yet" in this step.
    std::size_t key = keys;
    for (std::size_t i = 0; i < keys; ++i) {
      if (after[i] == before[i]) continue;
      if (key != keys) throw std::invalid_argument("step " + std::to_string(s) + " moves more than one key");
      key = i;
    }
    // A step that moves nothing is counted and leaves the effect NaN. A key that is never moved
    // also stays NaN.
    if (key == keys) {
      ++out.zeroSteps;
      continue;
    }
    if (moved[key]) throw std::invalid_argument("step " + std::to_string(s) + " moves a key a second time");
    moved[key] = true;
    // f going from 10 to 13 while the key's share goes from 0.2 to 0.5 gives an effect of 3 / 0.3
    // = 10.
    out.effects[key] = (f[s] - f[s - 1]) / (after[key] - before[key]);
  }
  return out;
}

MorrisIndices morrisIndices(const std::vector<std::vector<double>>& effects, const Bootstrap& bootstrap) {
  // The width comes from the first trajectory; with no trajectories k is 0 and every result vector
  // is empty.
  const std::size_t k = effects.empty() ? 0 : effects.front().size();
  for (const auto& row : effects)
    if (row.size() != k) throw std::invalid_argument("every trajectory has one effect per key");
  MorrisIndices out;
  for (std::size_t i = 0; i < k; ++i) {
    // NaN effects are skipped key by key, so each key can rest on a different number of
    // trajectories.
    double n = 0, sum = 0, absolute = 0;
    for (const auto& row : effects)
      if (std::isfinite(row[i])) {
        n += 1;
        sum += row[i];
        absolute += std::fabs(row[i]);
      }
    const double mu = n > 0 ? sum / n : kNaN;
    double squares = 0;
    for (const auto& row : effects)
      if (std::isfinite(row[i])) squares += (row[i] - mu) * (row[i] - mu);
    out.mu.push_back(mu);
    out.muStar.push_back(n > 0 ? absolute / n : kNaN);
    out.sigma.push_back(n > 1 ? std::sqrt(squares / (n - 1)) : kNaN);
    // Records how many finite effects this key's statistics used.
    out.effects.push_back(static_cast<std::size_t>(n));
  }
  std::vector<Spread> spread(k);
  // Only mu_star is bootstrapped, by reweighing whole trajectories.
  if (bootstrap.draws > 0 && !effects.empty()) {
    Resampler resample(effects.size(), bootstrap.seed);
    for (std::size_t d = 0; d < bootstrap.draws; ++d) {
      const std::vector<double>& w = resample.next();
      for (std::size_t i = 0; i < k; ++i) {
        double weight = 0, absolute = 0;
        for (std::size_t t = 0; t < effects.size(); ++t)
          if (w[t] > 0 && std::isfinite(effects[t][i])) {
            weight += w[t];
            absolute += w[t] * std::fabs(effects[t][i]);
          }
        // A draw in which no drawn trajectory has a finite effect for this key is left out of its
        // spread.
        if (weight > 0) spread[i].add(absolute / weight);
      }
    }
  }
  for (std::size_t i = 0; i < k; ++i) out.muStarConf.push_back(spread[i].interval());
  return out;
}

std::optional<double> noiseShare(const std::vector<std::vector<double>>& groups) {
  double within = 0, counted = 0, n = 0, sum = 0;
  for (const auto& g : groups) {
    // Every value, singletons included, enters the overall mean and variance.
    for (double v : g) sum += v;
    n += static_cast<double>(g.size());
    // Groups of fewer than two values have no within-group variance, so they do not enter the
    // average.
    if (g.size() < 2) continue;
    double mean = 0;
    for (double v : g) mean += v;
    mean /= static_cast<double>(g.size());
    double squares = 0;
    for (double v : g) squares += (v - mean) * (v - mean);
    // Each group's sample variance counts once, whatever its size.
    within += squares / static_cast<double>(g.size() - 1);
    counted += 1;
  }
  if (counted == 0 || n < 2) return std::nullopt;
  const double mean = sum / n;
  double squares = 0;
  for (const auto& g : groups)
    for (double v : g) squares += (v - mean) * (v - mean);
  const double total = squares / (n - 1);
  // Also catches a NaN total. Worked example: groups {1, 3} and {5, 7} have within variances 2 and
  // 2, so the mean is 2; overall mean 4, squares 20, total 20 / 3 ≈ 6.67, share 0.3.
  if (!(total > 0)) return std::nullopt;
  return within / counted / total;
}

}  // namespace pellumar::sensitivity
