/*
 * Runs an ABC-SMC calibration with the engine's runs as its model, and reads a calibration folder
 * back. runCalibration reads the calibration file, builds a plan with no points, warns about
 * doubtful priors and hands a Driver and a RunsModel to abc::runAbcSmc. For each proposed batch,
 * RunsModel::simulate locks the generation folder, creates or extends it, and runs the batch
 * locally or through SLURM. It then turns each particle's outputs into a mean distance over its
 * replicates. The Driver owns the folder's state file, refuses to resume with changed inputs, and
 * after each completed generation rewrites the posterior, the generation table and best.conf;
 * readCalibrationRecord parses these files back.
 */
#include "experiment/calibration_runs.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "config/config_writer.h"
#include "experiment/engine_record.h"
#include "experiment/experiment_status.h"
#include "experiment/folder_lock.h"
#include "experiment/json_text.h"
#include "experiment/measures_file.h"
#include "experiment/plan.h"
#include "experiment/run_folder.h"
#include "experiment/run_outputs.h"
#include "experiment/sha256.h"
#include "io/atomic_file.h"
#include "io/number_text.h"
#include "params/key_rules.h"

namespace pellumar {

namespace fs = std::filesystem;
using json = Json;

namespace calibration_folder {

// Zero-pads to the digit count of the generation total, at least 2: generation 3 of 10 gives
// "gen-03", and of 150 gives "gen-003".
std::string generationName(int generation, int generations) {
  std::string digits = std::to_string(generation);
  const std::size_t width = std::max<std::size_t>(2, std::to_string(generations).size());
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return "gen-" + digits;
}

}  // namespace calibration_folder

// The flag is set before the watched runner is cancelled; runHere checks the flag again after
// watching, so a runner watched just after a request is cancelled too.
void CalibrationStop::request() {
  requested_.store(true);
  if (Runner* r = runner_.load()) r->cancel();
}

// runHere sets the runner before stepping and clears it on every way out, so request never reaches
// a runner that is gone.
void CalibrationStop::watch(Runner* runner) { runner_.store(runner); }

namespace {

// Submissions of a batch's runs before those still not run count as
// failed, and scheduler questions in a row left unanswered before giving up.
constexpr int kSubmitAttempts = 3;
constexpr int kUnreachableTries = 30;

[[noreturn]] void ioFail(const std::string& what, int err) { throw std::runtime_error(what + ": " + std::strerror(err)); }

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Always a file of its own: never one found in its place, nor one a link points to.
void writeNew(const std::string& path, std::string_view content, mode_t mode) {
  // O_EXCL fails on anything already at the path, and O_NOFOLLOW refuses a link, so an existing
  // file is never overwritten.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) ioFail("cannot create " + path, errno);
  for (std::size_t done = 0; done < content.size();) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    // An interrupted write is retried, and a short write loops until every byte is written.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close, which could change it.
      int err = errno;
      ::close(fd);
      ioFail("cannot write " + path, err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) ioFail("cannot write " + path, errno);
}

void makeDir(const std::string& path) {
  // EEXIST is not an error, so a folder made earlier is accepted.
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) ioFail("cannot make folder " + path, errno);
}

// A read-only input shared by many runs: a hard link where the file system
// takes one, else a copy.
void linkOrCopy(const std::string& from, const std::string& to) {
  // A hard link shares the file and its mode; only the fallback copy needs its mode set to
  // read-only.
  if (::link(from.c_str(), to.c_str()) == 0) return;
  std::error_code ec;
  fs::copy_file(from, to, ec);
  if (ec) throw std::runtime_error("cannot copy " + from + " to " + to + ": " + ec.message());
  ::chmod(to.c_str(), 0444);
}

void copyReadOnly(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::copy_file(from, to, ec);
  if (ec) throw std::runtime_error("cannot copy " + from + " to " + to + ": " + ec.message());
  ::chmod(to.c_str(), 0444);
}

// Quotes only when the field holds a comma, quote or line break, doubling each quote: a"b becomes
// "a""b".
std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Pads with leading zeros to the width: 7 at width 4 gives "0007", and longer numbers stay as they
// are.
std::string padded(long long n, int width) {
  std::string digits = std::to_string(n);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return digits;
}

// An empty name is not all digits; removeLeftovers uses this to tell run and point names from
// other entries.
bool allDigits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

// A prior's value as the configuration carries it.
KeyValue keyValueOf(const CatalogueKey& key, double v) {
  // Whole-number keys take the nearest integer, with halves away from zero: 2.5 gives 3.
  if (key.type == ValueType::Int) return static_cast<ParamInt>(std::llround(v));
  return v;
}

// values[k] belongs to priors[k], so the vector needs at least one value per prior.
std::vector<KeyValue> keyValues(const Calibration& c, const std::vector<double>& values) {
  std::vector<KeyValue> out;
  for (std::size_t k = 0; k < c.priors.size(); ++k) out.push_back(keyValueOf(*c.priors[k].key, values[k]));
  return out;
}

// The configuration of a particle's runs, and of best.conf: the plan's
// store with the particle's values, written as the editor writes for the
// engine (its forced and derived keys follow the values), so that best.conf
// is the very file its runs read.
ParameterStore particleStore(const Plan& plan, const std::vector<KeyValue>& values) {
  return plan.storeFor(PlanPoint{-1, 0, values});
}

std::string number(double v) {
  // Infinite values are written as "inf" or "-inf"; readCalibrationRecord reads "inf" back for the
  // first generation's tolerance.
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return formatShortest(v);
}

class Driver;

// The engine's runs as the algorithm's model: each batch is appended to its
// generation's runs folder, run, and its distances read from the outputs.
class RunsModel : public abc::Model {
 public:
  explicit RunsModel(Driver& d) : d_(d) {}
  // Returns nullopt when the batch was stopped; otherwise one entry per particle, nullopt for a
  // particle that got no distance.
  std::optional<std::vector<abc::Distance>> simulate(int generation, long long first,
                                                     const std::vector<std::vector<double>>& batch) override;
  // Runs this process started or sent and the seconds it spent on them, reported with every
  // progress event.
  long long runsHere = 0;
  double secondsHere = 0;

