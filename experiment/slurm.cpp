#include "experiment/slurm.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "experiment/process.h"
#include "experiment/runner.h"
#include "io/atomic_file.h"

namespace pellumar {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

constexpr const char* kJobsFile = "jobs.json";
constexpr long long kDefaultMaxArraySize = 1001;

std::string slurmDir(const ExperimentFolder& f) { return f.file(runs_folder::kSlurm); }

json readJobs(const ExperimentFolder& f) {
  std::string path = slurmDir(f) + "/" + kJobsFile;
  std::optional<std::string> text;
  try {
    text = readSmallFile(path, 64 << 20);
  } catch (const std::exception& e) {
    throw SlurmError(e.what());
  }
  if (!text) return json{{"submissions", json::array()}};
  json j = json::parse(*text, nullptr, false);
  if (!j.is_object() || !j.contains("submissions") || !j["submissions"].is_array())
    throw SlurmError(path + " is not readable");
  return j;
}

const json* submissionOf(const json& jobs, const std::string& list) {
  for (const auto& s : jobs["submissions"])
    if (s.value("list", "") == list) return &s;
  return nullptr;
}

Captured slurmCommand(const std::vector<std::string>& argv) {
  try {
    return runCaptured(argv);
  } catch (const SpawnError& e) {
    throw SlurmError(std::string(e.what()) + " (is SLURM installed, and SLURM_CONF set where needed?)");
  }
}

std::string firstLine(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  auto nl = s.find('\n');
  return nl == std::string::npos ? s : s.substr(0, nl);
}

// The cluster's largest array index plus one; SLURM's default when unknown.
long long maxArraySize() {
  Captured c;
  try {
    c = runCaptured({"scontrol", "show", "config"});
  } catch (const SpawnError&) {
    return kDefaultMaxArraySize;
  }
  std::istringstream in(c.out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("MaxArraySize", 0) != 0) continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) break;
    long long v = std::atoll(line.c_str() + eq + 1);
    if (v > 1) return v;
  }
  return kDefaultMaxArraySize;
}

// sbatch expands "%" in file names; a literal one is written "%%".
std::string escapePercent(const std::string& s) {
  std::string out;
  for (char c : s) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

}  // namespace

