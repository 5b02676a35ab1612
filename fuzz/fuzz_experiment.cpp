// Experiment files from arbitrary bytes, read and planned in memory beside a
// small folder of towns, configurations and a weather file (nothing is
// written), and checks that:
// - a mistake is an ExperimentError naming the file and a line and column
//   of the input, and nothing else is thrown;
// - a plan has points x replicates runs, its points are the grid (every
//   combination once) or the sample or design, scenarios and towns crossed;
// - every point's value of a varied or sampled key lies in what the file
//   declares for it (one of its list, or inside its range), read from the
//   text here, not from the reader's result;
// - a run's configuration carries its point's values, [set] and its
//   scenario; run numbers and (point, replicate) map one to one;
// - read as a calibration file (the experiment reader with [calibrate]),
//   the same text gives a calibration or an error with its place.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <toml++/toml.h>

#include "experiment/calibration_file.h"
#include "experiment/plan.h"
#include "experiment/toml_document.h"
#include "house/house_setup_file.h"
#include "house/town_generator.h"
#include "io/number_text.h"

namespace {

using namespace pellumar;
namespace fs = std::filesystem;

std::string fixture;  // the folder the experiment is read in

[[noreturn]] void failure(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

void put(const std::string& name, const std::string& text) {
  fs::create_directories(fs::path(fixture + "/" + name).parent_path());
  std::ofstream(fixture + "/" + name, std::ios::binary) << text;
}

// A shared-memory folder when there is one: every plan reads its towns.
void makeFixture() {
  std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
  std::string tmpl = base + "/fuzz_experiment.XXXXXX";
  if (!::mkdtemp(tmpl.data())) failure("cannot make the fixture folder");
  fixture = tmpl;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(fixture, ec);
  });
  UniformGenerator rng;
  rng.seed(7);
  HouseSetup small = generateTown({1, 2, 1, 1}, rng);
  HouseSetup other = generateTown({2, 1, 0, 0}, rng);
  put("town.setup", formatHouseSetup(small.grid, small.houses));
  put("town2.setup", formatHouseSetup(other.grid, other.houses));
  put("broken.setup", "NUMBER_OF_HOUSES = 2\n");
  put("base.conf", "NUMBER_OF_DAYS = 100\nDETAILED_LOG = 0\nWEATHER_YEAR_ONE = weather/y1.txt\n");
  put("shared.conf", "DESTINATION = 1\n");
  put("odd.conf", "DEVELOPMENT_MODE = 1\nADULTICIDE_SIZE = banana\nNUMBR_OF_DAYS = 3\n");
  put("weather/y1.txt", "20 21 22\n");
  put("observed.csv", "# field counts\nday,eggs\n7,120\n14,340.5\n");
}

KeyValue storeValue(const ParameterStore& s, const CatalogueKey& key) {
  return std::visit([&](auto member) { return KeyValue(s.*member); }, key.member);
}

// The value the file gives, of the key's type; nullopt when it is none.
std::optional<KeyValue> declared(const CatalogueKey& key, const toml::node& n) {
  switch (key.type) {
    case ValueType::Int:
      if (auto i = n.as_integer()) return static_cast<ParamInt>(i->get());
      return std::nullopt;
    case ValueType::Real:
      if (auto i = n.as_integer()) return static_cast<double>(i->get());
      if (auto f = n.as_floating_point()) return f->get();
      return std::nullopt;
    case ValueType::Text:
      if (auto s = n.as_string()) return s->get();
      return std::nullopt;
  }
  return std::nullopt;
}

double numberOf(const toml::node* n) {
  if (!n) failure("a range the reader took has no end");
  if (auto i = n->as_integer()) return static_cast<double>(i->get());
  if (auto f = n->as_floating_point()) return f->get();
  failure("a range end the reader took is not a number");
}

// Whether v lies in [low, high] as the key's values are written: whole
// numbers rounded, reals to 15 significant digits.
bool inside(const CatalogueKey& key, const KeyValue& v, double low, double high) {
  if (key.type == ValueType::Int) {
    const double x = std::get<ParamInt>(v);
    return x >= std::round(low) && x <= std::round(high);
  }
  const double x = std::get<ParamReal>(v);
  return x >= roundTo15Digits(low) && x <= roundTo15Digits(high);
}

// What the file declares for a varied or sampled key, checked against one
// value of a point.
void checkDeclared(const CatalogueKey& key, const toml::node& spec, const KeyValue& v, bool sampled) {
  const std::string name(key.name);
  if (sampled) {
    // [low, high] or { low = .., high = .., scale = .. }
    const toml::array* pair = spec.as_array();
    const toml::table* range = spec.as_table();
    if (!(pair && pair->size() == 2) && !range) failure(name + ": sampled without its range");
    const double low = numberOf(pair ? pair->get(0) : range->get("low"));
    const double high = numberOf(pair ? pair->get(1) : range->get("high"));
    if (!inside(key, v, low, high)) failure(name + " = " + keyValueText(v) + " lies outside its sampled range");
    return;
  }
  if (const toml::array* list = spec.as_array()) {
    for (const auto& item : *list)
      if (declared(key, item) == v) return;
    failure(name + " = " + keyValueText(v) + " is not in its list");
  }
  const toml::table* range = spec.as_table();
  if (!range) failure(name + " varies without a list or a range");
  if (!inside(key, v, numberOf(range->get("from")), numberOf(range->get("to"))))
    failure(name + " = " + keyValueText(v) + " lies outside its range");
}