 private:
  ExperimentFolder folderFor(int g, long long first, const std::vector<std::vector<double>>& batch);
  void buildSkeleton(const std::string& dir, int g);
  void append(ExperimentFolder& folder, int g, long long first, const std::vector<std::vector<double>>& batch);
  void removeLeftovers(const ExperimentFolder& folder);
  void checkValues(const ExperimentFolder& folder, long long first, const std::vector<std::vector<double>>& batch);
  bool runHere(const ExperimentFolder& folder);
  bool runOnSlurm(const ExperimentFolder& folder);
  std::string settle(const ExperimentFolder& folder);

  Driver& d_;
};

class Driver {
 public:
  // Run names are at least kRunNameDigits wide, and wider when maxRuns needs more digits. columns
  // lists the prior key names in priors order, the header of posterior.csv and runs.csv.
  Driver(Calibration c, Plan p, std::string outdir, const CalibrateOptions& o, const CalibrateEvents& e, CalibrationStop& s)
      : cal(std::move(c)), plan(std::move(p)), outdir(std::move(outdir)), options(o), events(e), stop(s) {
    width = std::max(kRunNameDigits, runNameWidth(cal.maxRuns));
    for (const auto& prior : cal.priors) columns.push_back(std::string(prior.key->name));
  }

  std::string genDir(int g) const { return outdir + "/" + calibration_folder::generationName(g, cal.generations); }
  std::string file(const char* name) const { return outdir + "/" + name; }

  void note(const std::string& line) const {
    if (events.note) events.note(line);
  }

  // Input files by absolute path (a relative one against the working folder).
  static json absoluteKeys(const json& inputs) {
    // A value that is not an object passes through unchanged.
    if (!inputs.is_object()) return inputs;
    json out = json::object();
    // Normalized as well, so "a/../b.conf" and "b.conf" in the same working folder give the same
    // key.
    for (const auto& [path, hash] : inputs.items()) out[fs::absolute(path).lexically_normal().string()] = hash;
    return out;
  }

  // calibration.json: what this folder calibrates, and the time spent.
  json stateFor() const {
    // The hashes of the calibration text and observed bytes, and the inputs map, are what
    // prepareFolder compares on resume; seconds starts empty.
    json j;
    j["format"] = 1;
    j["calibration"] = fs::absolute(cal.experiment.file).lexically_normal().string();
    j["sha256"] = sha256Hex(cal.experiment.text);
    j["observed_sha256"] = sha256Hex(cal.observedText);
    json inputs = json::object();
    // The configuration is hashed only when one is named; only the first setup is hashed, as
    // finish allows no second.
    if (!cal.experiment.configuration.empty()) inputs[cal.experiment.configuration] = sha256File(cal.experiment.configuration);
    inputs[cal.experiment.setups.front().path] = sha256File(cal.experiment.setups.front().path);
    for (const WeatherInput& w : plan.weather) inputs[w.source] = w.sha256;
    j["inputs"] = absoluteKeys(inputs);
    j["observed_time"] = cal.observedTime;
    j["observed_column"] = cal.observedColumn;
    j["output"] = cal.output;
    j["column"] = cal.column;
    j["replicates"] = cal.replicates;
    j["generations"] = cal.generations;
    json priors = json::array();
    for (const auto& p : cal.priors)
      priors.push_back({{"key", std::string(p.key->name)}, {"low", p.low}, {"high", p.high}, {"scale", p.logScale ? "log" : "linear"}});
    j["priors"] = priors;
    j["seconds"] = json::array();
    return j;
  }

  void saveState() { writeFileAtomically(file(calibration_folder::kState), jsonText(state) + "\n"); }

  // Seconds are kept per generation, 1-based, padded with zeros up to g. Adding 4.2 to generation
  // 3 when one entry exists gives [x, 0, 4.2], and the state is saved at once.
  void addSeconds(int g, double seconds) {
    json& s = state["seconds"];
    while (static_cast<int>(s.size()) < g) s.push_back(0.0);
    s[static_cast<std::size_t>(g - 1)] = s[static_cast<std::size_t>(g - 1)].get<double>() + seconds;
    saveState();
  }
  // A generation with no recorded time gives 0.
  double secondsOf(int g) const {
    const json& s = state["seconds"];
    return static_cast<int>(s.size()) >= g ? s[static_cast<std::size_t>(g - 1)].get<double>() : 0.0;
  }

