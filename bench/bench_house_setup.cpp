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

#include "house/house_setup_file.h"
#include "house/town_generator.h"

extern char** environ;

namespace {

using namespace pellumar;

// ---- The straightforward version: one stdio call per value. ----

void skipPastEquals(FILE* f) {
  int c;
  while ((c = getc(f)) != EOF && c != '=') {
  }
}
int scanInt(FILE* f) {
  int v = 0;
  skipPastEquals(f);
  if (std::fscanf(f, "%d", &v) != 1) throw std::runtime_error("stdio reader: bad integer");
  return v;
}
double scanReal(FILE* f) {
  double v = 0;
  skipPastEquals(f);
  if (std::fscanf(f, "%lf", &v) != 1) throw std::runtime_error("stdio reader: bad real");
  return v;
}

HouseSetup stdioRead(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) throw std::runtime_error("cannot open " + path);
  HouseSetup s;
  s.grid.houses = scanInt(f);
  s.grid.columns = scanInt(f);
  s.grid.rows = scanInt(f);
  s.houses.resize(static_cast<std::size_t>(std::max(s.grid.houses, 0)));
  for (Building& b : s.houses) {
    skipPastEquals(f);
    b.Number_of_Containers = scanInt(f);
    b.Containers.resize(static_cast<std::size_t>(std::max(b.Number_of_Containers, 0)));
    for (Receptacle& r : b.Containers) {
      skipPastEquals(f);
      r.Container_Type = scanInt(f);
      r.Release_Date = scanInt(f);
      r.Height = scanReal(f);
      r.Surface = scanReal(f);
      r.Covered = scanInt(f) != 0;
      r.Monthly_Turnover = scanReal(f);
      r.Sun_Exposure = scanReal(f);
      r.Daily_Food_Loss = scanReal(f);
      r.Daily_Food_Gain = scanReal(f);
      r.Cover_Reduction = scanReal(f);
      r.Filling_Method = scanInt(f);
      r.Draw_Down = scanReal(f);
      r.Watershed_Ratio = scanReal(f);
      r.Initial_Water_Level = scanReal(f);
      r.Initial_Larval_Food = scanReal(f);
      r.Number_of_Initial_Egg_Cohorts = scanInt(f);
      r.Initial_Egg_Cohorts.resize(static_cast<std::size_t>(std::max(r.Number_of_Initial_Egg_Cohorts, 0)));
      for (Eggs_Cohort& e : r.Initial_Egg_Cohorts) {
        e.Number = scanReal(f);
        e.Level_Laid = scanReal(f);
        e.Physiological_Development = scanReal(f);
        e.Age = scanInt(f);
        e.Mature = scanInt(f) != 0;
        e.Release_Date = scanInt(f);
        e.Genotype = scanInt(f);
        e.Wolbachia = scanInt(f);
      }
      r.Number_of_Initial_Larval_Cohorts = scanInt(f);
      r.Initial_Larval_Cohorts.resize(static_cast<std::size_t>(std::max(r.Number_of_Initial_Larval_Cohorts, 0)));
      for (Larvae_Cohort& l : r.Initial_Larval_Cohorts) {
        l.Number = scanReal(f);
        l.Physiological_Development = scanReal(f);
        l.Age = scanInt(f);
        l.Mature = scanInt(f) != 0;
        l.Release_Date = scanInt(f);
        l.Average_Weight = scanReal(f);
        l.Genotype = scanInt(f);
        l.Wolbachia = scanInt(f);
        l.Sex = l.Genotype % 2 != 0;
      }
      r.Number_of_Initial_Pupal_Cohorts = scanInt(f);
      r.Initial_Pupal_Cohorts.resize(static_cast<std::size_t>(std::max(r.Number_of_Initial_Pupal_Cohorts, 0)));
      for (Pupae_Cohort& p : r.Initial_Pupal_Cohorts) {
        p.Number = scanReal(f);
        p.Physiological_Development = scanReal(f);
        p.Age = scanInt(f);
        p.Average_Weight = scanReal(f);
        p.Average_Lipid_Reserve = scanReal(f);
        p.Mature = scanInt(f) != 0;
        p.Genotype = scanInt(f);
        p.Wolbachia = scanInt(f);
        p.Release_Date = scanInt(f);
        p.Sex = p.Genotype % 2 != 0;
      }
    }
    b.Number_of_Female_Adult_Cohorts = scanInt(f);
    b.Female_Adult_Cohorts.resize(static_cast<std::size_t>(std::max(b.Number_of_Female_Adult_Cohorts, 0)));
    for (Female_Adult_Cohort& a : b.Female_Adult_Cohorts) {
      a.Number = scanReal(f);
      a.Physiological_Development = scanReal(f);
      a.Age = scanInt(f);
      a.Average_Weight = scanReal(f);
      a.Mature = scanInt(f) != 0;
      a.Nulliparous = scanInt(f) != 0;
      a.Genotype = scanInt(f);
      a.Wolbachia = scanInt(f);
      a.Release_Date = scanInt(f);
    }
    b.Number_of_Male_Adult_Cohorts = scanInt(f);
    b.Male_Adult_Cohorts.resize(static_cast<std::size_t>(std::max(b.Number_of_Male_Adult_Cohorts, 0)));
    for (Male_Adult_Cohort& m : b.Male_Adult_Cohorts) {
      m.Number = scanReal(f);
      m.Physiological_Development = scanReal(f);
      m.Age = scanInt(f);
      m.Average_Weight = scanReal(f);
      m.Mature = scanInt(f) != 0;
      m.Genotype = scanInt(f);
      m.Wolbachia = scanInt(f);
      m.Release_Date = scanInt(f);
    }
  }
  std::fclose(f);
  return s;
}

