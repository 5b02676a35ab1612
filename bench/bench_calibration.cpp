// The calibration algorithm's own work for 1,000 particles in 10
// dimensions: proposals, weights and the covariance of a generation, with a
// model that answers at once (its time is taken out). Goal: under 1 s per
// generation, so that the engine's runs are all a calibration costs.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>

#include "bench_timing.h"
#include "calibration/abc_smc.h"

using namespace pellumar::abc;

namespace {

// Distance from a point inside the box, with a little noise of its own.
class InstantModel : public Model {
 public:
  std::optional<std::vector<Distance>> simulate(int g, long long first, const std::vector<std::vector<double>>& batch) override {
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<Distance> out;
    out.reserve(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
      std::uint64_t h = (static_cast<std::uint64_t>(g) << 40) ^ static_cast<std::uint64_t>(first + static_cast<long long>(i));
      h = (h ^ (h >> 31)) * 0x9E3779B97F4A7C15ull;
      double sum = 0;
      for (std::size_t k = 0; k < batch[i].size(); ++k) sum += (batch[i][k] - 0.3) * (batch[i][k] - 0.3);
      out.push_back(std::sqrt(sum) + 0.05 * static_cast<double>(h >> 11) * 0x1.0p-53);
    }
    seconds[g] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return out;
  }
  std::map<int, double> seconds;
};

}  // namespace

int main() {
  Settings s;
  for (int k = 0; k < 10; ++k) s.priors.push_back({"k" + std::to_string(k), 0, 1, k % 3 == 2});
  for (Prior& p : s.priors)
    if (p.logScale) p.low = 0.01;
  s.population = 1000;
  s.generations = 6;
  s.maxRuns = 100000000;
  s.seed = 1;
  std::vector<double> own;
  InstantModel model;
  long long proposed = 0;
  runAbcSmc(s, model, {}, [&](const Generation& g) {
    const double ms = (g.seconds - model.seconds[g.number]) * 1000;
    std::printf("generation %d: %6lld proposed, %6lld run, acceptance %5.1f %%, algorithm %8.2f ms\n", g.number, g.proposed,
                g.simulated, 100 * g.acceptanceRate, ms);
    if (g.number > 1) own.push_back(ms);
    proposed += g.proposed;
  });
  const bool ok = bench::report("ABC-SMC generation, 1,000 particles x 10 keys", own, 1000);
  return ok ? 0 : 1;
}
