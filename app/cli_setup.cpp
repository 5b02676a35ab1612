// pellumar-cli setup check | resave | generate | ovitraps | release | unrelease
#include <ctime>
#include <iostream>
#include <map>
#include <optional>

#include "app/cli_commands.h"
#include "config/config_loader.h"
#include "io/atomic_file.h"
#include "io/number_text.h"
#include "house/house_edit.h"
#include "house/house_setup_file.h"
#include "house/release.h"
#include "house/town_generator.h"

namespace pellumar::cli {
namespace {

// Container type that check reports on the ovitraps line; the ovitraps subcommand's help names the
// same type.
constexpr int kOvitrapType = 101;

// Counts cohorts, which are entries in the cohort lists, not individuals. containersByType is an
// ordered map, so check lists the container types in ascending order.
struct Tally {
  std::map<int, long long> containersByType;
  long long containers = 0, eggs = 0, larvae = 0, pupae = 0, females = 0, males = 0;
  long long housesWithoutContainers = 0;
};

// Adds one house to the tally. Adult cohorts are counted per house and immature cohorts per
// container, so a house with two containers holding 3 and 1 egg cohorts adds 2 containers and 4
// egg cohorts. A house with no containers adds only to housesWithoutContainers and its adult
// counts.
void count(Tally& t, const Building& b) {
  if (b.Containers.empty()) ++t.housesWithoutContainers;
  t.containers += static_cast<long long>(b.Containers.size());
  t.females += static_cast<long long>(b.Female_Adult_Cohorts.size());
  t.males += static_cast<long long>(b.Male_Adult_Cohorts.size());
  for (const Receptacle& r : b.Containers) {
    ++t.containersByType[r.Container_Type];
    t.eggs += static_cast<long long>(r.Initial_Egg_Cohorts.size());
    t.larvae += static_cast<long long>(r.Initial_Larval_Cohorts.size());
    t.pupae += static_cast<long long>(r.Initial_Pupal_Cohorts.size());
  }
}

// Merges one tally into another. Types present only in `from` are created in `to` by the []
// access.
void add(Tally& to, const Tally& from) {
  for (const auto& [type, n] : from.containersByType) to.containersByType[type] += n;
  to.containers += from.containers;
  to.eggs += from.eggs;
  to.larvae += from.larvae;
  to.pupae += from.pupae;
  to.females += from.females;
  to.males += from.males;
  to.housesWithoutContainers += from.housesWithoutContainers;
}

// The second reader's houses are counted on its own thread, and added once
// they are taken.
struct LaterTally : LaterHouses {
  // Holds a reference to the shared total, which must outlive this object.
  explicit LaterTally(Tally& t) : total(t) {}
  // Writes only to `own`, so the reading thread leaves `total` alone until handOver.
  void read(const Building& b) override { count(own, b); }
  // The argument is not used; the house counts are added into the shared total in one step.
  void handOver(std::size_t) override { add(total, own); }
  Tally& total;
  Tally own;
};

// The reader calls the building callback for each house in turn and gets later houses through
// LaterTally objects made by the factory. All of them add into the same Tally. The grid callback
// does nothing because the grid is taken from the returned setup. Only HouseSetupError is turned
// into kUnusable; other exceptions are not caught here.
int check(const std::string& path) {
  // Counted house by house as read: the town is never held whole.
  HouseSetup setup;
  // Shared by the in-turn lambda and every LaterTally the factory makes.
  Tally t;
  try {
    setup = readHouseSetupFileInTurn(
        path, [](const GridSize&) {}, [&](const Building& b) { count(t, b); },
        [&] { return std::make_unique<LaterTally>(t); });
  } catch (const HouseSetupError& e) {
    error(e.what());
    return kUnusable;
  }
  const GridSize& g = setup.grid;
  std::cout << path << ": grid " << g.rows << " rows x " << g.columns << " columns, " << g.houses
            << " houses\n";
  std::cout << "  containers            " << t.containers;
  if (!t.containersByType.empty()) {
    std::cout << " (";
    // Empty before the first type and ", " after it. With types {1: 3, 101: 2} the output is "
    // (type 1: 3, type 101: 2)".
    const char* sep = "";
    for (const auto& [type, n] : t.containersByType) {
      std::cout << sep << "type " << type << ": " << n;
      sep = ", ";
    }
    std::cout << ")";
  }
  std::cout << '\n';
  // find rather than [] so that the lookup adds no entry. A town without type 101 prints 0.
  auto ovitraps = t.containersByType.find(kOvitrapType);
  std::cout << "  ovitraps              "
            << (ovitraps == t.containersByType.end() ? 0 : ovitraps->second) << '\n'
            << "  egg cohorts           " << t.eggs << '\n'
            << "  larval cohorts        " << t.larvae << '\n'
            << "  pupal cohorts         " << t.pupae << '\n'
            << "  female adult cohorts  " << t.females << '\n'
            << "  male adult cohorts    " << t.males << '\n'
            << "  houses without containers " << t.housesWithoutContainers << '\n';

  long long warnings = 0;
  // The product is taken in long long so that rows times columns cannot overflow int. For example,
  // 3 x 4 = 12 cells against a header of 10 houses gives one warning.
  long long cells = static_cast<long long>(g.rows) * g.columns;
  if (cells != g.houses) {
    ++warnings;
    std::cout << "  warning  the header says " << g.houses << " houses but the grid is " << g.rows
              << " x " << g.columns << " = " << cells
              << "; the editor will resize the town to the grid\n";
  }
  for (const std::string& w : setup.warnings) std::cout << "  warning  " << printable(w) << '\n';
  // The setup keeps only some warning texts but counts all of them. With warningCount 25 and 20
  // texts kept, this prints "... and 5 more".
  if (setup.warningCount > setup.warnings.size())
    std::cout << "  warning  ... and " << setup.warningCount - setup.warnings.size()
              << " more keys that differ from the layout\n";
  // The total is the grid mismatch plus every counted key warning. Any nonzero total gives
  // kWarnings.
  warnings += static_cast<long long>(setup.warningCount);
  std::cout << (warnings ? std::to_string(warnings) + " warning(s)" : std::string("clean")) << '\n';
  return warnings ? kWarnings : kOk;
}

// Any std::exception from reading or writing becomes one error line and kUnusable.
int resaveTown(const std::string& in, const std::string& out) {
  try {
    resaveHouseSetupFile(in, out);
  } catch (const std::exception& e) {
    error(e.what());
    return kUnusable;
  }
  return kOk;
}

int generate(const TownShape& shape, long long seedValue, const std::string& out) {
  // Seeds outside the generator's range fill its table with zeros: every
  // container would be the same.
  if (std::string p = seedProblem(seedValue); !p.empty()) {
    error("setup generate: " + p);
    return kUnusable;
  }
  try {
    UniformGenerator rng;
    // The cast keeps the value only while it fits in int. The stated range of 1 to 2147483646 does
    // fit.
    rng.seed(static_cast<int>(seedValue));
    HouseSetup town = generateTown(shape, rng);
    // The generator's grid and houses are written as they are.
    saveHouseSetupFile(out, town.grid, town.houses);
  } catch (const std::exception& e) {
    error(e.what());
    return kUnusable;
  }
  return kOk;
}

// Defaults apply when an option is absent; the options bound with capture_default_str show them in
// help. region holds four values in the order row low, row high, column low, column high.
struct OvitrapRequest {
  double probability = 0.5;
  std::vector<int> region;  // ROW_LO ROW_HI COL_LO COL_HI
  int perHouse = 5;
  int releaseDate = 365;
  double height = 15;
  double surface = 201.06;
  std::optional<long long> seed;  // none: the current time
};

// The request is checked before IN is read, so a bad request writes nothing. The release date,
// height and surface are checked first, then the seed only when one was given; only the first
// problem found is reported. The whole town is read into memory, changed and written to OUT.
int ovitraps(const std::string& in, const std::string& out, OvitrapPattern::Kind kind,
             const OvitrapRequest& request) {
  std::string problem = ovitrapProblem(request.releaseDate, request.height, request.surface);
  if (problem.empty() && request.seed) problem = seedProblem(*request.seed);
  if (!problem.empty()) {
    error("setup ovitraps: " + problem);
    return kUnusable;
  }
  try {
    HouseSetup setup = readHouseSetupFile(in);
    OvitrapPattern pattern;
    pattern.kind = kind;
    pattern.probability = request.probability;
    // region is read only for Region, which the callback chooses only when --region was given;
    // expected(4) makes that option take exactly four values.
    if (kind == OvitrapPattern::Kind::Region) {
      pattern.rowLo = request.region[0];
      pattern.rowHi = request.region[1];
      pattern.colLo = request.region[2];
      pattern.colHi = request.region[3];
    }
    UniformGenerator rng;
    // time % kSeedMax lies in 0 to kSeedMax-1, so adding 1 keeps a time-based seed away from zero.
    int seedValue = request.seed ? static_cast<int>(*request.seed) : static_cast<int>(std::time(nullptr) % kSeedMax) + 1;
    rng.seed(seedValue);
    OvitrapPlacement placed =
        placeOvitraps(setup.houses, setup.grid, pattern, request.perHouse,
                      ovitrapContainer(request.releaseDate, request.height, request.surface), rng);
    saveHouseSetupFile(out, setup.grid, setup.houses);
    std::cout << "placed " << placed.ovitrapsAdded << " ovitraps in " << placed.housesSelected
              << " of " << setup.houses.size() << " houses";
    // The seed is printed only for Random.
    if (kind == OvitrapPattern::Kind::Random) std::cout << " (seed " << seedValue << ")";
    std::cout << '\n';
  } catch (const std::exception& e) {
    error(e.what());
    return kUnusable;
  }
  return kOk;
}

// "1 female adult" / "40 female adults": the stage names are plural.
std::string individualsText(double n, const ReleaseStageRow& row) {
  return formatReal(n) + " " + std::string(row.plural);
}

// Filled by the option parser through a static instance. weight is used only when --weight was
// given, and seed only under --random.
struct ReleaseRequest {
  std::string stage;
  double number = 0;
  int genotype = 0, wolbachia = 0, age = 0;
  double weight = 0;
  double lipidReserve = 0;
  double probability = 0.5;
  long long seed = 0;
  std::vector<int> region;
  std::vector<long long> houses;
  int date = 0, every = 0, times = 1;
  std::string configuration;  // its NUMBER_OF_DAYS bounds the series
};

// The three flags say which options the user actually gave, because a given zero looks the same as
// the default. Checks run in a fixed order: stage, the random pattern, house numbers, series
// shape, the release itself, then the configuration's length. Each failure returns kUnusable
// before IN is read.
int releaseCommand(const std::string& in, const std::string& out, HousePattern::Kind kind,
                   const ReleaseRequest& q, bool seedGiven, bool everyGiven, bool weightGiven) {
  const ReleaseStageRow* row = stageByKey(q.stage);
  if (!row) {
    error("setup release: --stage must be female, male, larvae or pupae (it is \"" + q.stage + "\")");
    return kUnusable;
  }
  Release r;
  r.stage = row->stage;
  r.numberPerHouse = q.number;
  r.genotype = q.genotype;
  r.wolbachia = q.wolbachia;
  r.age = q.age;
  // With no --weight, the stage's default weight applies, as the help text states.
  r.weight = weightGiven ? q.weight : row->defaultWeight;
  r.lipidReserve = q.lipidReserve;
  r.where.kind = kind;
  r.where.probability = q.probability;
  // Under --random a seed is required so the draw can be repeated. The probability is checked here
  // in code, and the seed is checked only when the probability passes.
  if (kind == HousePattern::Kind::Random) {
    if (!seedGiven) {
      error("setup release: --random needs --seed S (1 to 2147483646), so that the same houses can be drawn again");
      return kUnusable;
    }
    std::string p = probabilityProblem(q.probability);
    if (p.empty()) p = seedProblem(q.seed);
    if (!p.empty()) {
      error("setup release: " + p);
      return kUnusable;
    }
    r.seed = static_cast<int>(q.seed);
  }
  if (kind == HousePattern::Kind::Region) {
    r.where.rowLo = q.region[0];
    r.where.rowHi = q.region[1];
    r.where.colLo = q.region[2];
    r.where.colHi = q.region[3];
  }
  // Negative numbers are rejected. Numbers past the last house are passed on, and release reports
  // them as listedOutside.
  for (long long h : q.houses) {
    if (h < 0) {
      error("setup release: house numbers start at 0 (--houses has " + std::to_string(h) + ")");
      return kUnusable;
    }
    r.where.houses.push_back(static_cast<std::size_t>(h));
  }
  // A single release needs no --every and keeps q.every at 0. More than one release needs the gap
  // between them.
  if (q.times > 1 && !everyGiven) {
    error("setup release: --times " + std::to_string(q.times) + " needs --every DAYS, the days between releases");
    return kUnusable;
  }
  r.when = ReleaseSeries{q.date, q.every, q.times};
  if (std::string p = releaseProblem(r); !p.empty()) {
    error("setup release: " + p);
    return kUnusable;
  }
  // The configuration is loaded only to read NUMBER_OF_DAYS. A load failure is reported with the
  // --config prefix.
  if (!q.configuration.empty()) {
    ParameterStore store;
    try {
      loadConfigFile(store, q.configuration);
    } catch (const std::exception& e) {
      error("setup release: --config: " + std::string(e.what()));
      return kUnusable;
    }
    if (std::string p = releaseLengthProblem(r.when, store.NUMBER_OF_DAYS); !p.empty()) {
      error("setup release: " + p + " in " + q.configuration);
      return kUnusable;
    }
  }
  try {
    HouseSetup setup = readHouseSetupFile(in);
    ReleaseReport done = release(setup.houses, setup.grid, r);
    saveHouseSetupFile(out, setup.grid, setup.houses);
    // Houses actually reached are the selected ones minus those without a container. With 10
    // selected and 3 without a container, the line says "into 7 of N houses".
    std::cout << "released " << individualsText(done.individuals, *row) << " in " << done.cohortsAdded
              << " cohorts into " << done.housesSelected - done.housesWithoutContainer << " of "
              << setup.houses.size() << " houses, " << seriesText(r.when);
    if (kind == HousePattern::Kind::Random) std::cout << " (seed " << r.seed << ")";
    std::cout << '\n';
    if (done.housesWithoutContainer)
      std::cout << "skipped " << done.housesWithoutContainer
                << " selected houses without a container: " << row->plural << " live in containers\n";
    if (done.listedOutside)
      std::cout << "left out " << done.listedOutside << " house numbers past the last house "
                << (setup.houses.empty() ? 0 : setup.houses.size() - 1) << '\n';
    // A region past the grid is only noted, not refused; the houses it covers still get the
    // release.
    if (kind == HousePattern::Kind::Region &&
        (r.where.rowLo < 0 || r.where.colLo < 0 || r.where.rowHi >= setup.grid.rows ||
         r.where.colHi >= setup.grid.columns))
      std::cout << "note: the region reaches past the grid of " << setup.grid.rows << " rows x "
                << setup.grid.columns << " columns (rows and columns count from 0)\n";
  } catch (const std::exception& e) {
    error(e.what());
    return kUnusable;
  }
  return kOk;
}

// OUT is written even when nothing matched. That case returns kWarnings, which the help text gives
// as exit 1.
int unreleaseCommand(const std::string& in, const std::string& out, const std::string& stage, int date) {
  const ReleaseStageRow* row = stageByKey(stage);
  if (!row) {
    error("setup unrelease: --stage must be female, male, larvae or pupae (it is \"" + stage + "\")");
    return kUnusable;
  }
  try {
    HouseSetup setup = readHouseSetupFile(in);
    RemovedRelease removed = removeRelease(setup.houses, row->stage, date);
    saveHouseSetupFile(out, setup.grid, setup.houses);
    if (removed.cohorts == 0) {
      std::cout << "no " << row->plural << " released on day " << date << "; nothing removed\n";
      return kWarnings;
    }
    std::cout << "removed " << individualsText(removed.individuals, *row) << " in " << removed.cohorts
              << " cohorts from " << removed.houses << " houses, released on day " << date << '\n';
  } catch (const std::exception& e) {
    error(e.what());
    return kUnusable;
  }
  return kOk;
}

// The bound variables are static because CLI11 writes them during parsing, after this function has
// returned. The callbacks capture the option pointers by value and read the options' counts when
// they run.
void registerReleaseCommands(CLI::App& setup, int* exitCode) {
  auto* cmd = setup.add_subcommand(
      "release", "Read IN, release cohorts of one stage into the houses one pattern selects, on one "
                 "date or a series, and write OUT. Adults go to the house; larvae and pupae go to its "
                 "containers, the number per house split over them (houses without a container are "
                 "skipped). House i stands at row i / columns and column i % columns of the header's grid.");
  static std::string in, out;
  static ReleaseRequest q;
  cmd->add_option("IN", in, "House setup file to read")->required();
  cmd->add_option("OUT", out, "House setup file to write")->required();
  cmd->add_option("--stage", q.stage, "female, male, larvae or pupae")->required();
  cmd->add_option("--number", q.number, "Individuals released into each house on each date")->required();
  cmd->add_option("--genotype", q.genotype,
                  "Genotype code; larvae and pupae take their sex flag from it (odd: 1, even: 0)")
      ->required();
  cmd->add_option("--wolbachia", q.wolbachia, "Wolbachia code")->capture_default_str();
  cmd->add_option("--age", q.age, "Age in days")->capture_default_str();
  // The pointer is kept so the callback can tell a given --weight from the zero default.
  auto* weight = cmd->add_option("--weight", q.weight,
                  "Average weight (default: 1 for adults, 0.1 for larvae, 0.5 for pupae)");
  cmd->add_option("--lipid-reserve", q.lipidReserve, "Average lipid reserve of pupae")->capture_default_str();
  static bool everywhereFlag = false;
  auto* everywhere = cmd->add_flag("--everywhere", everywhereFlag, "Every house");
  // --random writes its P into q.probability, which keeps its 0.5 default when another pattern is
  // used.
  auto* random = cmd->add_option("--random", q.probability,
                                 "Each house with probability P (one draw per house, in house order)");
  auto* seed = cmd->add_option("--seed", q.seed, "Seed of the draws under --random, 1 to 2147483646");
  auto* region = cmd->add_option("--region", q.region,
                                 "The houses in rows R0..R1 and columns C0..C1, bounds included, from 0")
                     ->expected(4);
  auto* houses = cmd->add_option("--houses", q.houses, "These house numbers")->expected(1, -1);
  // CLI11 refuses any two patterns together at parse time, so at most one of the counts below is
  // nonzero.
  everywhere->excludes(random)->excludes(region)->excludes(houses);
  random->excludes(region)->excludes(houses);
  region->excludes(houses);
  cmd->add_option("--date", q.date, "Release date (day), the first of a series")->required();
  auto* every = cmd->add_option("--every", q.every, "Days between the releases of a series");
  cmd->add_option("--times", q.times, "Number of releases in the series (at most 1000)")->capture_default_str();
  cmd->add_option("--config", q.configuration,
                  "Configuration of the run: no release may fall after its NUMBER_OF_DAYS");
  // Picks the pattern from whichever option was counted. With none given, it reports an error and
  // sets the exit code without running the command.
  cmd->callback([=] {
    HousePattern::Kind kind;
    if (everywhere->count()) kind = HousePattern::Kind::Everywhere;
    else if (random->count()) kind = HousePattern::Kind::Random;
    else if (region->count()) kind = HousePattern::Kind::Region;
    else if (houses->count()) kind = HousePattern::Kind::Listed;
    else {
      error("setup release: give one pattern: --everywhere, --random P --seed S, --region R0 R1 C0 C1 "
            "or --houses H...");
      *exitCode = kUnusable;
      return;
    }
    *exitCode = releaseCommand(in, out, kind, q, seed->count() > 0, every->count() > 0,
                               weight->count() > 0);
  });

  auto* un = setup.add_subcommand(
      "unrelease", "Read IN, remove every cohort of the stage released on day D, and write OUT. "
                   "Exit 1 when there was none.");
  // These statics are separate from release's, so the two subcommands do not share parsed values.
  static std::string unIn, unOut, unStage;
  static int unDate = 0;
  un->add_option("IN", unIn, "House setup file to read")->required();
  un->add_option("OUT", unOut, "House setup file to write")->required();
  un->add_option("--stage", unStage, "female, male, larvae or pupae")->required();
  un->add_option("--date", unDate, "Release date (day)")->required();
  un->callback([=] { *exitCode = unreleaseCommand(unIn, unOut, unStage, unDate); });
}

}  // namespace

// require_subcommand(1) makes `setup` take exactly one of its subcommands.
void registerSetupCommands(CLI::App& app, int* exitCode) {
  auto* setup = app.add_subcommand("setup", "House setup files (.setup)");
  setup->require_subcommand(1);

  auto* checkCmd = setup->add_subcommand(
      "check", "Read FILE as the editor does and summarise the town: grid, houses, containers "
               "by type, ovitraps, cohorts of each kind, houses without containers. Exit 0 when "
               "clean, 1 with warnings, 2 when the file cannot be read.");
  // Static so that the parsed path outlives this function for the callback.
  static std::string checkFile;
  checkCmd->add_option("FILE", checkFile, "House setup file")->required();
  checkCmd->callback([=] { *exitCode = check(checkFile); });

  auto* resaveCmd = setup->add_subcommand(
      "resave", "Read IN and write it back to OUT in the editor's layout.");
  static std::string in, out;
  resaveCmd->add_option("IN", in, "House setup file to read")->required();
  resaveCmd->add_option("OUT", out, "House setup file to write")->required();
  resaveCmd->callback([=] { *exitCode = resaveTown(in, out); });

  auto* generateCmd = setup->add_subcommand(
      "generate", "Write a synthetic town of ROWS x COLS houses to OUT, each house with the "
                  "given containers and each container with the given egg cohorts; the values "
                  "are drawn from the generator seeded with --seed.");
  static TownShape shape;
  // Used when --seed is absent, and shown in help through capture_default_str.
  static long long seedValue = 1;
  static std::string generateOut;
  // wholeNumberFromZero is checked at parse time, so generate receives whole, non-negative counts.
  generateCmd->add_option("--rows", shape.rows, "Rows of the grid")
      ->required()->check(wholeNumberFromZero());
  generateCmd->add_option("--cols", shape.columns, "Columns of the grid")
      ->required()->check(wholeNumberFromZero());
  generateCmd->add_option("--containers", shape.containersPerHouse, "Containers in each house")
      ->check(wholeNumberFromZero())->capture_default_str();
  generateCmd->add_option("--egg-cohorts", shape.eggCohortsPerContainer,
                          "Egg cohorts in each container")
      ->check(wholeNumberFromZero())->capture_default_str();
  generateCmd->add_option("--seed", seedValue, "Seed of the generator, 1 to 2147483646")->capture_default_str();
  generateCmd->add_option("OUT", generateOut, "House setup file to write")->required();
  generateCmd->callback([=] { *exitCode = generate(shape, seedValue, generateOut); });

  auto* ovitrapCmd = setup->add_subcommand(
      "ovitraps", "Read IN, add ovitraps (type 101 containers) to the houses one pattern selects, "
                  "and write OUT. House i stands at row i / columns and column i % columns of the "
                  "header's grid.");
  static std::string ovIn, ovOut;
  static OvitrapRequest request;
  static bool everywhere = false;
  ovitrapCmd->add_option("IN", ovIn, "House setup file to read")->required();
  ovitrapCmd->add_option("OUT", ovOut, "House setup file to write")->required();
  auto* everywhereOpt = ovitrapCmd->add_flag("--everywhere", everywhere, "Every house");
  // probability() checks P at parse time, whereas release checks its P in code.
  auto* randomOpt = ovitrapCmd->add_option(
      "--random", request.probability,
      "Each house with probability P (one draw per house, in house order)")
      ->check(probability());
  auto* regionOpt = ovitrapCmd->add_option(
      "--region", request.region,
      "The houses in rows ROW_LO..ROW_HI and columns COL_LO..COL_HI, bounds included, from 0")
      ->expected(4);
  everywhereOpt->excludes(randomOpt)->excludes(regionOpt);
  randomOpt->excludes(regionOpt);
  ovitrapCmd->add_option("--per-house", request.perHouse, "Ovitraps added to each selected house")
      ->check(CLI::Range(0, 100000))->capture_default_str();
  ovitrapCmd->add_option("--release-date", request.releaseDate, "Day the ovitraps are set out")
      ->capture_default_str();
  ovitrapCmd->add_option("--height", request.height, "Height of an ovitrap")->capture_default_str();
  ovitrapCmd->add_option("--surface", request.surface, "Surface area of an ovitrap")
      ->capture_default_str();
  // Kept as a plain value because the option binds to it. It is copied into the optional
  // request.seed only when --seed was given, so an absent seed leaves the time-based choice.
  static long long ovitrapSeed = 0;
  auto* seedOpt = ovitrapCmd->add_option("--seed", ovitrapSeed, "Seed of the generator, 1 to 2147483646 (default: the current time)");
  // Same selection as release but without a listed-houses pattern. The first given option decides,
  // and the exclusions allow only one.
  ovitrapCmd->callback([=] {
    OvitrapPattern::Kind kind;
    if (everywhereOpt->count()) {
      kind = OvitrapPattern::Kind::Everywhere;
    } else if (randomOpt->count()) {
      kind = OvitrapPattern::Kind::Random;
    } else if (regionOpt->count()) {
      kind = OvitrapPattern::Kind::Region;
    } else {
      error("setup ovitraps: give one pattern: --everywhere, --random P or --region ROW_LO ROW_HI COL_LO COL_HI");
      *exitCode = kUnusable;
      return;
    }
    if (seedOpt->count()) request.seed = ovitrapSeed;
    *exitCode = ovitraps(ovIn, ovOut, kind, request);
  });

  // release and unrelease are added under the same `setup` command and set the same exit code.
  registerReleaseCommands(*setup, exitCode);
}

}  // namespace pellumar::cli
