#include "experiment/run_folder.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "io/atomic_file.h"

namespace pellumar {

using json = nlohmann::ordered_json;

int runNameWidth(long long runs) {
  int w = 1;
  for (long long n = runs; n >= 10; n /= 10) ++w;
  return w;
}

std::string ExperimentFolder::runName(long long run) const {
  std::string digits = std::to_string(run);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return digits;
}

std::string ExperimentFolder::runDir(long long run) const {
  return root + "/" + runs_folder::kRuns + "/" + runName(run);
}

std::string ExperimentFolder::runFile(long long run, std::string_view name) const {
  return runDir(run) + "/" + std::string(name);
}

std::string ExperimentFolder::file(std::string_view name) const { return root + "/" + std::string(name); }

ExperimentFolder openExperimentFolder(const std::string& root) {
  ExperimentFolder f;
  f.root = root;
  while (f.root.size() > 1 && f.root.back() == '/') f.root.pop_back();
  std::string path = f.file(runs_folder::kExperimentJson);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(root + " is not a runs folder: it has no " + runs_folder::kExperimentJson +
                                    " (make one with: pellumar-cli experiment plan EXPERIMENT.toml " + root + ")");
  try {
    json j = json::parse(in);
    f.name = j.at("name").get<std::string>();
    f.runs = j.at("runs").get<long long>();
    f.points = j.at("points").get<long long>();
    f.replicates = j.at("replicates").get<int>();
    f.columns = j.at("columns").get<std::vector<std::string>>();
    // A folder that grows (a calibration's generation) records the width
    // its names keep; others have the width of their largest run number.
    f.width = j.contains("width") ? j.at("width").get<int>() : runNameWidth(f.runs);
  } catch (const json::exception& e) {
    throw std::runtime_error(path + ": not readable: " + e.what());
  }
  return f;
}

std::string_view stateName(RunState state) {
  for (const auto& s : kRunStates)
    if (s.state == state) return s.name;
  return "?";
}

std::optional<RunState> stateFromName(std::string_view name) {
  for (const auto& s : kRunStates)
    if (s.name == name) return s.state;
  return std::nullopt;
}

std::optional<RunStatus> readRunStatus(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), {});
  RunStatus s;
  json j = json::parse(text, nullptr, false);
  auto state = j.is_object() && j.contains("state") && j["state"].is_string()
                   ? stateFromName(j["state"].get<std::string>())
                   : std::nullopt;
  if (!state) {
    s.state = RunState::Lost;
    s.note = "unreadable status file";
    return s;
  }
  s.state = *state;
  auto str = [&](const char* key, std::string& out) {
    if (j.contains(key) && j[key].is_string()) out = j[key].get<std::string>();
  };
  auto integer = [&](const char* key) -> std::optional<long long> {
    if (j.contains(key) && j[key].is_number_integer()) return j[key].get<long long>();
    return std::nullopt;
  };
  if (auto v = integer("exit_code")) s.exitCode = static_cast<int>(*v);
  if (auto v = integer("signal")) s.signal = static_cast<int>(*v);
  str("started", s.started);
  str("ended", s.ended);
  if (j.contains("seconds") && j["seconds"].is_number()) s.seconds = j["seconds"].get<double>();
  str("host", s.host);
  if (auto v = integer("pid")) s.pid = *v;
  str("job", s.job);
  str("task", s.task);
  if (auto v = integer("attempt")) s.attempt = static_cast<int>(*v);
  str("note", s.note);
  return s;
}

// A status file changes twice per run: written beside its place and renamed
// over it, so readers see the old or the new whole, but without waiting for
// the disk, which would cost more than a short run. After a power failure a
// status may be older than the run; the run is then run again, not lost.
void replaceFileQuickly(const std::string& path, const std::string& text) {
  std::string tmp = path + "." + std::to_string(::getpid()) + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw SaveError(path, std::strerror(errno));
  const char* p = text.data();
  std::size_t left = text.size();
  while (left) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      throw SaveError(path, std::strerror(err));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw SaveError(path, std::strerror(err));
  }
}

void writeRunStatus(const std::string& path, const RunStatus& s) {
  json j;
  j["state"] = stateName(s.state);
  if (s.exitCode) j["exit_code"] = *s.exitCode;
  if (s.signal) j["signal"] = *s.signal;
  if (!s.started.empty()) j["started"] = s.started;
  if (!s.ended.empty()) j["ended"] = s.ended;
  if (s.seconds >= 0) j["seconds"] = std::round(s.seconds * 1000) / 1000;
  if (!s.host.empty()) j["host"] = s.host;
  if (s.pid) j["pid"] = s.pid;
  if (!s.job.empty()) j["job"] = s.job;
  if (!s.task.empty()) j["task"] = s.task;
  if (s.attempt) j["attempt"] = s.attempt;
  if (!s.note.empty()) j["note"] = s.note;
  replaceFileQuickly(path, j.dump(2) + "\n");
}

std::string utcNow() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string hostName() {
  if (const char* node = std::getenv("SLURMD_NODENAME"); node && *node) return node;
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return "unknown";
  return buf;
}

}  // namespace pellumar
