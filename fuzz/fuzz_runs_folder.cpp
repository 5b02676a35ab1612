// The bookkeeping files of a runs folder from arbitrary bytes. A folder of
// two runs is planned once; each input puts its bytes (after the first,
// which picks the file) in place of one of its files, the readers read the
// folder, and the file is put back. Checks that:
// - no reader crashes, and what each holds at once stays within a bound
//   proportional to the file's size;
// - experiment.json opens the folder only when its counts agree with the
//   two run folders there, and a mistake names the file;
// - a status file reads as a state (a damaged one as lost, saying which
//   file), and what is read writes and reads back the same;
// - verify finds nothing wrong only when every run's run.json names its
//   configuration and town with their SHA-256 as planned, and the folder
//   names its runs as they are;
// - the lock, the engine record and metrics.json are read or refused.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "allocation_peak.h"
#include "experiment/engine_record.h"
#include "experiment/experiment_status.h"
#include "experiment/folder_lock.h"
#include "experiment/json_text.h"
#include "experiment/plan.h"
#include "experiment/run_folder.h"
#include "experiment/run_outputs.h"
#include "house/house_setup_file.h"
#include "house/town_generator.h"

namespace {

using namespace pellumar;
namespace fs = std::filesystem;

[[noreturn]] void failure(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

std::string base;  // holds the experiment and the runs folder
std::string root;  // the runs folder

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) failure("cannot write " + path);
}

// The files an input may stand for, with what the plan put there.
struct Target {
  const char* name;  // under the runs folder
  std::string original;
};
Target targets[] = {
    {"experiment.json", {}},    {"runs/00001/status.json", {}}, {"runs/00001/run.json", {}},
    {".lock", {}},              {"runs/00001/metrics.json", {}}, {"engine.json", {}},
};

void makeFolder() {
  const std::string tmp = (fs::is_directory("/dev/shm") ? std::string("/dev/shm") : fs::temp_directory_path().string()) +
                          "/fuzz_runs_folder.XXXXXX";
  std::string made = tmp;
  if (!::mkdtemp(made.data())) failure("cannot make the fixture folder");
  base = made;
  root = base + "/runs";
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(base, ec);
  });
  UniformGenerator rng;
  rng.seed(3);
  HouseSetup town = generateTown({1, 1, 1, 1}, rng);
  writeAll(base + "/town.setup", formatHouseSetup(town.grid, town.houses));
  writeAll(base + "/exp.toml", "setup = \"town.setup\"\n[vary]\nNUMBER_OF_DAYS = [100, 200]\n");
  writePlan(makePlan(base + "/exp.toml"), root);

  RunStatus finished;
  finished.state = RunState::Finished;
  finished.exitCode = 0;
  finished.started = "2024-05-01T10:00:00.000Z";
  finished.ended = "2024-05-01T10:00:02.500Z";
  finished.seconds = 2.5;
  finished.host = "node1";
  finished.attempt = 1;
  finished.peakMemoryKb = 2048;
  finished.cpuSeconds = 1.25;
  writeRunStatus(root + "/runs/00001/status.json", finished);
  RunStatus running;
  running.state = RunState::Running;
  running.pid = 4242;
  running.pidStart = 123456;
  running.boot = "0f6c5e1a-1111-2222-3333-444455556666";
  running.host = hostName();
  writeRunStatus(root + "/runs/00002/status.json", running);
  writeAll(root + "/.lock", "pid 4242 on " + hostName() + " since 2024-05-01T10:00:00.000Z: run\nstart 123456 boot " +
                                running.boot + "\n");
  writeAll(root + "/runs/00001/metrics.json",
           "{\"format\": 1, \"declarations\": \"abc\", \"taken\": \"2024-05-01T10:00:03.000Z\", \"metrics\": "
           "{\"females_end\": {\"value\": 12.5}, \"eggs_mean\": {\"value\": null, \"why\": \"no-row\", \"reason\": "
           "\"no row with time in [10, 30]\"}}}\n");
  writeAll(root + "/engine.json", "{\"path\": \"/bin/true\", \"sha256\": \"00\", \"recorded\": \"2024-05-01T10:00:00.000Z\"}\n");
  for (Target& t : targets) t.original = readAll(root + "/" + t.name);
}

// The hashes the plan gave run 1's configuration and town.
Json plannedInputs() {
  static const Json inputs = parseJson(targets[2].original)["inputs"];
  return inputs;
}

