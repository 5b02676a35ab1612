// Load and save of the default configuration.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <sstream>

#include "config/config_file.h"
#include "config/config_loader.h"
#include "config/config_writer.h"

using namespace pellumar;

// PELLUMAR_DATA_DIR is supplied at build time.
static const std::string kDefault = std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.conf";

static void LoadDefaultConfig(benchmark::State& state) {
  for (auto _ : state) {
    // A fresh store each iteration. Passing one field to DoNotOptimize keeps the load from being
    // optimised away.
    ParameterStore store;
    loadConfigFile(store, kDefault);
    benchmark::DoNotOptimize(store.NUMBER_OF_DAYS);
  }
}
BENCHMARK(LoadDefaultConfig)->Unit(benchmark::kMicrosecond);

static void FormatConfig(benchmark::State& state) {
  ParameterStore store;
  // Times the text formatting alone, of an unchanged store, with no file written.
  for (auto _ : state) benchmark::DoNotOptimize(configText(store));
}
BENCHMARK(FormatConfig)->Unit(benchmark::kMicrosecond);

static void SaveConfigAtomically(benchmark::State& state) {
  ParameterStore store;
  auto path = (std::filesystem::temp_directory_path() / "pellumar-bench.conf").string();
  // Saves over the same temporary file each iteration, and the file is removed afterwards.
  for (auto _ : state) saveConfigFile(store, path);
  std::filesystem::remove(path);
}
BENCHMARK(SaveConfigAtomically)->Unit(benchmark::kMicrosecond);

// Keys a few letters away from known ones, as typos are: the worst case of
// the suggestion search, which `config check` runs for unknown keys.
static std::vector<std::string> typoKeys(std::size_t n) {
  std::vector<std::string> keys;
  // A fixed linear congruential seed gives the same keys on every run.
  std::uint32_t x = 12345;
  const auto known = catalogueKeys();
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    std::string k(known[x % known.size()].name);
    for (int e = 0; e < 3; ++e) {
      x = x * 1664525u + 1013904223u;
      // Three characters of a known key are replaced from "ABXYZ_019".
      k[x % k.size()] = "ABXYZ_019"[x % 9];
    }
    // The index is appended so that every key is distinct, even when two typos match.
    keys.push_back(k + std::to_string(i));
  }
  return keys;
}

static void NearestKnownKey(benchmark::State& state) {
  const auto keys = typoKeys(1000);
  std::size_t i = 0;
  // Cycles through the 1000 keys so that consecutive iterations search for different keys.
  for (auto _ : state) benchmark::DoNotOptimize(nearestKnownKey(keys[i++ % keys.size()]));
}
BENCHMARK(NearestKnownKey)->Unit(benchmark::kMicrosecond);

// A file of 100,000 unknown keys read and reported as `config check` does
// (goal: well under a second).
static void CheckHundredThousandUnknownKeys(benchmark::State& state) {
  std::string text;
  for (const auto& k : typoKeys(100000)) text += k + " = 1\n";
  for (auto _ : state) {
    std::istringstream in(text);
    ConfigFile file(in, "=", "#", "EndConfigFile");
    ParameterStore store;
    LoadReport report;
    loadConfig(store, file, &report);
    std::size_t suggested = 0;
    // All 100,000 keys are read, but suggestions are sought for the first 1000 unknown ones only.
    for (std::size_t k = 0; k < report.unknown.size() && k < 1000; ++k)
      suggested += !nearestKnownKey(report.unknown[k]).empty();
    benchmark::DoNotOptimize(suggested);
  }
}
BENCHMARK(CheckHundredThousandUnknownKeys)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