  // Makes the folder, or finds in it the calibration it resumes.
  bool prepareFolder() {
    std::error_code ec;
    // Only the last level is made, so a missing parent folder makes mkdir fail.
    if (!fs::exists(outdir, ec)) {
      if (::mkdir(outdir.c_str(), 0777) != 0) ioFail("cannot make folder " + outdir, errno);
    } else if (!fs::is_directory(outdir, ec)) {
      throw std::runtime_error(outdir + " exists and is not a folder");
    }
    const std::string statePath = file(calibration_folder::kState);
    // The state file's presence alone decides whether this is a resume.
    const bool resuming = fs::exists(statePath, ec);
    // Nothing, not even a lock, is left in a folder that is not ours.
    if (!resuming)
      for (const auto& e : fs::directory_iterator(outdir, ec))
        if (e.path().filename() != calibration_folder::kLock)
          throw std::runtime_error(outdir + " is not empty and holds no calibration; calibrate into a new or empty folder");
    std::string holder;
    // The lock is taken after the emptiness check and before the state is read or written.
    lock = FolderLock::tryTake(file(calibration_folder::kLock), "pellumar-cli experiment calibrate", &holder);
    if (!lock) throw std::runtime_error(outdir + " is being calibrated already by " + holder);
    json fresh = stateFor();
    if (resuming) {
      json old = parseJsonOrDiscarded(readWhole(statePath));
      // A state that does not parse to an object holding sha256 is refused.
      if (!old.is_object() || !old.contains("sha256")) throw std::runtime_error(statePath + " is not readable");
      auto differs = [&](const char* what, const std::string& said) {
        // A field missing from the old state compares as null and so counts as different.
        if (old.value(what, json()) != fresh[what])
          throw std::runtime_error(outdir + " holds a calibration of another " + said +
                                   "; resume it with what it began with, or calibrate into a new folder");
      };
      differs("sha256", "calibration file");
      differs("observed_sha256", "observed file");
      // Paths as absolute ones: the same calibration resumed from another
      // folder (the window's, a shell's) names the same files.
      if (old.contains("inputs")) old["inputs"] = absoluteKeys(old["inputs"]);
      differs("inputs", "base configuration, town or weather file");
      // The old state is kept with its seconds, so time adds up across resumes.
      state = old;
      if (!state.contains("seconds") || !state["seconds"].is_array()) state["seconds"] = json::array();
      return true;
    }
    // On a fresh start the calibration text and observed bytes are copied into the folder, where
    // readCalibrationRecord reads them later.
    writeFileAtomically(file(calibration_folder::kCalibrationToml), cal.experiment.text);
    writeFileAtomically(file(calibration_folder::kObserved), cal.observedText);
    state = fresh;
    saveState();
    return false;
  }

  // posterior.csv and the generation table are rewritten whole from every generation held, not
  // appended to.
  void completed(const abc::Generation& g) {
    generations.push_back(g);
    // Seconds come from the state, so they include earlier attempts at this generation.
    generations.back().seconds = secondsOf(g.number);
    std::string posterior = "generation,particle,weight,distance";
    for (const auto& c : columns) posterior += "," + c;
    posterior += "\n";
    std::string table = "generation,epsilon,proposed,run,accepted,acceptance_rate,ess,seconds\n";
    for (const abc::Generation& gen : generations) {
      for (const abc::Particle& p : gen.particles) {
        posterior += std::to_string(gen.number) + "," + std::to_string(p.point) + "," + number(p.weight) + "," + number(p.distance);
        for (double v : p.values) posterior += "," + number(v);
        posterior += "\n";
      }
      char seconds[32];
      *std::to_chars(seconds, seconds + sizeof seconds - 1, gen.seconds, std::chars_format::fixed, 3).ptr = '\0';
      table += std::to_string(gen.number) + "," + number(gen.epsilon) + "," + std::to_string(gen.proposed) + "," +
               std::to_string(gen.runs) + "," + std::to_string(gen.accepted) + "," + number(gen.acceptanceRate) + "," +
               number(gen.ess) + "," + seconds + "\n";
    }
    // The closest particle of the last generation; the first of equals.
    const abc::Particle* best = &g.particles.front();
    for (const abc::Particle& p : g.particles)
      if (p.distance < best->distance) best = &p;
    writeFileAtomically(file(calibration_folder::kPosterior), posterior);
    writeFileAtomically(file(calibration_folder::kGenerations), table);
    // best.conf is built from the same store as the particle's runs, so it matches what they read.
    saveConfigFile(particleStore(plan, keyValues(cal, best->values)), file(calibration_folder::kBest));
    if (events.generation) events.generation(generations.back());
  }

