// Stands in for the simulation engine: reads Pellumar.conf and
// Pellumar.setup from the working folder with the editor's own readers and
// appends one line about them to engine-standin.log. It also writes
// standin-daily.csv (day,eggs,larvae,pupae,females,males) from a toy model:
// a small stochastic stage-structured recurrence so that results can be
// measured end to end. The toy is for testing the tool chain; it is not the
// engine's science, and nothing should be concluded from its numbers.
//
// For tests of whatever runs it, its environment can make it behave like a
// real engine (none of these set: the behaviour above and exit code 0):
//   PELLUMAR_STANDIN_STDERR   text printed to standard error
//   PELLUMAR_STANDIN_SECONDS  time to run before exiting
//   PELLUMAR_STANDIN_EXIT     exit code
//   PELLUMAR_STANDIN_FAIL_IF  KEY=VALUE: exit with code 3 (or
//                             PELLUMAR_STANDIN_EXIT) only when the
//                             configuration read has that value
//   PELLUMAR_STANDIN_IGNORE_TERM  set: SIGTERM does not stop it
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

#include "config/config_file.h"
#include "config/config_loader.h"
#include "house/house_setup_file.h"

namespace {

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// FNV-1a: the same folder gives the same seed on every machine.
std::uint64_t seedOf(const std::string& text) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// The toy: eggs hatch into larvae, larvae pupate (their survival falling as
// the containers crowd), pupae emerge as half females and half males,
// females lay eggs each day. Every step draws from binomial or Poisson
// deviates. Males released from the house setup join on their release
// date; those carrying Wolbachia make a share of the eggs of the females
// that mate with them die (cytoplasmic incompatibility). Seeded from the
// absolute path of the working folder, so that replicates differ and a
// rerun of the same folder repeats itself.
void writeToyDaily(const pellumar::ParameterStore& store, const pellumar::HouseSetup& town) {
  using Count = long long;
  char* here = ::getcwd(nullptr, 0);
  std::mt19937_64 random(seedOf(here ? here : "."));
  std::free(here);
  auto survive = [&](Count n, double p) {
    p = std::clamp(p, 0.0, 1.0);
    return n > 0 ? std::binomial_distribution<Count>(n, p)(random) : 0;
  };
  auto poisson = [&](double mean) {
    return mean > 0 ? std::poisson_distribution<Count>(std::min(mean, 1e15))(random) : 0;
  };
  const bool pellumarMode = store.SIMULATION_MODE1 == 1;
  const double sE = store.NOMINAL_DAILY_SURVIVAL_EGGS;
  const double sL = (store.NOMINAL_DAILY_SURVIVAL_FEMALE_LARVAE + store.NOMINAL_DAILY_SURVIVAL_MALE_LARVAE) / 2;
  const double sP = (store.NOMINAL_DAILY_SURVIVAL_FEMALE_PUPAE + store.NOMINAL_DAILY_SURVIVAL_MALE_PUPAE) / 2;
  const double sF = pellumarMode ? store.PELLUMAR_NOMINAL_DAILY_SURVIVAL_FEMALE_ADULTS
                                 : store.HALVEX_NOMINAL_DAILY_SURVIVAL_FEMALE_ADULTS;
  const double sM = pellumarMode ? store.PELLUMAR_NOMINAL_DAILY_SURVIVAL_MALE_ADULTS
                                 : store.HALVEX_NOMINAL_DAILY_SURVIVAL_MALE_ADULTS;
  const double eggsPerFemale = store.FEMALE_ADULT_DAILY_FECUNDITY_FACTOR_FOR_WET_WEIGHT * 0.2;  // a 0.2 mg female
  const double incompatibility = store.WOLBACHIA_LEVEL_OF_INCOMPATIBILITY;
  constexpr double kHatch = 0.2, kPupate = 0.12, kEmerge = 0.5;  // per day

  Count eggs = 0, larvae = 0, pupae = 0, females = 0, males = 0, incompatibleMales = 0;
  long long containers = 0;
  std::map<int, std::pair<Count, Count>> releases;  // day: plain males, males with Wolbachia
  auto count = [](double n) { return static_cast<Count>(std::llround(std::clamp(n, 0.0, 1e15))); };
  for (const auto& h : town.houses) {
    containers += static_cast<long long>(h.Containers.size());
    for (const auto& c : h.Containers) {
      for (const auto& e : c.Initial_Egg_Cohorts) eggs += count(e.Number);
      for (const auto& l : c.Initial_Larval_Cohorts) larvae += count(l.Number);
      for (const auto& p : c.Initial_Pupal_Cohorts) pupae += count(p.Number);
    }
    for (const auto& f : h.Female_Adult_Cohorts)
      if (f.Release_Date <= 0) females += count(f.Number);
    for (const auto& m : h.Male_Adult_Cohorts) {
      Count n = count(m.Number);
      if (m.Release_Date > 0) (m.Wolbachia ? releases[m.Release_Date].second : releases[m.Release_Date].first) += n;
      else (m.Wolbachia ? incompatibleMales : males) += n;
    }
  }
  const double crowding = 50.0 * static_cast<double>(std::max(1LL, containers));  // larvae the containers hold easily

  std::string out = "day,eggs,larvae,pupae,females,males\n";
  for (int day = 1; day <= store.NUMBER_OF_DAYS; ++day) {
    if (auto r = releases.find(day); r != releases.end()) {
      males += r->second.first;
      incompatibleMales += r->second.second;
    }
    Count hatched = survive(eggs, kHatch), pupated = survive(larvae, kPupate), emerged = survive(pupae, kEmerge);
    Count newFemales = survive(emerged, 0.5);
    const double allMales = static_cast<double>(males + incompatibleMales);
    const double fertile = allMales > 0 ? 1 - incompatibility * static_cast<double>(incompatibleMales) / allMales : 1;
    Count laid = poisson(static_cast<double>(females) * eggsPerFemale * fertile);
    eggs = survive(eggs - hatched, sE) + laid;
    larvae = survive(larvae - pupated + hatched, sL / (1 + static_cast<double>(larvae) / crowding));
    pupae = survive(pupae - emerged + pupated, sP);
    females = survive(females, sF) + newFemales;
    males = survive(males, sM) + (emerged - newFemales);
    incompatibleMales = survive(incompatibleMales, sM);
    out += std::to_string(day) + ',' + std::to_string(eggs) + ',' + std::to_string(larvae) + ',' + std::to_string(pupae) + ',' +
           std::to_string(females) + ',' + std::to_string(males + incompatibleMales) + '\n';
  }
  std::ofstream file("standin-daily.csv", std::ios::binary | std::ios::trunc);
  file << out;
  if (!file.flush()) throw std::runtime_error("cannot write standin-daily.csv");
}

}  // namespace