bool sameStatus(const RunStatus& a, const RunStatus& b) {
  return a.state == b.state && a.exitCode == b.exitCode && a.signal == b.signal && a.started == b.started &&
         a.ended == b.ended && a.seconds == b.seconds && a.host == b.host && a.pid == b.pid &&
         a.pidStart == b.pidStart && a.boot == b.boot && a.job == b.job && a.task == b.task &&
         a.attempt == b.attempt && a.note == b.note && a.peakMemoryKb == b.peakMemoryKb && a.cpuSeconds == b.cpuSeconds;
}

void checkStatus(const std::string& path) {
  std::optional<RunStatus> s = readRunStatus(path);
  if (!s) failure("a status file that is there reads as none");
  if (s->state == RunState::Lost && s->note.find(path) == std::string::npos && s->note.find("unreadable") != std::string::npos)
    failure("a damaged status file's note does not name it: " + s->note);
  const std::string again = base + "/status-again.json";
  writeRunStatus(again, *s);
  std::optional<RunStatus> back = readRunStatus(again);
  if (!back) failure("a status written reads as none");
  // Once written, a status reads back as it was written.
  const std::string twice = base + "/status-twice.json";
  writeRunStatus(twice, *back);
  std::optional<RunStatus> third = readRunStatus(twice);
  if (!third || !sameStatus(*back, *third)) failure("a status read back from its own writing differs:\n" + readAll(again));
}

void checkFolder(std::size_t which, std::string_view text) {
  ExperimentFolder f;
  try {
    f = openExperimentFolder(root);
  } catch (const std::runtime_error& e) {
    if (std::string(e.what()).find(root) == std::string::npos) failure("an error that names no file: " + std::string(e.what()));
    return;
  }
  if (f.runs != 2 || f.points * f.replicates != f.runs || f.width < 1 || f.width > 18)
    failure("a folder opened whose counts disagree with its run folders");

  ExperimentStatus st = readExperimentStatus(f, false);
  long long counted = 0;
  for (long long c : st.counts) counted += c;
  if (static_cast<long long>(st.runs.size()) != f.runs || counted != f.runs) failure("status does not count every run");
  for (const RunStatus& s : st.runs)
    if (s.state == RunState::Lost && s.note.empty()) failure("a lost run without a note");

  const std::vector<VerifyProblem> problems = verifyExperiment(f);
  if (problems.empty()) {
    if (f.runName(1) != "00001") failure("verify passes a folder whose run names are not its folders'");
    if (which == 2) {
      Json j = parseJsonOrDiscarded(text);
      const Json planned = plannedInputs();
      for (const char* name : {runs_folder::kConf, runs_folder::kSetup})
        if (!j.is_object() || !j.contains("inputs") || !j["inputs"].is_object() || !j["inputs"].contains(name) ||
            j["inputs"][name] != planned[name])
          failure(std::string("verify passes a run.json without the planned SHA-256 of ") + name);
    }
  }
  try {
    EngineRecord r = recordedEngine(f);
    (void)r;
  } catch (const EngineError&) {
  }
  lastErrorLine(f, 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  makeFolder();
  // PELLUMAR_WRITE_SEEDS=DIR writes the planned files as inputs, for the
  // seed corpus.
  if (const char* dir = std::getenv("PELLUMAR_WRITE_SEEDS"))
    for (std::size_t i = 0; i < std::size(targets); ++i)
      writeAll(std::string(dir) + "/" + fs::path(targets[i].name).filename().string(),
               std::string(1, static_cast<char>(i)) + targets[i].original);
  fuzz_memory::install();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t which = data[0] % std::size(targets);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string path = root + "/" + targets[which].name;
  writeAll(path, text);

  // JSON in memory takes several times its text: a value of two bytes
  // ("[]") is a node of 16 bytes and an array.
  const long long bound = 96 * static_cast<long long>(text.size()) + (256 << 10);
  const auto within = [&](const char* what, long long peak) {
    if (peak > bound) {
      std::fprintf(stderr, "%s of %zu bytes took %lld bytes, more than %lld\n", what, text.size(), peak, bound);
      std::abort();
    }
  };
  within("the folder's readers", fuzz_memory::peakOf([&] { checkFolder(which, text); }));
  if (which == 1) within("the status reader", fuzz_memory::peakOf([&] { checkStatus(path); }));
  if (which == 3) {
    within("the lock reader", fuzz_memory::peakOf([&] {
             if (auto holder = lockHolderOf(path))
               if (checkHolder(path, *holder).empty()) failure("a lock nobody holds is confirmed as held");
           }));
  }
  if (which == 4) within("the metrics reader", fuzz_memory::peakOf([&] { readMetricsFile(root + "/runs/00001"); }));

  writeAll(path, targets[which].original);
  return 0;
}