void stdioWrite(const std::string& path, const HouseSetup& s) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) throw std::runtime_error("cannot create " + path);
  std::fprintf(f, "# PELLUMAR house setup file\n\n\n##\n##\n\n");
  std::fprintf(f, "NUMBER_OF_HOUSES = %d\nNUMBER_OF_COLUMNS = %d\nNUMBER_OF_ROWS = %d\n\n\n\n",
               s.grid.houses, s.grid.columns, s.grid.rows);
  int h = 0;
  for (const Building& b : s.houses) {
    std::fprintf(f, "# HOUSE %d\n\n\n\n", h);
    std::fprintf(f, "HOUSE_NUMBER = %d\n\n", h);
    std::fprintf(f, "NUMBER_OF_CONTAINERS = %d\n\n\n\n", b.Number_of_Containers);
    int c = 0;
    for (const Receptacle& r : b.Containers) {
      std::fprintf(f, "# CONTAINER %d\n\n\n\n", c);
      std::fprintf(f, "CONTAINER_NUMBER = %d\n\n", c);
      std::fprintf(f, "CONTAINER_TYPE = %d\n\n", r.Container_Type);
      std::fprintf(f, "RELEASE_DATE = %d\n\n\n\n", r.Release_Date);
      std::fprintf(f, "HEIGHT = %lf\n\n", r.Height);
      std::fprintf(f, "SURFACE = %lf\n\n", r.Surface);
      std::fprintf(f, "COVERED = %d\n\n", r.Covered ? 1 : 0);
      std::fprintf(f, "MONTHLY_TURNOVER = %lf\n\n", r.Monthly_Turnover);
      std::fprintf(f, "SUNEXPOSURE = %lf\n\n", r.Sun_Exposure);
      std::fprintf(f, "DAILY_FOOD_LOSS = %lf\n\n", r.Daily_Food_Loss);
      std::fprintf(f, "DAILY_FOOD_GAIN = %lf\n\n", r.Daily_Food_Gain);
      std::fprintf(f, "COVER_REDUCTION = %lf\n\n", r.Cover_Reduction);
      std::fprintf(f, "FILLING_METHOD = %d\n\n", r.Filling_Method);
      std::fprintf(f, "DRAW_DOWN = %lf\n\n", r.Draw_Down);
      std::fprintf(f, "WATERSHED_RATIO = %lf\n\n\n\n\n", r.Watershed_Ratio);
      std::fprintf(f, "INITIAL_WATER_LEVEL = %lf\n\n", r.Initial_Water_Level);
      std::fprintf(f, "INITIAL_LARVAL_FOOD = %lf\n\n\n\n\n", r.Initial_Larval_Food);
      std::fprintf(f, "NUMBER_OF_INITIAL_EGG_COHORTS = %d\n\n\n\n\n", r.Number_of_Initial_Egg_Cohorts);
      int i = 0;
      for (const Eggs_Cohort& e : r.Initial_Egg_Cohorts) {
        std::fprintf(f, "# EGG COHORT %d\n\n\n\n", i);
        std::fprintf(f, "NUMBER_OF_EGGS = %lf\n\n", e.Number);
        std::fprintf(f, "LEVEL_LAID = %lf\n\n", e.Level_Laid);
        std::fprintf(f, "PHYS_DEV = %lf\n\n", e.Physiological_Development);
        std::fprintf(f, "AGE = %d\n\n", e.Age);
        std::fprintf(f, "MATURE = %d\n\n", e.Mature ? 1 : 0);
        std::fprintf(f, "RELEASE_DATE = %d\n\n", e.Release_Date);
        std::fprintf(f, "GENOTYPE = %d\n\n", e.Genotype);
        std::fprintf(f, "WOLBACHIA = %d\n\n\n\n\n", e.Wolbachia);
        std::fprintf(f, "# end of EGG COHORT %d\n\n\n\n", i++);
      }
      std::fprintf(f, "NUMBER_OF_INITIAL_LARVAL_COHORTS = %d\n\n\n\n", r.Number_of_Initial_Larval_Cohorts);
      i = 0;
      for (const Larvae_Cohort& l : r.Initial_Larval_Cohorts) {
        std::fprintf(f, "# LARVAE COHORT %d\n\n\n\n", i);
        std::fprintf(f, "NUMBER_OF_LARVAE = %lf\n\n", l.Number);
        std::fprintf(f, "PHYS_DEV = %lf\n\n", l.Physiological_Development);
        std::fprintf(f, "AGE = %d\n\n", l.Age);
        std::fprintf(f, "MATURE = %d\n\n", l.Mature ? 1 : 0);
        std::fprintf(f, "RELEASE_DATE = %d\n\n", l.Release_Date);
        std::fprintf(f, "AVERAGE_LARVAL_WEIGHT = %lf\n\n", l.Average_Weight);
        std::fprintf(f, "GENOTYPE = %d\n\n", l.Genotype);
        std::fprintf(f, "WOLBACHIA = %d\n\n\n\n\n", l.Wolbachia);
        std::fprintf(f, "# end of LARVAE COHORT %d\n\n\n\n", i++);
      }
      std::fprintf(f, "NUMBER_OF_INITIAL_PUPAL_COHORTS = %d\n\n\n\n", r.Number_of_Initial_Pupal_Cohorts);
      i = 0;
      for (const Pupae_Cohort& p : r.Initial_Pupal_Cohorts) {
        std::fprintf(f, "# PUPAE COHORT %d\n\n\n\n", i);
        std::fprintf(f, "NUMBER_OF_PUPAE = %lf\n\n", p.Number);
        std::fprintf(f, "PHYS_DEV = %lf\n\n", p.Physiological_Development);
        std::fprintf(f, "AGE = %d\n\n", p.Age);
        std::fprintf(f, "AVERAGE_PUPAL_WEIGHT = %lf\n\n", p.Average_Weight);
        std::fprintf(f, "AVERAGE_LIPID_RESERVE = %lf\n\n", p.Average_Lipid_Reserve);
        std::fprintf(f, "MATURE = %d\n\n", p.Mature ? 1 : 0);
        std::fprintf(f, "GENOTYPE = %d\n\n", p.Genotype);
        std::fprintf(f, "WOLBACHIA = %d\n\n", p.Wolbachia);
        std::fprintf(f, "RELEASE_DATE = %d\n\n\n\n\n", p.Release_Date);
        std::fprintf(f, "# end of PUPAE COHORT %d\n\n\n\n", i++);
      }
      std::fprintf(f, "# end of CONTAINER %d\n\n\n\n", c++);
    }
    std::fprintf(f, "NUMBER_OF_FEMALE_ADULT_COHORTS = %d\n\n\n\n", b.Number_of_Female_Adult_Cohorts);
    int i = 0;
    for (const Female_Adult_Cohort& a : b.Female_Adult_Cohorts) {
      std::fprintf(f, "# FEMALE ADULT COHORT %d\n\n\n\n", i);
      std::fprintf(f, "NUMBER_OF_FEMALE_ADULTS = %lf\n\n", a.Number);
      std::fprintf(f, "PHYS_DEV = %lf\n\n", a.Physiological_Development);
      std::fprintf(f, "AGE = %d\n\n", a.Age);
      std::fprintf(f, "AVERAGE_ADULT_WEIGHT = %lf\n\n", a.Average_Weight);
      std::fprintf(f, "MATURE = %d\n\n", a.Mature ? 1 : 0);
      std::fprintf(f, "NULLIPAROUS = %d\n\n", a.Nulliparous ? 1 : 0);
      std::fprintf(f, "GENOTYPE = %d\n\n", a.Genotype);
      std::fprintf(f, "WOLBACHIA = %d\n\n", a.Wolbachia);
      std::fprintf(f, "RELEASE_DATE = %d\n\n\n\n\n", a.Release_Date);
      std::fprintf(f, "# end of FEMALE ADULT COHORT %d\n\n\n\n", i++);
    }
    std::fprintf(f, "NUMBER_OF_MALE_ADULT_COHORTS = %d\n\n\n\n", b.Number_of_Male_Adult_Cohorts);
    i = 0;
    for (const Male_Adult_Cohort& m : b.Male_Adult_Cohorts) {
      std::fprintf(f, "# MALE ADULT COHORT %d\n\n\n\n", i);
      std::fprintf(f, "NUMBER_OF_MALE_ADULTS = %lf\n\n", m.Number);
      std::fprintf(f, "PHYS_DEV = %lf\n\n", m.Physiological_Development);
      std::fprintf(f, "AGE = %d\n\n", m.Age);
      std::fprintf(f, "AVERAGE_ADULT_WEIGHT = %lf\n\n", m.Average_Weight);
      std::fprintf(f, "MATURE = %d\n\n", m.Mature ? 1 : 0);
      std::fprintf(f, "GENOTYPE = %d\n\n", m.Genotype);
      std::fprintf(f, "WOLBACHIA = %d\n\n", m.Wolbachia);
      std::fprintf(f, "RELEASE_DATE = %d\n\n\n\n\n", m.Release_Date);
      std::fprintf(f, "# end of MALE ADULT COHORT %d\n\n\n\n", i++);
    }
    std::fprintf(f, "# end of HOUSE %d\n\n\n\n", h++);
  }
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
}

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
