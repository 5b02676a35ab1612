/*
 * Drives a SLURM cluster for a runs folder. submitToSlurm picks the runs to do and writes
 * slurm/submit-K.list (one run number per line) and a shell script; it submits them as one or more
 * job arrays through sbatch, marks each run queued and records the submission in slurm/jobs.json.
 * Each array task's script adds an offset argument to SLURM_ARRAY_TASK_ID, and runsOfTask turns
 * that number back into lines of the list. askScheduler and liveJobs read squeue for the
 * submissions not forgotten; cancelSlurmJobs and forgetCluster turn queued runs into interrupted
 * or lost ones. jobs.json is the shared record: the functions that change it read it whole first
 * and replace it atomically.
 */
#include "experiment/slurm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "experiment/json_text.h"
#include "experiment/process.h"
#include "experiment/runner.h"
#include "io/atomic_file.h"

namespace pellumar {

namespace fs = std::filesystem;
using json = Json;

namespace {

// Holds a "submissions" array; each entry has its number, list, script, time limits, engine, the
// jobs submitted and an optional forgotten flag.
constexpr const char* kJobsFile = "jobs.json";
// Used when scontrol cannot be started or reports no usable MaxArraySize; arrays then hold at most
// 1000 tasks.
constexpr long long kDefaultMaxArraySize = 1001;

std::string slurmDir(const ExperimentFolder& f) { return f.file(runs_folder::kSlurm); }

// A missing jobs.json reads as no submissions. Read errors are rethrown as SlurmError, and so is
// any document that is not an object with a submissions array.
json readJobs(const ExperimentFolder& f) {
  std::string path = slurmDir(f) + "/" + kJobsFile;
  std::optional<std::string> text;
  try {
    text = readSmallFile(path, 64 << 20);
  } catch (const std::exception& e) {
    throw SlurmError(e.what());
  }
  if (!text) return json{{"submissions", json::array()}};
  json j = parseJsonOrDiscarded(*text);
  if (!j.is_object() || !j.contains("submissions") || !j["submissions"].is_array())
    throw SlurmError(path + " is not readable");
  return j;
}

// First submission with this list name, or null; names do not repeat, because each submission
// takes the next number.
const json* submissionOf(const json& jobs, const std::string& list) {
  for (const auto& s : jobs["submissions"])
    if (s.value("list", "") == list) return &s;
  return nullptr;
}

bool forgotten(const json& submission) { return submission.value("forgotten", false); }

// False when there are no submissions or all are forgotten; callers then do not run squeue at all.
bool anyAsked(const json& jobs) {
  for (const auto& s : jobs["submissions"])
    if (!forgotten(s)) return true;
  return false;
}

std::string secondsText(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g s", s);
  return buf;
}

// A scheduler command, stopped when it takes longer than limit seconds.
Captured slurmCommand(const std::vector<std::string>& argv, double limit) {
  Captured c;
  try {
    c = runCaptured(argv, limit);
  } catch (const SpawnError& e) {
    throw SlurmError(std::string(e.what()) + " (is SLURM installed, and SLURM_CONF set where needed?)");
  }
  if (c.timedOut)
    throw SlurmError(argv[0] + " did not answer within " + secondsText(limit) +
                     " (is the cluster's controller reachable, and SLURM_CONF right?)");
  // A non-zero exit is not raised here: each caller checks c.exit itself and words its own
  // message.
  return c;
}

// sbatch's time format, D-HH:MM:SS.
std::string slurmTimeText(double seconds) {
  // Rounded up to whole seconds: 3725.2 becomes 3726, written "0-01:02:06".
  long long s = static_cast<long long>(std::ceil(seconds));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld-%02lld:%02lld:%02lld", s / 86400, s / 3600 % 24, s / 60 % 60, s % 60);
  return buf;
}

// Trailing line ends are stripped first, so "ok\r\n" gives "ok" and "a\nb\n" gives "a".
std::string firstLine(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  auto nl = s.find('\n');
  return nl == std::string::npos ? s : s.substr(0, nl);
}

// The cluster's largest array index plus one; SLURM's default when unknown.
long long maxArraySize() {
  Captured c;
  try {
    // A scontrol that cannot be started falls back to the default; one that starts but does not
    // answer throws.
    c = runCaptured({"scontrol", "show", "config"}, kSchedulerQuerySeconds);
  } catch (const SpawnError&) {
    return kDefaultMaxArraySize;
  }
  if (c.timedOut) throw SlurmError("scontrol did not answer within " + secondsText(kSchedulerQuerySeconds) +
                                   " (is the cluster's controller reachable, and SLURM_CONF right?)");
  std::istringstream in(c.out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("MaxArraySize", 0) != 0) continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) break;
    // For "MaxArraySize = 5001", atoll skips the spaces after '=' and stops at the first
    // non-digit, giving 5001; values of 0 or 1 are passed over, and a MaxArraySize line without
    // '=' ends the search with the default.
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
    // "a%b" becomes "a%%b".
    if (c == '%') out += '%';
  }
  return out;
}

}  // namespace

