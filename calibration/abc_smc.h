#pragma once
// Approximate Bayesian computation by sequential Monte Carlo (ABC-SMC), as
// Toni et al. (2009, "Approximate Bayesian computation scheme for parameter
// inference and model selection in dynamical systems") give it, with the
// importance weights of Beaumont et al. (2009, "Adaptive approximate
// Bayesian computation") and a tolerance that is a weighted quantile of the
// previous generation's distances.
//
// The model that turns parameter values into a distance from the
// observations is behind an interface: the engine's runs for the command
// line, a formula for the tests. Everything the algorithm draws comes from
// the seed in a fixed order, so that a calibration resumed, or run with
// more runs at once, gives the same particles.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pellumar::abc {

// A uniform prior on [low, high], or log-uniform (uniform in log(value)).
// The algorithm works in the transformed scale: the logarithm for
// log-uniform priors, the value itself otherwise. Prior and kernel
// densities are both taken there.
struct Prior {
  std::string name;
  double low = 0, high = 1;  // on the natural scale; low < high, and low > 0 when logScale
  bool logScale = false;

  double scaled(double natural) const;
  double natural(double scaled) const;
};

struct Settings {
  std::vector<Prior> priors;
  long long population = 200;  // particles per generation
  int generations = 10;        // at most
  double epsilonQuantile = 0.5;
  double minEpsilon = 0;
  long long maxRuns = 50000;   // model runs in all, replicates counted
  int replicates = 1;          // model runs per particle, for counting runs
  std::uint64_t seed = 1;
  // The value the model will really see for a proposed natural value of
  // prior `key` (rounded to what the configuration carries, say). None: the
  // value itself.
  std::function<double(std::size_t key, double value)> representable;
};

// A particle's distance, or none when it is rejected whatever the
// tolerance (its run failed, or no distance could be taken).
using Distance = std::optional<double>;

class Model {
 public:
  virtual ~Model() = default;
  // Simulates a batch of generation `generation` (from 1): the proposals
  // that are run, values on the natural scale in prior order, the first of
  // them the generation's `first`-th proposal run (from 1). Returns one
  // distance per proposal, or nullopt when stopped from outside before the
  // batch completed.
  virtual std::optional<std::vector<Distance>> simulate(int generation, long long first,
                                                        const std::vector<std::vector<double>>& batch) = 0;
};

struct Particle {
  long long point = 0;          // its number among the generation's proposals run (from 1)
  std::vector<double> values;   // natural scale, prior order
  double distance = 0;
  double weight = 0;            // normalised over the generation
};

struct Generation {
  int number = 0;
  double epsilon = 0;        // the tolerance; infinity for the first generation
  long long proposed = 0;    // drawn, those outside the prior included
  long long simulated = 0;   // proposals run
  long long runs = 0;        // model runs (simulated x replicates)
  long long accepted = 0;    // proposals run whose distance was within the tolerance
  double acceptanceRate = 0; // accepted / simulated
  double ess = 0;            // 1 / sum of squared weights
  double seconds = 0;
  std::vector<Particle> particles;  // the first `population` accepted, in proposal order
};

enum class Stop { Generations, MinEpsilon, MaxRuns, LowAcceptance, Interrupted, CannotPropose };

struct Progress {
  int generation = 0;
  double epsilon = 0;
  long long accepted = 0, population = 0;  // accepted so far of those wanted
  long long simulated = 0, runs = 0;       // of this generation
  long long totalRuns = 0;
};

struct Outcome {
  std::vector<Generation> generations;  // those that completed
  Stop stop = Stop::Generations;
  std::string reason;  // the stop in words
};

// Runs the calibration. `progress` is told after every batch, `completed`
// after every generation that completed. Throws std::invalid_argument for
// settings it cannot work with.
Outcome runAbcSmc(const Settings& settings, Model& model, const std::function<void(const Progress&)>& progress = {},
                  const std::function<void(const Generation&)>& completed = {});

// ---- The pieces, for the tests and the benchmark. Particles are stored
// row by row: value k of particle i at i * dims + k, in the transformed
// scale.

// The perturbation kernel: a Gaussian of covariance
// Σ = 2 Σ_j w_j (θ_j − θ̄)(θ_j − θ̄)ᵀ (weights normalised), with its
// Cholesky factor. Throws SingularKernel when Σ is singular.
struct Kernel {
  std::size_t dims = 0;
  std::vector<double> covariance;  // dims x dims
  std::vector<double> lower;       // L, with L Lᵀ = Σ
};
struct SingularKernel : std::runtime_error {
  SingularKernel(std::size_t key, bool constant, std::size_t distinct, std::size_t particles);
  std::size_t key;  // the first parameter found without a spread of its own
  bool constant;    // it has the same value in every particle
  std::size_t distinct, particles;
  // "NAME has the same value in every particle (3 distinct particles of 200)"
  std::string detail(const std::string& name) const;
};
Kernel perturbationKernel(const std::vector<double>& particles, const std::vector<double>& weights, std::size_t dims);

// The smallest value whose cumulative normalised weight reaches q (the
// inverse of the weighted distribution function).
double weightedQuantile(const std::vector<double>& values, const std::vector<double>& weights, double q);

// Importance weights of the accepted particles: prior density over
// Σ_j w_j K(θ | θ_j), normalised to sum 1.
std::vector<double> importanceWeights(const std::vector<double>& previous, const std::vector<double>& previousWeights,
                                      const Kernel& kernel, const std::vector<double>& current, double priorDensity);

// The prior density in the transformed scale: 1 over the box's volume.
double priorDensity(const std::vector<Prior>& priors);

std::string_view stopName(Stop stop);

}  // namespace pellumar::abc