  Calibration cal;
  Plan plan;
  std::string outdir;
  const CalibrateOptions& options;
  const CalibrateEvents& events;
  CalibrationStop& stop;
  int width = 1;
  std::vector<std::string> columns;
  std::optional<FolderLock> lock;
  json state;
  std::string engine;
  std::vector<abc::Generation> generations;
};

// ---- the generation folders

void RunsModel::buildSkeleton(const std::string& dir, int g) {
  // writeNew refuses existing files, so this is only for a fresh building folder, which folderFor
  // clears first.
  const Calibration& c = d_.cal;
  makeDir(dir);
  makeDir(dir + "/" + runs_folder::kInputs);
  makeDir(dir + "/" + runs_folder::kInputs + "/setups");
  makeDir(dir + "/" + runs_folder::kInputs + "/points");
  makeDir(dir + "/" + runs_folder::kRuns);
  writeNew(dir + "/" + runs_folder::kExperimentToml, c.experiment.text, 0666);
  const SetupChoice& town = c.experiment.setups.front();
  // The town is copied read-only under inputs/setups by its file name, and each run links to that
  // copy.
  copyReadOnly(town.path, dir + "/" + runs_folder::kInputs + "/setups/" + fs::path(town.path).filename().string());
  if (!d_.plan.weather.empty()) {
    makeDir(dir + "/" + runs_folder::kInputs + "/weather");
    for (const WeatherInput& w : d_.plan.weather) copyReadOnly(w.source, dir + "/" + runs_folder::kInputs + "/weather/" + w.stored);
  }
  std::string csv = "run,point,replicate,scenario,setup";
  for (const auto& col : d_.columns) csv += "," + col;
  // Only the header is written here; append adds the rows.
  writeNew(dir + "/" + runs_folder::kRunsCsv, csv + "\n", 0666);
  (void)g;
}

// Each point's replicates become runs n = (point - 1) * reps + r: point 3 with 2 replicates gives
// runs 5 and 6.
void RunsModel::append(ExperimentFolder& folder, int g, long long first, const std::vector<std::vector<double>>& batch) {
  const Calibration& c = d_.cal;
  const std::string& dir = folder.root;
  const int reps = c.replicates;
  const SetupChoice& town = c.experiment.setups.front();
  const std::string townStored = dir + "/" + runs_folder::kInputs + "/setups/" + fs::path(town.path).filename().string();
  // The hash is taken of the stored copy, which is the file the runs link to.
  const std::string townSha = sha256File(townStored);
  std::string rows;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const long long point = first + static_cast<long long>(i);
    std::vector<KeyValue> values = keyValues(c, batch[i]);
    const std::string text = configText(particleStore(d_.plan, values));
    const std::string confSha = sha256Hex(text);
    const std::string confPath = dir + "/" + runs_folder::kInputs + "/points/" + padded(point, folder.width) + ".conf";
    ::unlink(confPath.c_str());  // left by a batch that did not complete
    // Written read-only, then linked or copied into each of the point's run folders.
    writeNew(confPath, text, 0444);
    for (int r = 1; r <= reps; ++r) {
      const long long n = (point - 1) * reps + r;
      const std::string runDir = folder.runDir(n);
      makeDir(runDir);
      linkOrCopy(confPath, runDir + "/" + runs_folder::kConf);
      linkOrCopy(townStored, runDir + "/" + runs_folder::kSetup);
      json inputs;
      inputs[runs_folder::kConf] = confSha;
      inputs[runs_folder::kSetup] = townSha;
      for (const WeatherInput& w : d_.plan.weather) {
        // The weather file is placed where the configuration names it, relative to the run folder;
        // a file already there is kept.
        fs::path rel = fs::path(w.value).lexically_normal();
        if (rel.has_parent_path()) fs::create_directories(fs::path(runDir) / rel.parent_path());
        const std::string target = (fs::path(runDir) / rel).string();
        if (!fs::exists(target)) linkOrCopy(dir + "/" + runs_folder::kInputs + "/weather/" + w.stored, target);
        inputs[rel.string()] = w.sha256;
      }
      json run;
      run["run"] = n;
      run["point"] = point;
      run["replicate"] = r;
      run["scenario"] = "";
      run["setup"] = town.written;
      json v = json::object();
      for (std::size_t k = 0; k < values.size(); ++k) {
        // Each value is written as its type: an integer for a whole-number key, otherwise a real.
        if (auto iv = std::get_if<ParamInt>(&values[k])) v[d_.columns[k]] = *iv;
        else v[d_.columns[k]] = std::get<ParamReal>(values[k]);
      }
      run["values"] = v;
      run["inputs"] = inputs;
      run["calibration"] = {{"generation", g}};
      writeNew(runDir + "/" + runs_folder::kRunJson, jsonText(run) + "\n", 0666);
      // The scenario is empty, which leaves an empty field between replicate and setup.
      rows += std::to_string(n) + "," + std::to_string(point) + "," + std::to_string(r) + ",," + csvField(town.written);
      for (const KeyValue& kv : values) rows += "," + csvField(keyValueText(kv));
      rows += "\n";
    }
  }
  // The runs exist before the lists name them: a batch cut short leaves
  // folders beyond the count, which the next attempt removes.
  writeFileAtomically(dir + "/" + runs_folder::kRunsCsv, readWhole(dir + "/" + runs_folder::kRunsCsv) + rows);
  // Points now run through the batch's last: a first of 11 with 10 particles gives 20 points, and
  // the run count is points times reps.
  const long long points = first - 1 + static_cast<long long>(batch.size());
  json meta;
  meta["format"] = 1;
  meta["name"] = c.experiment.name + "-" + calibration_folder::generationName(g, c.generations);
  meta["runs"] = points * reps;
  meta["points"] = points;
  meta["replicates"] = reps;
  meta["order"] = "grouped";
  meta["columns"] = d_.columns;
  meta["width"] = folder.width;
  meta["planned"] = utcNow();
  meta["calibration"] = {{"generation", g}};
  writeFileAtomically(dir + "/" + runs_folder::kExperimentJson, jsonText(meta) + "\n");
  // The in-memory counts follow the lists just written.
  folder.runs = points * reps;
  folder.points = points;
}

