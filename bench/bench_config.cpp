// Load and save of the default configuration.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "config/config_loader.h"
#include "config/config_writer.h"

using namespace pellumar;

static const std::string kDefault = std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.conf";

static void LoadDefaultConfig(benchmark::State& state) {
  for (auto _ : state) {
    ParameterStore store;
    loadConfigFile(store, kDefault);
    benchmark::DoNotOptimize(store.NUMBER_OF_DAYS);
  }
}
BENCHMARK(LoadDefaultConfig)->Unit(benchmark::kMicrosecond);

static void FormatConfig(benchmark::State& state) {
  ParameterStore store;
  for (auto _ : state) benchmark::DoNotOptimize(configText(store));
}
BENCHMARK(FormatConfig)->Unit(benchmark::kMicrosecond);

static void SaveConfigAtomically(benchmark::State& state) {
  ParameterStore store;
  auto path = (std::filesystem::temp_directory_path() / "pellumar-bench.conf").string();
  for (auto _ : state) saveConfigFile(store, path);
  std::filesystem::remove(path);
}
BENCHMARK(SaveConfigAtomically)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