void checkPlan(const Plan& plan, const toml::table& doc) {
  const Experiment& e = plan.experiment;
  if (e.replicates < 1 || e.replicates > 1000000) failure("replicates out of bounds");
  if (plan.runCount() != static_cast<long long>(plan.points.size()) * e.replicates) failure("runs are not points x replicates");
  if (e.setups.empty()) failure("a plan without a town");

  long long grid = 1;
  if (e.sample) {
    grid = static_cast<long long>(e.sample->points());
  } else {
    for (const VariedKey& v : e.vary) grid *= static_cast<long long>(v.values.size());
  }
  const long long expected = grid * static_cast<long long>(std::max<std::size_t>(1, e.scenarios.size())) *
                             static_cast<long long>(e.setups.size());
  if (static_cast<long long>(plan.points.size()) != expected || expected < 1)
    failure("points are not grid x scenarios x towns");
  for (std::size_t c = 1; c < plan.columns.size(); ++c)
    if (plan.columns[c - 1] >= plan.columns[c]) failure("columns are not in catalogue order");

  const toml::table* vary = doc["vary"].as_table();
  const toml::table* ranges = doc["sample"]["ranges"].as_table();
  std::set<std::vector<std::string>> seen;
  for (const PlanPoint& p : plan.points) {
    if (p.values.size() != plan.columns.size()) failure("a point without a value for every column");
    if (e.scenarios.empty() ? p.scenario != -1 : (p.scenario < 0 || p.scenario >= static_cast<int>(e.scenarios.size())))
      failure("a point of no scenario");
    if (p.setup < 0 || p.setup >= static_cast<int>(e.setups.size())) failure("a point of no town");
    std::vector<std::string> key{std::to_string(p.scenario), std::to_string(p.setup)};
    for (std::size_t c = 0; c < plan.columns.size(); ++c) {
      const CatalogueKey& k = *plan.columns[c];
      const toml::table* from = e.sample ? ranges : vary;
      const toml::node* spec = from ? from->get(k.name) : nullptr;
      if (!spec) failure(std::string(k.name) + " is a column the file does not vary");
      if (p.values[c].index() != static_cast<std::size_t>(k.type)) failure("a value of the wrong type");
      checkDeclared(k, *spec, p.values[c], e.sample.has_value());
      key.push_back(keyValueText(p.values[c]));
    }
    // A grid repeats no point; a sample may (whole numbers round together).
    if (!e.sample && !seen.insert(std::move(key)).second) failure("a point of the grid comes twice");
  }

  // A few runs' configurations: the first, the last and some between.
  const std::size_t n = plan.points.size();
  std::set<std::size_t> picked{0, n - 1};
  for (std::size_t k = 1; k < 8; ++k) picked.insert(k * n / 8);
  for (std::size_t i : picked) {
    const PlanPoint& p = plan.points[i];
    const ParameterStore s = plan.storeFor(p);
    for (std::size_t c = 0; c < plan.columns.size(); ++c)
      if (storeValue(s, *plan.columns[c]) != p.values[c]) failure("a run's configuration lacks its point's value");
    for (const Setting& set : e.set)
      if (storeValue(s, *set.key) != set.value) failure("a run's configuration lacks a value of [set]");
    if (p.scenario >= 0)
      for (const Setting& set : e.scenarios[static_cast<std::size_t>(p.scenario)].settings)
        if (storeValue(s, *set.key) != set.value) failure("a run's configuration lacks a value of its scenario");
    if (plan.dontPopupSet && s.DONT_POPUP != 1) failure("DONT_POPUP is not 1");
  }

  const long long runs = plan.runCount();
  for (long long r : {1LL, runs / 2 + 1, runs}) {
    if (r < 1 || r > runs) continue;
    Plan::RunRef ref = plan.run(r);
    if (ref.point < 0 || ref.point >= static_cast<long long>(n) || ref.replicate < 0 || ref.replicate >= e.replicates)
      failure("a run number maps outside the points and replicates");
    if (plan.runNumber(ref.point, ref.replicate) != r) failure("run numbers do not map back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  makeFixture();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string path = fixture + "/exp.toml";
  const long lines = 1 + static_cast<long>(std::count(text.begin(), text.end(), '\n'));
  const auto placed = [&](const ExperimentError& e) {
    if (e.file != path) failure("an error names another file: " + std::string(e.what()));
    if (e.line < 1 || e.line > lines || e.column < 1) failure("an error without its place in the input: " + std::string(e.what()));
    if (e.message.empty()) failure("an error that says nothing");
  };
  try {
    Plan plan = makePlan(parseExperiment(text, path));
    checkPlan(plan, parseTomlDocument(text, path));
  } catch (const ExperimentError& e) {
    placed(e);
  }
  try {
    Calibration c = parseCalibration(text, path);
    if (c.priors.empty() || c.population <= static_cast<long long>(c.priors.size()) || c.observed.times.empty())
      failure("a calibration without priors, particles or observations");
    for (const CalibrationPrior& p : c.priors)
      if (!(p.low < p.high) || (p.logScale && p.low <= 0)) failure(std::string(p.key->name) + ": a prior without room");
  } catch (const ExperimentError& e) {
    placed(e);
  }
  return 0;
}