void RunsModel::removeLeftovers(const ExperimentFolder& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder.root + "/" + runs_folder::kRuns, ec)) {
    const std::string name = e.path().filename().string();
    // Names of more than 18 digits are removed without stoll, which could not hold them; other
    // names are removed when their number is beyond the folder's count.
    if (allDigits(name) && (name.size() > 18 || std::stoll(name) > folder.runs)) fs::remove_all(e.path(), ec);
  }
  for (const auto& e : fs::directory_iterator(folder.root + "/" + runs_folder::kInputs + "/points", ec)) {
    const std::string stem = e.path().stem().string();
    // Point configurations are judged by the number in their stem, against the point count.
    if (allDigits(stem) && (stem.size() > 18 || std::stoll(stem) > folder.points)) fs::remove(e.path(), ec);
  }
}

// The batch replayed must be the batch that was written.
void RunsModel::checkValues(const ExperimentFolder& folder, long long first, const std::vector<std::vector<double>>& batch) {
  // Only replicate 1 rows are compared, so each point is checked once. The values are compared as
  // text, so a replayed batch must propose values that print the same.
  const std::string path = folder.file(runs_folder::kRunsCsv);
  const std::string text = readWhole(path);
  DelimitedReader reader(text, Separator::Comma, false);
  // The first record is the header.
  reader.next();
  const long long last = first + static_cast<long long>(batch.size()) - 1;
  while (reader.next()) {
    const auto& f = reader.fields();
    // Each row has five fixed fields (run, point, replicate, scenario, setup) and then one per
    // prior.
    if (f.size() != 5 + d_.columns.size()) throw std::runtime_error(path + ":" + std::to_string(reader.line()) + ": not a row of this calibration");
    // An unreadable point reads as 0, which lies outside any batch, so the row is skipped.
    const long long point = static_cast<long long>(cellNumber(f[1]).value_or(0));
    if (point < first || point > last || f[2] != "1") continue;
    std::vector<KeyValue> values = keyValues(d_.cal, batch[static_cast<std::size_t>(point - first)]);
    for (std::size_t k = 0; k < values.size(); ++k)
      if (f[5 + k] != keyValueText(values[k]))
        throw std::runtime_error(path + ":" + std::to_string(reader.line()) + ": point " + std::to_string(point) + " has " +
                                 d_.columns[k] + " = " + std::string(f[5 + k]) + ", where this calibration proposes " +
                                 keyValueText(values[k]) + " (the folder was made by another version of the program)");
  }
}

// Three cases for an existing folder: a batch already written, as when replaying after a resume,
// is checked; a batch right after the last point is appended; a gap or overlap is refused.
ExperimentFolder RunsModel::folderFor(int g, long long first, const std::vector<std::vector<double>>& batch) {
  const std::string root = d_.genDir(g);
  std::error_code ec;
  if (!fs::exists(root, ec)) {
    // Only the first batch of a generation may create its folder.
    if (first != 1)
      throw std::runtime_error(root + " is missing, but generation " + std::to_string(g) + " has run proposals before");
    // Built aside and put in place whole with its first batch, so that a
    // generation folder always holds runs.
    const std::string building = d_.outdir + "/." + fs::path(root).filename().string() + ".building";
    // Clears a building folder left behind by an interrupted attempt.
    fs::remove_all(building, ec);
    buildSkeleton(building, g);
    ExperimentFolder f;
    f.root = building;
    f.width = d_.width;
    f.replicates = d_.cal.replicates;
    append(f, g, first, batch);
    // root does not exist yet, so the rename puts the whole folder in place in one step.
    if (::rename(building.c_str(), root.c_str()) != 0) ioFail("cannot move " + building + " to " + root, errno);
    return openExperimentFolder(root);
  }
  // Opened without counting its run folders: a batch cut short leaves more
  // than the count, removed here.
  ExperimentFolder folder = openExperimentFolder(root, false);
  if (folder.width != d_.width || folder.replicates != d_.cal.replicates)
    throw std::runtime_error(root + " was made by another calibration (its run names or replicates differ)");
  removeLeftovers(folder);
  const long long last = first + static_cast<long long>(batch.size()) - 1;
  // For example, with 40 points held, batch 21 to 40 is checked, 41 to 60 is appended, and 51 to
  // 60 is refused.
  if (last <= folder.points) {
    checkValues(folder, first, batch);
  } else if (first == folder.points + 1) {
    append(folder, g, first, batch);
  } else {
    throw std::runtime_error(root + " holds " + std::to_string(folder.points) + " particles, where this calibration has " +
                             std::to_string(first - 1) + " before its next batch");
  }
  return folder;
}

std::string RunsModel::settle(const ExperimentFolder& folder) {
  // The first generation settles the engine; later ones are held to it.
  d_.engine = settleEngine(folder, d_.engine.empty() ? d_.options.engine : d_.engine).path;
  return d_.engine;
}

