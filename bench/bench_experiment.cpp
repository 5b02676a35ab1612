// Experiments at scale, through pellumar-cli as a user runs them:
//  - plan of 10,000 runs from the built-in configuration and a 10,000-house
//    town: goal under 10 s and under 300 MB of disk beyond the town;
//  - run of 1,000 runs of an engine that exits at once, --jobs 2: goal under
//    5 ms of the runner's own time per run;
//  - status of 10,000 runs: goal under 1 s;
//  - the SHA-256 of a 200 MB file (a large town or weather file, as plan and
//    verify hash them): goal under 2 s.
// Usage: bench_experiment [plan] [status] [run] [hash]  (default: all four;
// in a folder under /tmp, or PELLUMAR_BENCH_DIR)
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "experiment/process.h"
#include "experiment/run_folder.h"
#include "experiment/sha256.h"
#include "house/house_setup_file.h"
#include "house/town_generator.h"
#include "random/uniform.h"

namespace fs = std::filesystem;
using namespace pellumar;

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct Timed {
  double seconds;
  double childCpu;  // user + system of the command itself
  int code;
};

Timed timed(const std::vector<std::string>& argv) {
  rusage before{}, after{};
  getrusage(RUSAGE_CHILDREN, &before);
  double t = now();
  Captured c = runCaptured(argv);
  double wall = now() - t;
  getrusage(RUSAGE_CHILDREN, &after);
  auto cpu = [](const rusage& r) {
    return r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec + r.ru_stime.tv_usec / 1e6;
  };
  if (c.exit.exitCode > 1) std::fprintf(stderr, "%s", (c.out + c.err).c_str());
  return {wall, cpu(after) - cpu(before), c.exit.exitCode};
}

// Disk taken by a folder: allocated blocks, each file once however many
// links it has.
double diskMB(const fs::path& dir, ino_t skip = 0) {
  std::set<std::pair<dev_t, ino_t>> seen;
  double bytes = 0;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || st.st_ino == skip) continue;
    if (!seen.insert({st.st_dev, st.st_ino}).second) continue;
    bytes += static_cast<double>(st.st_blocks) * 512;
  }
  return bytes / 1e6;
}

void report(const char* what, double value, const char* unit, double goal) {
  std::printf("%-58s %10.3f %-6s (goal < %g) %s\n", what, value, unit, goal, value < goal ? "ok" : "OVER");
}

}  // namespace