std::string shellQuote(const std::string& word) {
  if (!word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-./=:,+@%") == std::string::npos)
    return word;
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::optional<double> slurmDuration(const std::string& text) {
  std::string t = text;
  long long days = 0;
  bool hasDays = false;
  if (auto dash = t.find('-'); dash != std::string::npos) {
    std::string d = t.substr(0, dash);
    if (d.empty() || d.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    days = std::atoll(d.c_str());
    hasDays = true;
    t = t.substr(dash + 1);
  }
  std::vector<long long> parts;
  std::stringstream in(t);
  for (std::string p; std::getline(in, p, ':');) {
    if (p.empty() || p.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    parts.push_back(std::atoll(p.c_str()));
  }
  if (parts.empty() || parts.size() > 3) return std::nullopt;
  long long s;
  if (hasDays) {  // D-HH, D-HH:MM, D-HH:MM:SS
    s = parts[0] * 3600 + (parts.size() > 1 ? parts[1] * 60 : 0) + (parts.size() > 2 ? parts[2] : 0);
  } else if (parts.size() == 1) {  // MM
    s = parts[0] * 60;
  } else if (parts.size() == 2) {  // MM:SS
    s = parts[0] * 60 + parts[1];
  } else {
    s = parts[0] * 3600 + parts[1] * 60 + parts[2];
  }
  return static_cast<double>(days * 86400 + s);
}

SchedulerView askScheduler(const ExperimentFolder& folder) {
  SchedulerView v;
  json jobs = readJobs(folder);
  if (jobs["submissions"].empty()) return v;
  v.asked = true;
  Captured c;
  try {
    c = runCaptured({"squeue", "--noheader", "--array", "--format=%i|%T|%N"});
  } catch (const SpawnError& e) {
    v.problem = e.what();
    return v;
  }
  if (c.exit.exitCode != 0) {
    v.problem = "squeue failed: " + firstLine(c.err);
    return v;
  }
  v.reachable = true;
  std::istringstream in(c.out);
  for (std::string line; std::getline(in, line);) {
    auto a = line.find('|'), b = line.find('|', a == std::string::npos ? a : a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    v.tasks[line.substr(0, a)] = {line.substr(a + 1, b - a - 1), line.substr(b + 1)};
  }
  return v;
}

std::vector<std::string> liveJobs(const ExperimentFolder& folder, const SchedulerView& view) {
  std::set<std::string> live;
  for (const auto& [id, task] : view.tasks) live.insert(id.substr(0, id.find('_')));
  std::vector<std::string> out;
  json jobs = readJobs(folder);
  for (const auto& s : jobs["submissions"])
    for (const auto& j : s["jobs"]) {
      std::string id = j.value("id", "");
      if (live.count(id)) out.push_back(id);
    }
  return out;
}

SubmitResult submitToSlurm(const ExperimentFolder& folder, const SubmitOptions& o) {
  // The runs to submit: as `run` would choose them.
  std::vector<long long> runs;
  for (long long n = 1; n <= folder.runs; ++n) {
    auto s = readRunStatus(folder.runFile(n, runs_folder::kStatus));
    if (!s) {
      runs.push_back(n);
      continue;
    }
    switch (s->state) {
      case RunState::Finished: break;
      case RunState::Failed:
      case RunState::TimedOut:
        if (o.retryFailed) runs.push_back(n);
        break;
      default: runs.push_back(n);
    }
  }
  SubmitResult result;
  if (runs.empty()) return result;

  std::string dir = slurmDir(folder);
  fs::create_directories(dir + "/logs");
  json jobs = readJobs(folder);
  int k = static_cast<int>(jobs["submissions"].size()) + 1;
  std::string list = "submit-" + std::to_string(k) + ".list";
  std::string script = "submit-" + std::to_string(k) + ".sh";
  std::string listText;
  for (long long n : runs) listText += std::to_string(n) + "\n";
  writeFileAtomically(dir + "/" + list, listText);

  std::string root = fs::absolute(folder.root).lexically_normal().string();
  long long chunk = std::max(1LL, maxArraySize() - 1);
  std::vector<std::string> common = {"sbatch", "--parsable", "--job-name=pellumar-" + folder.name,
                                     "--output=" + escapePercent(root + "/" + runs_folder::kSlurm) + "/logs/%A_%a.out",
                                     "--chdir=" + root};
  if (!o.partition.empty()) common.push_back("--partition=" + o.partition);
  if (!o.time.empty()) common.push_back("--time=" + o.time);
  common.insert(common.end(), o.sbatchArgs.begin(), o.sbatchArgs.end());

  std::string scriptPath = root + "/" + runs_folder::kSlurm + "/" + script;
  std::string name = folder.name;  // kept to one comment line whatever it holds
  for (char& ch : name)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';
  std::string body =
      "#!/bin/sh\n"
      "# Pellumar experiment \"" + name + "\", submission " + std::to_string(k) + ": " +
      std::to_string(runs.size()) + " runs, one run number per line in " + list + ".\n"
      "# Array task i of the array submitted with offset O runs the run on line O + i + 1.\n"
      "# Submitted with:\n";
  // One array per chunk of the run list; its offset is the script's argument.
  auto countFrom = [&](long long offset) {
    return std::min<long long>(chunk, static_cast<long long>(runs.size()) - offset);
  };
  auto arrayCommand = [&](long long offset) {
    long long count = countFrom(offset);
    std::vector<std::string> argv = common;
    argv.push_back("--array=0-" + std::to_string(count - 1) + (o.maxParallel > 0 ? "%" + std::to_string(o.maxParallel) : ""));
    argv.push_back(scriptPath);
    argv.push_back(std::to_string(offset));
    return argv;
  };
  for (long long offset = 0; offset < static_cast<long long>(runs.size()); offset += chunk) {
    std::vector<std::string> argv = arrayCommand(offset);
    body += "#  ";
    for (const auto& a : argv) body += " " + shellQuote(a);
    body += "\n";
  }
  body += "exec " + shellQuote(o.cli) + " experiment task " + shellQuote(root) + " --list " + shellQuote(list) +
          " \"$(( ${1:-0} + SLURM_ARRAY_TASK_ID ))\"\n";
  writeFileAtomically(scriptPath, body);
  ::chmod(scriptPath.c_str(), 0755);
  result.script = scriptPath;
  result.submission = k;

  json submission;
  submission["number"] = k;
  submission["list"] = list;
  submission["script"] = script;
  submission["submitted"] = utcNow();
  submission["time"] = o.time;
  submission["engine"] = o.engine;
  submission["jobs"] = json::array();
  auto record = [&] {
    json all = jobs;
    all["submissions"].push_back(submission);
    writeFileAtomically(dir + "/" + kJobsFile, all.dump(2) + "\n");
  };
  for (long long offset = 0; offset < static_cast<long long>(runs.size()); offset += chunk) {
    long long count = countFrom(offset);
    Captured c = slurmCommand(arrayCommand(offset));
    std::string id = firstLine(c.out);
    id = id.substr(0, id.find(';'));  // "JOBID;CLUSTER" on federated clusters
    if (c.exit.exitCode != 0 || id.empty() || id.find_first_not_of("0123456789") != std::string::npos) {
      record();  // what was submitted so far stays known
      throw SlurmError("sbatch failed" + (result.jobs.empty() ? std::string() : " after submitting job(s) " + result.jobs.front() + "...") +
                       ": " + firstLine(c.err.empty() ? c.out : c.err));
    }
    result.jobs.push_back(id);
    submission["jobs"].push_back(json{{"id", id}, {"offset", offset}, {"count", count}});
    for (long long i = 0; i < count; ++i) {
      long long run = runs[static_cast<std::size_t>(offset + i)];
      RunStatus s;
      if (auto before = readRunStatus(folder.runFile(run, runs_folder::kStatus))) {
        s.attempt = before->attempt;
        if (before->state != RunState::Planned && before->state != RunState::Queued) setAsideOutputs(folder, run);
      }
      s.state = RunState::Queued;
      s.job = id;
      s.task = std::to_string(i);
      s.started.clear();
      writeRunStatus(folder.runFile(run, runs_folder::kStatus), s);
    }
    result.runs += count;
  }
  record();
  return result;
}

std::vector<std::string> cancelSlurmJobs(const ExperimentFolder& folder) {
  json jobs = readJobs(folder);
  if (jobs["submissions"].empty()) return {};
  SchedulerView view = askScheduler(folder);
  if (!view.reachable) throw SlurmError("cannot ask the scheduler: " + view.problem);
  std::vector<std::string> live = liveJobs(folder, view);
  // Tasks told to stop by a cancel record interrupted, not timed-out.
  for (const auto& s : jobs["submissions"])
    writeFileAtomically(slurmDir(folder) + "/" + s.value("list", "") + ".cancelled", utcNow() + "\n");
  if (!live.empty()) {
    std::vector<std::string> argv = {"scancel"};
    argv.insert(argv.end(), live.begin(), live.end());
    Captured c = slurmCommand(argv);
    if (c.exit.exitCode != 0) throw SlurmError("scancel failed: " + firstLine(c.err));
  }
  std::set<std::string> ids(live.begin(), live.end());
  for (long long n = 1; n <= folder.runs; ++n) {
    std::string path = folder.runFile(n, runs_folder::kStatus);
    auto s = readRunStatus(path);
    if (!s || s->state != RunState::Queued || !ids.count(s->job)) continue;
    s->state = RunState::Interrupted;
    s->ended = utcNow();
    s->note = "cancelled before it started";
    writeRunStatus(path, *s);
  }
  return live;
}

long long runOfTask(const ExperimentFolder& folder, const std::string& list, long long index) {
  if (list.empty()) return index;
  if (list.find('/') != std::string::npos) throw SlurmError("--list names a file in " + slurmDir(folder) + ", not a path");
  std::ifstream in(slurmDir(folder) + "/" + list);
  if (!in) throw SlurmError("cannot read " + slurmDir(folder) + "/" + list);
  long long line = 0;
  for (std::string text; std::getline(in, text);)
    if (line++ == index) return std::atoll(text.c_str());
  throw SlurmError(list + " has no line " + std::to_string(index + 1));
}

double submissionTimeLimit(const ExperimentFolder& folder, const std::string& list) {
  json jobs = readJobs(folder);
  const json* s = submissionOf(jobs, list);
  if (!s) return 0;
  auto d = slurmDuration(s->value("time", ""));
  return d ? *d : 0;
}

bool submissionCancelled(const ExperimentFolder& folder, const std::string& list) {
  std::error_code ec;
  return fs::exists(slurmDir(folder) + "/" + list + ".cancelled", ec);
}

}  // namespace pellumar