bool RunsModel::runHere(const ExperimentFolder& folder) {
  // Runs an earlier `calibrate --slurm` left with the scheduler would run twice.
  std::error_code ec;
  // The scheduler is consulted only when the folder holds the SLURM file.
  if (fs::exists(folder.file(runs_folder::kSlurm), ec)) {
    ExperimentStatus st = readExperimentStatus(folder);
    for (const RunStatus& r : st.runs)
      if (!r.job.empty() && (r.state == RunState::Queued || r.state == RunState::Running))
        throw std::runtime_error("SLURM still has runs of " + folder.root + " (job " + r.job +
                                 "): calibrate with --slurm to wait for them, or stop them with: pellumar-cli experiment cancel " +
                                 folder.root);
  }
  RunnerOptions o;
  o.jobs = d_.options.jobs;
  o.engine = settle(folder);
  Runner runner(folder, o);
  // No run selected means every run of the folder is settled, and the batch counts as done.
  if (runner.selected().empty()) return true;
  const auto started = std::chrono::steady_clock::now();
  d_.stop.watch(&runner);
  // A stop requested before the watch began is acted on here.
  if (d_.stop.requested()) runner.cancel();
  try {
    while (runner.step(500)) {
    }
  } catch (...) {
    d_.stop.watch(nullptr);
    throw;
  }
  d_.stop.watch(nullptr);
  const RunnerCounts& counts = runner.counts();
  // Finished and failed runs both count as runs of this process.
  runsHere += counts.finished + counts.failed;
  secondsHere += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // A run still going elsewhere would be judged before it ends.
  if (counts.skipped)
    throw std::runtime_error(std::to_string(counts.skipped) + " run(s) of " + folder.root + " are being run by another process");
  if (counts.leftAlone)
    throw std::runtime_error(std::to_string(counts.leftAlone) + " run(s) of " + folder.root +
                             " still have the engine an earlier runner started; calibrate again when it has ended, or stop "
                             "it with: pellumar-cli experiment cancel " + folder.root);
  // A cancelled batch is not judged: simulate then returns nullopt.
  return !runner.cancelRequested();
}

// Polls the folder's status. While any run is queued or running it waits; once none is, it submits
// the open runs (planned, interrupted or lost), at most kSubmitAttempts times. After that, runs
// still open are left to be judged as unfinished.
bool RunsModel::runOnSlurm(const ExperimentFolder& folder) {
  SubmitOptions o = d_.options.submit;
  o.engine = settle(folder);
  const auto started = std::chrono::steady_clock::now();
  int submitted = 0, unreachable = 0;
  long long sent = 0;
  for (;;) {
    if (d_.stop.requested()) {
      try {
        cancelSlurmJobs(folder);
      } catch (const std::exception& e) {
        d_.note(std::string("could not cancel the SLURM jobs: ") + e.what());
      }
      // A stop returns false even when cancelling failed; the failure is only noted.
      return false;
    }
    ExperimentStatus st = readExperimentStatus(folder);
    const long long waiting = st.count(RunState::Queued) + st.count(RunState::Running);
    if (waiting > 0) {
      // Only consecutive unanswered questions count; one answer resets the count.
      if (st.scheduler.asked && !st.scheduler.reachable && ++unreachable >= kUnreachableTries)
        throw std::runtime_error("cannot ask the scheduler about " + folder.root + ": " + st.scheduler.problem);
      if (st.scheduler.reachable) unreachable = 0;
      // Short sleeps, so that a stop is heard at once.
      for (double slept = 0; slept < d_.options.slurmPollSeconds && !d_.stop.requested(); slept += 0.1)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    const long long open = st.count(RunState::Planned) + st.count(RunState::Interrupted) + st.count(RunState::Lost);
    if (open == 0 || submitted == kSubmitAttempts) break;
    ++submitted;
    // Runs are counted when sent, not when they finish.
    sent += submitToSlurm(folder, o).runs;
  }
  runsHere += sent;
  secondsHere += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return true;
}

std::optional<std::vector<abc::Distance>> RunsModel::simulate(int g, long long first,
                                                              const std::vector<std::vector<double>>& batch) {
  // Held while the folder grows and runs, so that no `experiment run` of it
  // runs alongside.
  const std::string root = d_.genDir(g);
  // When the folder exists, the lock is taken before folderFor changes it. A new folder is locked
  // only after its rename, since the lock file lives inside it.
  std::optional<FolderLock> lock;
  auto take = [&] {
    std::string holder;
    lock = FolderLock::tryTake(root + "/" + runs_folder::kLock, "pellumar-cli experiment calibrate", &holder);
    if (!lock) throw std::runtime_error(root + " is being run by " + holder);
  };
  std::error_code ec;
  if (fs::exists(root, ec)) take();
  ExperimentFolder folder = folderFor(g, first, batch);
  if (!lock) take();
  const long long before = runsHere;
  const double secondsBefore = secondsHere;
  const bool done = d_.options.slurm ? runOnSlurm(folder) : runHere(folder);
  // Time is recorded even for a stopped batch.
  if (secondsHere > secondsBefore) d_.addSeconds(g, secondsHere - secondsBefore);
  if (!done) return std::nullopt;

  const Calibration& c = d_.cal;
  const OutputDeclaration& output = c.outputDeclaration();
  std::vector<abc::Distance> distances;
  long long rejected = 0;
  std::string example;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const long long point = first + static_cast<long long>(i);
    double sum = 0;
    std::string why;
    // Replicates stop at the first that gives no distance; a particle's distance is the mean only
    // when every replicate gives one.
    for (int r = 1; r <= c.replicates && why.empty(); ++r) {
      const long long n = (point - 1) * c.replicates + r;
      auto status = readRunStatus(folder.runFile(n, runs_folder::kStatus));
      if (!status || status->state != RunState::Finished) {
        // A missing status reads as Planned in the reason.
        why = "run " + folder.runName(n) + " " + std::string(stateName(status ? status->state : RunState::Planned));
        continue;
      }
      OutputFile out = readRunOutput(folder.runDir(n), output);
      if (!out.table) {
        why = "run " + folder.runName(n) + ": " + out.reason;
        continue;
      }
      abc::DistanceResult d = abc::distanceToObservations(c.distance, c.observed, *out.table, output.time, c.column);
      if (!d.value) why = "run " + folder.runName(n) + ": " + out.file + ": " + d.reason;
      else sum += *d.value;
    }
    if (why.empty()) {
      // The mean over replicates: 2 replicates with distances 1.0 and 3.0 give 2.0.
      distances.push_back(sum / c.replicates);
    } else {
      distances.push_back(std::nullopt);
      if (rejected++ == 0) example = why;
    }
  }
  // Noted only when this call ran something, so replaying a batch already run stays quiet.
  if (rejected && runsHere > before)
    d_.note(calibration_folder::generationName(g, c.generations) + ": " + std::to_string(rejected) + " of " +
            std::to_string(batch.size()) + " proposal(s) rejected without a distance (" + example + ")");
  return distances;
}

}  // namespace