int main(int argc, char** argv) {
  std::set<std::string> parts(argv + 1, argv + argc);
  auto wants = [&](const char* p) { return parts.empty() || parts.count(p); };
  const char* dirEnv = std::getenv("PELLUMAR_BENCH_DIR");
  fs::path work = dirEnv ? fs::path(dirEnv) : fs::temp_directory_path() / ("pellumar-bench-experiment-" + std::to_string(::getpid()));
  fs::create_directories(work);
  const std::string cli = PELLUMAR_CLI;
  if (wants("plan") || wants("status")) {

  // A 10,000-house town.
  UniformGenerator rng;
  rng.seed(1);
  HouseSetup town = generateTown(TownShape{100, 100, 3, 2}, rng);
  std::string townPath = (work / "town.setup").string();
  saveHouseSetupFile(townPath, town.grid, town.houses);
  double townMB = static_cast<double>(fs::file_size(townPath)) / 1e6;
  std::printf("town: 10,000 houses, %.1f MB\n", townMB);

  struct PlanCase {
    const char* label;
    const char* vary;
    int replicates;
  };
  const PlanCase cases[] = {
      {"plan 10,000 runs (1,000 points x 10 replicates)", "ADULTICIDE_EFFICACY = { from = 0.1, to = 1.0, count = 100 }\nNUMBER_OF_DAYS = { from = 100, to = 1000, step = 100 }\n", 10},
      {"plan 10,000 runs (10,000 points x 1 replicate)", "ADULTICIDE_EFFICACY = { from = 0.01, to = 1.0, count = 100 }\nNUMBER_OF_DAYS = { from = 100, to = 10000, step = 100 }\n", 1},
  };
  fs::path lastPlan;
  for (const auto& c : cases) {
    fs::path exp = work / "exp.toml";
    std::ofstream(exp) << "setup = \"town.setup\"\nreplicates = " << c.replicates << "\n[vary]\n" << c.vary;
    fs::path out = work / ("runs-" + std::to_string(c.replicates));
    fs::remove_all(out);
    Timed t = timed({cli, "experiment", "plan", exp.string(), out.string()});
    if (t.code != 0) return 1;
    struct stat townStat {};
    ::stat((out / "inputs/setups/town.setup").c_str(), &townStat);
    double mb = diskMB(out) - static_cast<double>(townStat.st_blocks) * 512 / 1e6;
    std::printf("%s\n", c.label);
    report("  time", t.seconds, "s", 10);
    report("  disk beyond the town", mb, "MB", 300);
    lastPlan = out;
  }

  // Status of 10,000 runs: a third of them given status files.
  ExperimentFolder folder = openExperimentFolder(lastPlan.string());
  for (long long n = 1; n <= folder.runs; n += 3) {
    RunStatus s;
    s.state = n % 2 ? RunState::Finished : RunState::Failed;
    s.exitCode = n % 2 ? 0 : 3;
    s.started = s.ended = utcNow();
    s.seconds = 1.5;
    s.host = "node";
    std::ofstream(folder.runFile(n, runs_folder::kStatus)) << "{\"state\": \"" << stateName(s.state)
        << "\", \"exit_code\": " << *s.exitCode << ", \"seconds\": 1.5, \"host\": \"node\"}\n";
  }
  report("status of 10,000 runs", timed({cli, "experiment", "status", lastPlan.string()}).seconds, "s", 1);
  report("status --csv of 10,000 runs", timed({cli, "experiment", "status", lastPlan.string(), "--csv"}).seconds, "s", 1);
  }

  // 1,000 runs of an engine that exits at once, against the same 1,000
  // starts of it, two at a time, with nothing else around them.
  if (wants("run")) {
    fs::path exp = work / "small.toml";
    fs::copy_file(std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.setup", work / "small.setup", fs::copy_options::overwrite_existing);
    std::ofstream(exp) << "setup = \"small.setup\"\nreplicates = 10\n[vary]\nNUMBER_OF_DAYS = { from = 1, to = 100, step = 1 }\n";
    fs::path out = work / "runs-small";
    fs::remove_all(out);
    if (timed({cli, "experiment", "plan", exp.string(), out.string()}).code != 0) return 1;
    double base = now();
    std::vector<ChildProcess> running;
    for (int started = 0; started < 1000 || !running.empty();) {
      while (running.size() < 2 && started < 1000) {
        running.push_back(ChildProcess::start({{"/bin/true"}, out.string(), "", "", {}}));
        ++started;
      }
      pollfd fds[2];
      for (std::size_t i = 0; i < running.size(); ++i) fds[i] = {running[i].waitFd(), POLLIN, 0};
      ::poll(fds, running.size(), 1000);
      for (auto it = running.begin(); it != running.end();) it = it->exited() ? running.erase(it) : it + 1;
    }
    base = now() - base;
    Timed t = timed({cli, "experiment", "run", out.string(), "--jobs", "2", "--engine", "/bin/true"});
    if (t.code != 0) return 1;
    std::printf("run of 1,000 runs of /bin/true, --jobs 2: %.2f s; the same starts alone: %.2f s\n", t.seconds, base);
    report("  runner's own time per run ((run - starts alone) x 2 / 1,000)", (t.seconds - base) * 2, "ms", 5);
  }
  if (wants("hash")) {
    const fs::path big = work / "big.bin";
    {
      std::ofstream out(big, std::ios::binary);
      std::string block(1 << 20, '\0');
      std::uint64_t x = 88172645463325252ull;
      for (int mb = 0; mb < 200; ++mb) {
        for (char& c : block) {
          x ^= x << 13, x ^= x >> 7, x ^= x << 17;
          c = static_cast<char>(x);
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
      }
    }
    sha256File(big.string());  // once into the page cache
    double t = now();
    sha256File(big.string());
    report("SHA-256 of a 200 MB file", now() - t, "s", 2);
  }
  if (!dirEnv) fs::remove_all(work);
  return 0;
}