int main() {
  using namespace pellumar;
  if (env("PELLUMAR_STANDIN_IGNORE_TERM")) std::signal(SIGTERM, SIG_IGN);
  std::ofstream log("engine-standin.log", std::ios::app);
  char when[32];
  std::time_t now = std::time(nullptr);
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", std::localtime(&now));
  int code = 0;
  try {
    ParameterStore store;
    LoadReport report;
    loadConfigFile(store, "Pellumar.conf", &report);
    HouseSetup setup = readHouseSetupFile("Pellumar.setup");
    long containers = 0;
    for (const auto& h : setup.houses) containers += static_cast<long>(h.Containers.size());
    std::ifstream conf("Pellumar.conf", std::ios::binary);
    long confLines = 0;
    for (char c; conf.get(c);) confLines += c == '\n';
    log << when << " conf_lines=" << confLines << " keys=" << report.taken.size() << " houses=" << setup.houses.size()
        << " containers=" << containers << " days=" << store.NUMBER_OF_DAYS << std::endl;
    writeToyDaily(store, setup);

    if (const char* text = env("PELLUMAR_STANDIN_STDERR")) std::cerr << text << std::endl;
    if (const char* seconds = env("PELLUMAR_STANDIN_SECONDS"))
      std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(seconds)));
    if (const char* exitCode = env("PELLUMAR_STANDIN_EXIT")) code = std::atoi(exitCode);
    if (const char* failIf = env("PELLUMAR_STANDIN_FAIL_IF")) {
      std::string rule = failIf;
      auto eq = rule.find('=');
      const CatalogueKey* key = findKey(rule.substr(0, eq));
      bool matches = key && eq != std::string::npos && valueText(store, *key) == rule.substr(eq + 1);
      code = matches ? (code ? code : 3) : 0;
    }
    return code;
  } catch (const std::exception& e) {
    log << when << " error: " << e.what() << '\n';
    std::cerr << e.what() << '\n';
    return 1;
  }
}
