// House setup reading and writing on a large town, against a straightforward
// stdio implementation of the same layout measured in the same run, and the
// peak memory of `pellumar-cli setup check` on that town.
//
//   bench_house_setup [ROWS COLS CONTAINERS EGG_COHORTS [REPEATS]]
//
// Defaults: a 100 x 100 town, 10 containers a house, 2 egg cohorts each
// (about 100 MB), best of 3 runs. Goals: reading and writing each at least
// three times as fast as stdio, and check's peak memory under 1.5 x the file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/stdio_house_setup.h"
#include "house/house_setup_file.h"
#include "house/town_generator.h"

extern char** environ;

namespace {

using namespace pellumar;

using stdio_setup::stdioRead;
using stdio_setup::stdioWrite;

// ---- Measuring ----

double seconds(const std::function<void()>& run, int repeats) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    run();
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    best = std::min(best, d.count());
  }
  return best;
}

// Peak resident memory, in kilobytes, of a child running args; -1 when it
// fails. On Linux a child's peak includes the memory of the process it was
// started from, so this is run from a small helper process (see main).
long long childPeakKb(char** args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

// Peak memory in bytes of `pellumar-cli setup check file`, measured by a
// fresh copy of this program in its helper role.
long long checkPeakMemory(const std::string& file) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) throw std::runtime_error("cannot find this program");
  self[n] = '\0';
  std::string cmd = std::string("'") + self + "' --peak-memory '" + PELLUMAR_CLI + "' setup check '" + file + "'";
  FILE* helper = popen(cmd.c_str(), "r");
  if (!helper) throw std::runtime_error("cannot start the memory helper");
  long long kb = -1;
  if (std::fscanf(helper, "%lld", &kb) != 1) kb = -1;
  pclose(helper);
  if (kb < 0) throw std::runtime_error("pellumar-cli setup check failed");
  return kb * 1024;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--peak-memory") {
    std::printf("%lld\n", childPeakKb(argv + 2));
    return 0;
  }
  TownShape shape{100, 100, 10, 2};
  int repeats = 3;
  if (argc >= 5) {
    shape = TownShape{std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4])};
  }
  if (argc >= 6) repeats = std::max(1, std::atoi(argv[5]));

  auto dir = std::filesystem::temp_directory_path() / ("pellumar-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string ours = (dir / "ours.setup").string();
  const std::string theirs = (dir / "stdio.setup").string();
  int failures = 0;
  try {
    UniformGenerator rng;
    rng.seed(7);
    HouseSetup town = generateTown(shape, rng);
    std::printf("town: %d x %d houses, %d containers each, %d egg cohorts per container\n",
                shape.rows, shape.columns, shape.containersPerHouse, shape.eggCohortsPerContainer);

    std::string text;
    double format = seconds([&] { text = formatHouseSetup(town.grid, town.houses); }, repeats);
    double save = seconds([&] { saveHouseSetupFile(ours, town.grid, town.houses); }, repeats);
    double stdioSave = seconds([&] { stdioWrite(theirs, town); }, repeats);
    const double mb = static_cast<double>(text.size()) / 1e6;
    std::printf("file: %.1f MB\n", mb);
    if (text != [&] {
          FILE* f = std::fopen(theirs.c_str(), "rb");
          std::string s(text.size() + 1, '\0');
          s.resize(std::fread(s.data(), 1, s.size(), f));
          std::fclose(f);
          return s;
        }()) {
      std::printf("MISMATCH: the stdio writer's text differs from ours\n");
      ++failures;
    }
    text = std::string();

    HouseSetup back;
    double read = seconds([&] { back = readHouseSetupFile(ours); }, repeats);
    bool same = back.houses == town.houses;
    back = HouseSetup();
    double stdioReadTime = seconds([&] { back = stdioRead(theirs); }, repeats);
    same = same && back.houses == town.houses;
    back = HouseSetup();
    if (!same) {
      std::printf("MISMATCH: a reader did not give back the town\n");
      ++failures;
    }

    std::printf("%-34s %8.3f s  %7.1f MB/s\n", "write: format into memory", format, mb / format);
    std::printf("%-34s %8.3f s  %7.1f MB/s\n", "write: format + atomic save (fsync)", save, mb / save);
    std::printf("%-34s %8.3f s  %7.1f MB/s\n", "write: stdio fprintf", stdioSave, mb / stdioSave);
    std::printf("%-34s %8.3f s  %7.1f MB/s\n", "read: ours", read, mb / read);
    std::printf("%-34s %8.3f s  %7.1f MB/s\n", "read: stdio fscanf", stdioReadTime, mb / stdioReadTime);
    double writeRatio = stdioSave / save, readRatio = stdioReadTime / read;
    std::printf("write speed-up %.1fx, read speed-up %.1fx (goal: 3x each)\n", writeRatio, readRatio);
    if (writeRatio < 3) ++failures;
    if (readRatio < 3) ++failures;

    long long peak = checkPeakMemory(ours);
    double ratio = static_cast<double>(peak) / (mb * 1e6);
    std::printf("pellumar-cli setup check peak memory: %.1f MB = %.2f x the file (goal: under 1.5x)\n",
                static_cast<double>(peak) / 1e6, ratio);
    if (ratio >= 1.5) ++failures;
  } catch (const std::exception& e) {
    std::printf("error: %s\n", e.what());
    ++failures;
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::printf(failures ? "%d goal(s) missed\n" : "all goals met\n", failures);
  return failures ? 1 : 0;
}