std::string shellQuote(const std::string& word) {
  // Non-empty words made only of these characters go out as they are; anything else, the empty
  // word included, is wrapped in single quotes.
  if (!word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-./=:,+@%") == std::string::npos)
    return word;
  std::string out = "'";
  for (char c : word) {
    // A single quote closes the quoting, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::optional<double> slurmDuration(const std::string& text) {
  std::string t = text;
  long long days = 0;
  bool hasDays = false;
  // Digits before the first dash are days; a second dash stays in t and makes its part fail the
  // digit check below.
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
    // Empty or non-digit parts reject the text, so UNLIMITED and "1::2" both give nullopt.
    if (p.empty() || p.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    parts.push_back(std::atoll(p.c_str()));
  }
  if (parts.empty() || parts.size() > 3) return std::nullopt;
  long long s;
  // "1-02:30" is 86400 + 2 x 3600 + 30 x 60 = 95400 s. Without days, one number is minutes ("90"
  // is 5400 s) and two are minutes and seconds ("5:30" is 330 s).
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
  // With no live submission, squeue is not run and asked stays false.
  if (!anyAsked(jobs)) return v;
  v.asked = true;
  Captured c;
  try {
    // With --array, squeue gives each array task its own line as JOB_TASK|STATE|NODES.
    c = runCaptured({"squeue", "--noheader", "--array", "--format=%i|%T|%N"}, kSchedulerQuerySeconds);
  } catch (const SpawnError& e) {
    // Failures of squeue are kept in problem with reachable false rather than thrown, unlike an
    // unreadable jobs.json.
    v.problem = e.what();
    return v;
  }
  if (c.timedOut) {
    v.problem = "squeue did not answer within " + secondsText(kSchedulerQuerySeconds);
    return v;
  }
  if (c.exit.exitCode != 0) {
    v.problem = "squeue failed: " + firstLine(c.err);
    return v;
  }
  v.reachable = true;
  std::istringstream in(c.out);
  for (std::string line; std::getline(in, line);) {
    // b is searched after a, and a search from npos also fails, so lines with fewer than two '|'
    // are skipped. "1234_7|RUNNING|node12" stores tasks["1234_7"] = {RUNNING, node12}.
    auto a = line.find('|'), b = line.find('|', a == std::string::npos ? a : a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    v.tasks[line.substr(0, a)] = {line.substr(a + 1, b - a - 1), line.substr(b + 1)};
  }
  return v;
}

std::vector<std::string> liveJobs(const ExperimentFolder& folder, const SchedulerView& view) {
  std::set<std::string> live;
  // "1234_7" counts as job 1234. Only jobs recorded in jobs.json are kept, in its order, so other
  // jobs squeue shows are ignored.
  for (const auto& [id, task] : view.tasks) live.insert(id.substr(0, id.find('_')));
  std::vector<std::string> out;
  json jobs = readJobs(folder);
  for (const auto& s : jobs["submissions"])
    if (!forgotten(s))
      for (const auto& j : s["jobs"]) {
        std::string id = j.value("id", "");
        if (live.count(id)) out.push_back(id);
      }
  return out;
}

SubmitResult submitToSlurm(const ExperimentFolder& folder, const SubmitOptions& o) {
  // The runs to submit: as `run` would choose them.
  std::vector<long long> runs;
  // A run without a status file has never been tried and is taken.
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
      // Every other state is submitted, queued and running included.
      default: runs.push_back(n);
    }
  }
  SubmitResult result;
  if (runs.empty()) return result;

  // runsPerTask below 1 counts as 1. Ten runs at 3 per task make (10 + 2) / 3 = 4 tasks, the last
  // holding one run.
  const long long perTask = std::max(1, o.runsPerTask);
  const long long tasks = (static_cast<long long>(runs.size()) + perTask - 1) / perTask;
  // A task's time: its runs' in turn, and a minute for starting them.
  std::string taskTime = o.time;
  // With time "1:00:00" and 3 runs per task, 3 x 3600 + 60 = 10860 s is asked, written
  // "0-03:01:00". A time slurmDuration cannot read, such as UNLIMITED, is passed on unchanged.
  if (perTask > 1)
    if (auto perRun = slurmDuration(o.time)) taskTime = slurmTimeText(*perRun * static_cast<double>(perTask) + 60);

  std::string dir = slurmDir(folder);
  fs::create_directories(dir + "/logs");
  json jobs = readJobs(folder);
  // Forgotten submissions still count, so submission numbers and list and script names never
  // repeat within a folder.
  int k = static_cast<int>(jobs["submissions"].size()) + 1;
  std::string list = "submit-" + std::to_string(k) + ".list";
  std::string script = "submit-" + std::to_string(k) + ".sh";
  std::string listText;
  for (long long n : runs) listText += std::to_string(n) + "\n";
  // The list is written before any sbatch, since tasks find their runs by line in it.
  writeFileAtomically(dir + "/" + list, listText);

  std::string root = fs::absolute(folder.root).lexically_normal().string();
  // With the default 1001 each array holds 1000 tasks: 2500 tasks become arrays at offsets 0, 1000
  // and 2000 holding 1000, 1000 and 500.
  long long chunk = std::max(1LL, maxArraySize() - 1);
  // sbatch replaces %A and %a in --output with the job and array task ids; the folder path is
  // escaped, so a '%' in it stays literal.
  std::vector<std::string> common = {"sbatch", "--parsable", "--job-name=pellumar-" + folder.name,
                                     "--output=" + escapePercent(root + "/" + runs_folder::kSlurm) + "/logs/%A_%a.out",
                                     "--chdir=" + root};
  if (!o.partition.empty()) common.push_back("--partition=" + o.partition);
  if (!taskTime.empty()) common.push_back("--time=" + taskTime);
  common.insert(common.end(), o.sbatchArgs.begin(), o.sbatchArgs.end());

  std::string scriptPath = root + "/" + runs_folder::kSlurm + "/" + script;
  std::string name = folder.name;  // kept to one comment line whatever it holds
  for (char& ch : name)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';
  std::string per = perTask == 1 ? "the run on line O + i + 1"
                                 : "the runs on lines (O + i) x " + std::to_string(perTask) + " + 1 ... in turn";
  std::string body =
      "#!/bin/sh\n"
      "# Pellumar experiment \"" + name + "\", submission " + std::to_string(k) + ": " +
      std::to_string(runs.size()) + " runs, one run number per line in " + list + ".\n"
      "# Array task i of the array submitted with offset O runs " + per + ".\n"
      "# Submitted with (each array after the one before when tasks at once are limited):\n";
  // One array per chunk of the tasks; its offset is the script's argument.
  auto countFrom = [&](long long offset) { return std::min<long long>(chunk, tasks - offset); };
  // "%M" after the range caps how many of this array's tasks run at once. The offset follows the
  // script path, so the script gets it as $1.
  auto arrayCommand = [&](long long offset, const std::string& after) {
    long long count = countFrom(offset);
    std::vector<std::string> argv = common;
    argv.push_back("--array=0-" + std::to_string(count - 1) + (o.maxParallel > 0 ? "%" + std::to_string(o.maxParallel) : ""));
    if (!after.empty()) argv.push_back("--dependency=afterany:" + after);
    argv.push_back(scriptPath);
    argv.push_back(std::to_string(offset));
    return argv;
  };
  for (long long offset = 0; offset < tasks; offset += chunk) {
    // The script's header shows each command quoted for sh; its dependency reads PREVIOUS because
    // no job id exists yet when the script is written.
    std::vector<std::string> argv = arrayCommand(offset, offset > 0 && o.maxParallel > 0 ? "PREVIOUS" : "");
    body += "#  ";
    for (const auto& a : argv) body += " " + shellQuote(a);
    body += "\n";
  }
  body += "exec " + shellQuote(o.cli) + " experiment task " + shellQuote(root) + " --list " + shellQuote(list) +
          (perTask > 1 ? " --runs-per-task " + std::to_string(perTask) : std::string()) +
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
  submission["task_time"] = taskTime;
  submission["runs_per_task"] = perTask;
  submission["engine"] = o.engine;
  submission["jobs"] = json::array();
  // Appends the submission, with the jobs submitted so far, to the jobs.json read above and
  // replaces the file.
  auto record = [&] {
    json all = jobs;
    all["submissions"].push_back(submission);
    writeFileAtomically(dir + "/" + kJobsFile, jsonText(all) + "\n");
  };
  std::string previous;
  for (long long offset = 0; offset < tasks; offset += chunk) {
    long long count = countFrom(offset);
    Captured c;
    try {
      // With maxParallel, each array after the first waits (afterany) for the one before, whatever
      // its outcome; without it the arrays do not depend on each other.
      c = slurmCommand(arrayCommand(offset, o.maxParallel > 0 ? previous : ""), kSchedulerSubmitSeconds);
    } catch (const SlurmError& e) {
      record();  // what was submitted so far stays known
      throw SlurmError(std::string(e.what()) +
                       (result.jobs.empty() ? std::string() : " after submitting job(s) " + result.jobs.front() + "..."));
    }
    std::string id = firstLine(c.out);
    id = id.substr(0, id.find(';'));  // "JOBID;CLUSTER" on federated clusters
    // A non-zero exit or a first line that is not a bare number counts as failure; arrays already
    // submitted are still recorded.
    if (c.exit.exitCode != 0 || id.empty() || id.find_first_not_of("0123456789") != std::string::npos) {
      record();
      throw SlurmError("sbatch failed" + (result.jobs.empty() ? std::string() : " after submitting job(s) " + result.jobs.front() + "...") +
                       ": " + firstLine(c.err.empty() ? c.out : c.err));
    }
    previous = id;
    result.jobs.push_back(id);
    submission["jobs"].push_back(json{{"id", id}, {"offset", offset}, {"count", count}});
    // Global task offset + i holds entries (offset + i) x perTask up to the next task's first, cut
    // at the end of runs.
    for (long long i = 0; i < count; ++i) {
      for (long long r = (offset + i) * perTask; r < std::min<long long>((offset + i + 1) * perTask, static_cast<long long>(runs.size())); ++r) {
        long long run = runs[static_cast<std::size_t>(r)];
        RunStatus s;
        // The attempt count carries over. A run that got past planned or queued has its earlier
        // outputs set aside before it is queued again.
        if (auto before = readRunStatus(folder.runFile(run, runs_folder::kStatus))) {
          s.attempt = before->attempt;
          if (before->state != RunState::Planned && before->state != RunState::Queued) setAsideOutputs(folder, run);
        }
        s.state = RunState::Queued;
        s.job = id;
        // task is the index within this array, as in squeue's JOB_TASK, not the global task
        // number.
        s.task = std::to_string(i);
        s.started.clear();
        writeRunStatus(folder.runFile(run, runs_folder::kStatus), s);
        ++result.runs;
      }
    }
  }
  record();
  return result;
}

std::vector<std::string> cancelSlurmJobs(const ExperimentFolder& folder) {
  json jobs = readJobs(folder);
  // With no live submission, squeue is not run and nothing is cancelled.
  if (!anyAsked(jobs)) return {};
  SchedulerView view = askScheduler(folder);
  // Without squeue's answer the live jobs are unknown, so nothing is marked or cancelled.
  if (!view.reachable)
    throw SlurmError("cannot ask the scheduler: " + view.problem +
                     "; if the cluster is gone for good, take the runs back with: pellumar-cli experiment forget-cluster " +
                     folder.root);
  std::vector<std::string> live = liveJobs(folder, view);
  // Tasks told to stop by a cancel record interrupted, not timed-out.
  for (const auto& s : jobs["submissions"])
    if (!forgotten(s)) writeFileAtomically(slurmDir(folder) + "/" + s.value("list", "") + ".cancelled", utcNow() + "\n");
  // The .cancelled markers are written before scancel, one for every submission not forgotten,
  // whether it has live jobs or not; submissionCancelled checks for them.
  if (!live.empty()) {
    std::vector<std::string> argv = {"scancel"};
    argv.insert(argv.end(), live.begin(), live.end());
    Captured c = slurmCommand(argv, kSchedulerSubmitSeconds);
    if (c.exit.exitCode != 0) throw SlurmError("scancel failed: " + firstLine(c.err));
  }
  std::set<std::string> ids(live.begin(), live.end());
  for (long long n = 1; n <= folder.runs; ++n) {
    std::string path = folder.runFile(n, runs_folder::kStatus);
    auto s = readRunStatus(path);
    // Only runs still queued under a job that was live become interrupted. Running runs are not
    // touched here, and queued runs of jobs squeue no longer shows stay queued.
    if (!s || s->state != RunState::Queued || !ids.count(s->job)) continue;
    s->state = RunState::Interrupted;
    s->ended = utcNow();
    s->note = "cancelled before it started";
    writeRunStatus(path, *s);
  }
  return live;
}

Forgotten forgetCluster(const ExperimentFolder& folder) {
  Forgotten f;
  // The scheduler is not asked. An unreadable jobs.json throws here, before any run is changed.
  json jobs = readJobs(folder);
  std::set<std::string> ids;
  for (long long n = 1; n <= folder.runs; ++n) {
    std::string path = folder.runFile(n, runs_folder::kStatus);
    auto s = readRunStatus(path);
    if (!s || s->job.empty() || (s->state != RunState::Queued && s->state != RunState::Running)) continue;
    ids.insert(s->job);
    s->note = "taken back from the cluster with forget-cluster (job " + s->job + " task " + s->task + ")";
    s->state = RunState::Lost;
    s->ended = utcNow();
    writeRunStatus(path, *s);
    ++f.runs;
  }
  // The set gives each job once, in sorted text order.
  f.jobs.assign(ids.begin(), ids.end());
  bool changed = false;
  for (auto& s : jobs["submissions"])
    if (!forgotten(s)) {
      s["forgotten"] = true;
      s["forgotten_at"] = utcNow();
      changed = true;
    }
  // jobs.json is rewritten only when a submission was newly forgotten; afterwards anyAsked is
  // false, so askScheduler and cancelSlurmJobs no longer run squeue.
  if (changed) writeFileAtomically(slurmDir(folder) + "/" + kJobsFile, jsonText(jobs) + "\n");
  return f;
}

std::vector<long long> runsOfTask(const ExperimentFolder& folder, const std::string& list, long long index,
                                  long long perTask) {
  if (index < 0) throw SlurmError("a task index is 0 or more, not " + std::to_string(index));
  if (list.empty()) return {index};
  // Only a bare file name is taken, so the list is always read from the slurm directory.
  if (list.find('/') != std::string::npos) throw SlurmError("--list names a file in " + slurmDir(folder) + ", not a path");
  std::ifstream in(slurmDir(folder) + "/" + list);
  if (!in) throw SlurmError("cannot read " + slurmDir(folder) + "/" + list);
  perTask = std::max(1LL, perTask);
  std::vector<long long> runs;
  long long line = 0;
  for (std::string text; std::getline(in, text) && line < (index + 1) * perTask; ++line) {
    if (line < index * perTask) continue;
    // At most 18 digits keeps stoll within long long; a signed or empty line throws.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18)
      throw SlurmError(list + " line " + std::to_string(line + 1) + " is not a run number");
    runs.push_back(std::stoll(text));
  }
  // A last task with fewer than perTask lines returns what is there; a task starting past the end
  // throws.
  if (runs.empty()) throw SlurmError(list + " has no line " + std::to_string(index * perTask + 1));
  return runs;
}

SubmissionLimits submissionLimits(const ExperimentFolder& folder, const std::string& list) {
  json jobs = readJobs(folder);
  const json* s = submissionOf(jobs, list);
  SubmissionLimits l;
  if (!s) return l;
  // Missing or unreadable times leave 0. task_time falls back to time, so time "1:00:00" with no
  // task_time gives 3600 for both.
  if (auto d = slurmDuration(s->value("time", ""))) l.perRun = *d;
  if (auto d = slurmDuration(s->value("task_time", s->value("time", "")))) l.perTask = *d;
  return l;
}

bool submissionCancelled(const ExperimentFolder& folder, const std::string& list) {
  // The error_code form makes a directory that cannot be checked read as not cancelled, instead of
  // throwing.
  std::error_code ec;
  return fs::exists(slurmDir(folder) + "/" + list + ".cancelled", ec);
}

}  // namespace pellumar
