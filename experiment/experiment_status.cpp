/*
 * Reads where every run of a runs folder stands, turning a queued or running status whose runner
 * or SLURM task has vanished into lost or orphaned, fetches the last line of a run's engine.err,
 * and re-hashes each run's listed inputs against its run.json. readExperimentStatus asks the
 * scheduler once, before any run folder is read, then reads the folders in parallel, each worker
 * writing only its own slot, and tallies the states afterwards. verifyExperiment caches hashes by
 * file identity, so one file reached from many runs is read once.
 */
#include "experiment/experiment_status.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <tuple>

#include "experiment/folder_lock.h"
#include "experiment/json_text.h"
#include "experiment/parallel.h"
#include "experiment/sha256.h"

namespace pellumar {

namespace fs = std::filesystem;

// A pid alone could be a reused one; the start time and boot pin the exact process, and the host
// check stops a pid recorded on another machine from matching a local process.
bool engineStillRuns(const RunStatus& s) {
  return s.pid > 0 && s.host == hostName() && isAlive({s.pid, s.pidStart, s.boot});
}

ExperimentStatus readExperimentStatus(const ExperimentFolder& folder, bool askSlurm) {
  ExperimentStatus st;
  // The scheduler first: a task that ends between the two looks finished,
  // never lost.
  if (askSlurm) st.scheduler = askScheduler(folder);
  st.runs.resize(static_cast<std::size_t>(folder.runs));
  // Each run's status lands in its own place: they are read side by side.
  parallelFor(st.runs.size(), [&](std::size_t i) {
    const long long n = static_cast<long long>(i) + 1;
    RunStatus& s = st.runs[i];
    struct stat dir {};
    // lstat, so a symbolic link in the run folder's place is not followed; when lstat fails, dir
    // stays zeroed and the note says missing.
    if (::lstat(folder.runDir(n).c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) {
      s.state = RunState::Lost;
      s.note = "its folder " + folder.runDir(n) + (S_ISLNK(dir.st_mode) ? " is a symbolic link" : " is missing");
      return;
    }
    // An unreadable status file leaves s as default-constructed.
    if (auto read = readRunStatus(folder.runFile(n, runs_folder::kStatus))) s = std::move(*read);
    // Only queued or running runs are reconsidered; every other state stands as the status file
    // gives it.
    if (s.state == RunState::Queued || s.state == RunState::Running) {
      // A run with no job is local and is judged by its run lock; a local run that is still queued
      // is left alone.
      if (s.job.empty()) {
        if (s.state == RunState::Running && !lockIsHeld(folder.runFile(n, runs_folder::kRunLock))) {
          if (engineStillRuns(s)) {
            s.state = RunState::Orphaned;
            s.note = "engine pid " + std::to_string(s.pid) + " still running";
          } else {
            s.state = RunState::Lost;
            s.note = "its runner is gone";
          }
        }
      } else if (st.scheduler.reachable) {
        // Tasks are keyed "job_task": job 812, task 3 is looked up as "812_3".
        auto t = st.scheduler.tasks.find(s.job + "_" + s.task);
        if (t == st.scheduler.tasks.end()) {
          s.state = RunState::Lost;
          s.note = "the scheduler no longer knows job " + s.job + " task " + s.task;
        } else if (t->second.state == "PENDING" || t->second.state == "REQUEUED") {
          s.state = RunState::Queued;
        } else if (s.state == RunState::Running && s.host.empty()) {
          s.host = t->second.node;
        }
        // A queued run of a task that runs waits for its turn in that task.
      }
    }
  });
  // counts is indexed by the state's enum value and filled only after the parallel loop, so no
  // counter is shared between workers.
  for (const RunStatus& s : st.runs) ++st.counts[static_cast<std::size_t>(s.state)];
  return st;
}

std::string lastErrorLine(const ExperimentFolder& folder, long long run) {
  // Only the end of a long file matters; a link or a FIFO in its place is
  // not read.
  int fd = ::open(folder.runFile(run, runs_folder::kEngineErr).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  std::string tail;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    tail.resize(4096);
    // Reads the last 4096 bytes, or from offset 0 when the file is shorter.
    ssize_t n = ::pread(fd, tail.data(), tail.size(), std::max<off_t>(0, st.st_size - 4096));
    // A failed read (-1) leaves tail empty, so the result is "".
    tail.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  ::close(fd);
  // Trailing blank lines are skipped: a tail ending "bad value\n\n" gives "bad value".
  std::size_t end = tail.find_last_not_of(" \t\r\n");
  if (end == std::string::npos) return {};
  std::size_t start = tail.find_last_of('\n', end);
  // With no newline before end, the whole tail counts as the line, which may be cut at its start
  // by the 4096-byte window.
  std::string line = tail.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
  // Keeps at most 200 characters: 197 of the line plus "...".
  if (line.size() > 200) line = line.substr(0, 197) + "...";
  return line;
}

std::vector<VerifyProblem> verifyExperiment(const ExperimentFolder& folder) {
  std::vector<VerifyProblem> problems;
  using Identity = std::tuple<dev_t, ino_t, off_t, long long>;
  // Hash per file identity, shared across every run of this call.
  std::map<Identity, std::string> hashed;
  for (long long n = 1; n <= folder.runs; ++n) {
    nlohmann::ordered_json j;
    // Any failure to read or parse leaves j null, which the next check reports as missing or
    // unreadable.
    try {
      if (auto text = readSmallFile(folder.runFile(n, runs_folder::kRunJson), kMaxStatusBytes))
        j = parseJsonOrDiscarded(*text);
    } catch (const std::exception&) {
    }
    if (!j.is_object() || !j.contains("inputs") || !j["inputs"].is_object()) {
      problems.push_back({n, runs_folder::kRunJson, "missing or unreadable"});
      continue;
    }
    const nlohmann::ordered_json& inputs = j["inputs"];
    // Every run reads these two; a run.json that lists neither would
    // otherwise pass with nothing checked.
    for (const char* name : {runs_folder::kConf, runs_folder::kSetup})
      if (!inputs.contains(name)) problems.push_back({n, name, "is not listed in " + std::string(runs_folder::kRunJson)});
    for (const auto& [name, sha] : inputs.items()) {
      const fs::path rel = fs::path(name).lexically_normal();
      // lexically_normal first, so "a/../../x" becomes "../x" and is refused.
      if (name.empty() || rel.is_absolute() || rel.empty() || *rel.begin() == "..") {
        problems.push_back({n, name, "names a file outside the run folder"});
        continue;
      }
      std::string path = folder.runFile(n, name);
      // Not blocking, and plain files only: a FIFO or a device planted in
      // an input's place must not hang or feed the hash.
      int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        problems.push_back({n, name, errno == ENOENT ? "missing" : "unreadable"});
        continue;
      }
      struct stat stt {};
      if (::fstat(fd, &stt) != 0 || !S_ISREG(stt.st_mode)) {
        ::close(fd);
        problems.push_back({n, name, "is not a plain file"});
        continue;
      }
      // Includes the modification time in nanoseconds, so a file rewritten in place with the same
      // size is hashed afresh.
      Identity id{stt.st_dev, stt.st_ino, stt.st_size,
                  static_cast<long long>(stt.st_mtim.tv_sec) * 1000000000LL + stt.st_mtim.tv_nsec};
      auto it = hashed.find(id);
      std::string now;
      if (it != hashed.end()) {
        now = it->second;
      } else {
        try {
          now = sha256Fd(fd, path);
        } catch (const std::exception&) {
          ::close(fd);
          problems.push_back({n, name, "unreadable"});
          continue;
        }
        hashed.emplace(id, now);
      }
      ::close(fd);
      // A recorded hash that is not a string counts as differing.
      if (!sha.is_string() || now != sha.get<std::string>()) problems.push_back({n, name, "differs from the plan"});
    }
  }
  return problems;
}

}  // namespace pellumar