CalibrateOutcome runCalibration(const std::string& calibrationFile, const std::string& outdir, const CalibrateOptions& options,
                                const CalibrateEvents& events, CalibrationStop& stop) {
  Calibration cal = readCalibrationFile(calibrationFile);
  Plan plan = makePlan(cal.experiment);
  // A calibration plans no points of its own; its columns are the prior keys.
  plan.points.clear();
  for (const auto& p : cal.priors) plan.columns.push_back(p.key);

  CalibrateOutcome result;
  std::vector<std::string> warnings = plan.warnings;
  for (const CalibrationPrior& p : cal.priors)
    for (double v : {p.low, p.high})
      if (!inRange(*p.key, v)) {
        warnings.push_back(cal.experiment.file + ":" + std::to_string(p.place.line) + ": the prior of " +
                           std::string(p.key->name) + " reaches " + formatShortest(v) + ", outside its advised range (" +
                           rangeText(*p.key) + ")");
        // At most one warning per prior, for the first end found outside its range.
        break;
      }
  // A prior on a key the engine does not use under the run's switches
  // cannot be learnt from the runs.
  {
    std::vector<KeyValue> lows;
    for (const CalibrationPrior& p : cal.priors) lows.push_back(keyValueOf(*p.key, p.low));
    // The switches are judged on a store built at every prior's low, so a key's use is told under
    // those values.
    const ParameterStore s = plan.storeFor(PlanPoint{-1, 0, lows});
    for (const CalibrationPrior& p : cal.priors) {
      if (matters(*p.key, s)) continue;
      std::string needs;
      for (const Condition& c : p.key->conditions) needs += (needs.empty() ? "" : " and ") + describe(c);
      warnings.push_back(cal.experiment.file + ":" + std::to_string(p.place.line) + ": " + std::string(p.key->name) +
                         " has a prior, but the engine does not use it in these runs: it needs " + needs);
    }
  }
  if (events.note) {
    for (const auto& n : plan.notes) events.note("note: " + n);
    for (const auto& w : warnings) events.note("warning: " + w);
  }

  std::string out = outdir;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  Driver driver(std::move(cal), std::move(plan), out, options, events, stop);
  if (driver.prepareFolder()) driver.note("resuming the calibration in " + out);

  abc::Settings s;
  for (const CalibrationPrior& p : driver.cal.priors) s.priors.push_back({std::string(p.key->name), p.low, p.high, p.logScale});
  s.population = driver.cal.population;
  s.generations = driver.cal.generations;
  s.epsilonQuantile = driver.cal.epsilonQuantile;
  s.minEpsilon = driver.cal.minEpsilon;
  s.maxRuns = driver.cal.maxRuns;
  s.replicates = driver.cal.replicates;
  s.seed = driver.cal.seed;
  // What the configuration file carries: whole numbers, or reals to 15
  // significant digits.
  s.representable = [&](std::size_t k, double v) {
    return driver.cal.priors[k].key->type == ValueType::Int ? std::round(v) : roundTo15Digits(v);
  };
  RunsModel model(driver);
  result.outcome = abc::runAbcSmc(
      s, model,
      [&](const abc::Progress& p) {
        // Progress carries this process's runs and seconds alongside the algorithm's own.
        if (events.progress) events.progress({p, model.runsHere, model.secondsHere});
      },
      [&](const abc::Generation& g) { driver.completed(g); });
  // The driver's generations replace the algorithm's, since they carry the seconds from the state.
  result.outcome.generations = driver.generations;
  return result;
}

// ---- reading a calibration folder back

