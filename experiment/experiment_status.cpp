#include "experiment/experiment_status.h"

#include <fstream>
#include <iterator>
#include <map>
#include <sys/stat.h>
#include <tuple>

#include <nlohmann/json.hpp>

#include "experiment/folder_lock.h"
#include "experiment/sha256.h"

namespace pellumar {

ExperimentStatus readExperimentStatus(const ExperimentFolder& folder, bool askSlurm) {
  ExperimentStatus st;
  // The scheduler first: a task that ends between the two looks finished,
  // never lost.
  if (askSlurm) st.scheduler = askScheduler(folder);
  st.runs.resize(static_cast<std::size_t>(folder.runs));
  for (long long n = 1; n <= folder.runs; ++n) {
    RunStatus& s = st.runs[static_cast<std::size_t>(n - 1)];
    if (auto read = readRunStatus(folder.runFile(n, runs_folder::kStatus))) s = std::move(*read);
    if (s.state == RunState::Queued || s.state == RunState::Running) {
      if (s.job.empty()) {
        if (s.state == RunState::Running && !lockIsHeld(folder.runFile(n, runs_folder::kRunLock))) {
          s.state = RunState::Lost;
          s.note = "its runner is gone";
        }
      } else if (st.scheduler.reachable) {
        auto t = st.scheduler.tasks.find(s.job + "_" + s.task);
        if (t == st.scheduler.tasks.end()) {
          s.state = RunState::Lost;
          s.note = "the scheduler no longer knows job " + s.job + " task " + s.task;
        } else if (t->second.state == "PENDING" || t->second.state == "REQUEUED") {
          s.state = RunState::Queued;
        } else {
          s.state = RunState::Running;
          if (s.host.empty()) s.host = t->second.node;
        }
      }
    }
    ++st.counts[static_cast<std::size_t>(s.state)];
  }
  return st;
}

std::string lastErrorLine(const ExperimentFolder& folder, long long run) {
  std::ifstream in(folder.runFile(run, runs_folder::kEngineErr), std::ios::binary);
  if (!in) return {};
  // Only the end of a long file matters.
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  in.seekg(std::max<std::streamoff>(0, size - 4096));
  std::string tail((std::istreambuf_iterator<char>(in)), {});
  std::size_t end = tail.find_last_not_of(" \t\r\n");
  if (end == std::string::npos) return {};
  std::size_t start = tail.find_last_of('\n', end);
  std::string line = tail.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
  if (line.size() > 200) line = line.substr(0, 197) + "...";
  return line;
}

std::vector<VerifyProblem> verifyExperiment(const ExperimentFolder& folder) {
  std::vector<VerifyProblem> problems;
  using Identity = std::tuple<dev_t, ino_t, off_t, long long>;
  std::map<Identity, std::string> hashed;
  for (long long n = 1; n <= folder.runs; ++n) {
    std::ifstream in(folder.runFile(n, runs_folder::kRunJson), std::ios::binary);
    auto j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_object() || !j.contains("inputs") || !j["inputs"].is_object()) {
      problems.push_back({n, runs_folder::kRunJson, "missing or unreadable"});
      continue;
    }
    for (const auto& [name, sha] : j["inputs"].items()) {
      std::string path = folder.runFile(n, name);
      struct stat stt {};
      if (::stat(path.c_str(), &stt) != 0) {
        problems.push_back({n, name, "missing"});
        continue;
      }
      Identity id{stt.st_dev, stt.st_ino, stt.st_size,
                  static_cast<long long>(stt.st_mtim.tv_sec) * 1000000000LL + stt.st_mtim.tv_nsec};
      auto it = hashed.find(id);
      std::string now;
      if (it != hashed.end()) {
        now = it->second;
      } else {
        try {
          now = sha256File(path);
        } catch (const std::exception&) {
          problems.push_back({n, name, "unreadable"});
          continue;
        }
        hashed.emplace(id, now);
      }
      if (!sha.is_string() || now != sha.get<std::string>()) problems.push_back({n, name, "differs from the plan"});
    }
  }
  return problems;
}

}  // namespace pellumar