CalibrationRecord readCalibrationRecord(const std::string& outdir) {
  // Reads the state file, the calibration text and observed file copied into the folder, and then
  // posterior.csv and the generation table when a generation has completed.
  CalibrationRecord r;
  const std::string statePath = outdir + "/" + calibration_folder::kState;
  std::ifstream in(statePath, std::ios::binary);
  if (!in)
    throw std::runtime_error(outdir + " is not a calibration folder: it has no " + calibration_folder::kState +
                             " (make one with: pellumar-cli experiment calibrate CAL.toml " + outdir + ")");
  json state = parseJsonOrDiscarded(std::string((std::istreambuf_iterator<char>(in)), {}));
  try {
    // A missing field or wrong type throws a json exception, which is turned into one error naming
    // the state file.
    for (const auto& p : state.at("priors"))
      r.priors.push_back({p.at("key").get<std::string>(), p.at("low").get<double>(), p.at("high").get<double>(),
                          p.at("scale").get<std::string>() == "log"});
    r.column = state.at("column").get<std::string>();
    r.observedTime = state.at("observed_time").get<std::string>();
    r.observedColumn = state.at("observed_column").get<std::string>();
    r.replicates = state.at("replicates").get<int>();
    r.generations = state.at("generations").get<int>();
    const std::string outputName = state.at("output").get<std::string>();
    const std::string tomlPath = outdir + "/" + calibration_folder::kCalibrationToml;
    Measures m = measuresOfExperimentText(readWhole(tomlPath), tomlPath);
    const OutputDeclaration* o = m.output(outputName);
    if (!o) throw std::runtime_error(tomlPath + " declares no output " + outputName);
    r.output = *o;
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(statePath + ": not readable: " + e.what());
  }
  const std::string observedPath = outdir + "/" + calibration_folder::kObserved;
  // The observed cells are read without a number check.
  OutputTable observed = parseOutputTable(readWhole(observedPath));
  auto t = observed.column(r.observedTime), v = observed.column(r.observedColumn);
  if (!t || !v) throw std::runtime_error(observedPath + " lacks the columns " + r.observedTime + " and " + r.observedColumn);
  for (std::size_t row = 0; row < observed.rows(); ++row) {
    r.observed.times.push_back(observed.cell(row, *t));
    r.observed.values.push_back(observed.cell(row, *v));
  }

  const std::string posteriorPath = outdir + "/" + calibration_folder::kPosterior;
  std::ifstream p(posteriorPath, std::ios::binary);
  if (!p) return r;  // no generation completed yet
  OutputTable posterior = parseOutputTable(std::string((std::istreambuf_iterator<char>(p)), {}), Separator::Comma);
  // Four fixed columns, then one per prior.
  if (posterior.width() != 4 + r.priors.size()) throw std::runtime_error(posteriorPath + ": not the posterior of these priors");
  for (std::size_t row = 0; row < posterior.rows(); ++row) {
    for (std::size_t col = 0; col < posterior.width(); ++col)
      if (!posterior.isNumber(row, col))
        throw std::runtime_error(posteriorPath + ":" + std::to_string(posterior.lines[row]) + ": " + posterior.columns[col] +
                                 " is not a number");
    PosteriorRow pr;
    pr.generation = static_cast<int>(posterior.cell(row, 0));
    pr.particle = static_cast<long long>(posterior.cell(row, 1));
    pr.weight = posterior.cell(row, 2);
    pr.distance = posterior.cell(row, 3);
    for (std::size_t k = 0; k < r.priors.size(); ++k) pr.values.push_back(posterior.cell(row, 4 + k));
    // lastGeneration is the largest generation number met in the posterior.
    r.lastGeneration = std::max(r.lastGeneration, pr.generation);
    r.posterior.push_back(std::move(pr));
  }

  // Written with posterior.csv, so there when it is.
  const std::string generationsPath = outdir + "/" + calibration_folder::kGenerations;
  OutputTable g = parseOutputTable(readWhole(generationsPath), Separator::Comma);
  const char* const needed[] = {"generation", "epsilon", "proposed", "run", "accepted", "acceptance_rate", "ess", "seconds"};
  std::size_t at[std::size(needed)];
  for (std::size_t i = 0; i < std::size(needed); ++i) {
    auto c = g.column(needed[i]);
    if (!c) throw std::runtime_error(generationsPath + " has no column " + needed[i]);
    at[i] = *c;
  }
  for (std::size_t row = 0; row < g.rows(); ++row) {
    auto cell = [&](std::size_t i) {
      // The first generation has no tolerance: "inf".
      if (g.text(row, at[i]) == "inf") return std::numeric_limits<double>::infinity();
      if (!g.isNumber(row, at[i]))
        throw std::runtime_error(generationsPath + ":" + std::to_string(g.lines[row]) + ": " + needed[i] + " is not a number");
      return g.cell(row, at[i]);
    };
    abc::Generation gen;
    gen.number = static_cast<int>(cell(0));
    gen.epsilon = cell(1);
    gen.proposed = static_cast<long long>(cell(2));
    gen.runs = static_cast<long long>(cell(3));
    // Runs are divided by replicates: 600 runs with 3 replicates give 200; with replicates of 0
    // the runs are taken as they are.
    gen.simulated = r.replicates > 0 ? gen.runs / r.replicates : gen.runs;
    gen.accepted = static_cast<long long>(cell(4));
    gen.acceptanceRate = cell(5);
    gen.ess = cell(6);
    gen.seconds = cell(7);
    r.completed.push_back(gen);
  }
  return r;
}

}  // namespace pellumar
