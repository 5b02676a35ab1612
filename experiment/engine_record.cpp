/*
 * Keeps one engine per runs folder: settleEngine reads engine.json through readRecord and checks
 * the recorded program against its SHA-256 as it is now, and without a record picks the engine
 * given, named in the environment or found by search, hashes it and writes the record atomically.
 * recordedEngine only reads. Failures, reading and hashing included, reach callers as EngineError.
 */
#include "experiment/engine_record.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "experiment/json_text.h"
#include "experiment/process.h"
#include "experiment/sha256.h"
#include "io/atomic_file.h"
#include "launch/engine_lookup.h"

namespace pellumar {

namespace fs = std::filesystem;
using json = Json;

namespace {

std::optional<EngineRecord> readRecord(const ExperimentFolder& folder) {
  std::optional<std::string> text;
  try {
    text = readSmallFile(folder.file(runs_folder::kEngineJson), kMaxStatusBytes);
  } catch (const std::exception& e) {
    throw EngineError(e.what());
  }
  // No file means no record yet.
  if (!text) return std::nullopt;
  json j = parseJsonOrDiscarded(*text);
  // Anything but an object with string path and sha256 is an error, not an absent record.
  if (!j.is_object() || !j.contains("path") || !j["path"].is_string() || !j.contains("sha256") || !j["sha256"].is_string())
    throw EngineError(folder.file(runs_folder::kEngineJson) + " is not readable");
  return EngineRecord{j["path"].get<std::string>(), j["sha256"].get<std::string>()};
}

std::string hashOf(const std::string& path) {
  try {
    return sha256File(path);
  } catch (const std::exception& e) {
    throw EngineError(std::string("the engine: ") + e.what());
  }
}

bool runnable(const std::string& path) {
  std::error_code ec;
  // True only for a regular file the current user may execute; a failing filesystem check counts
  // as not runnable.
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

EngineRecord recordedEngine(const ExperimentFolder& folder) {
  auto r = readRecord(folder);
  if (!r) throw EngineError(folder.root + " has no engine recorded yet");
  return *r;
}

EngineRecord settleEngine(const ExperimentFolder& folder, const std::string& given) {
  std::string asked = given;
  // An explicit argument wins; the environment variable is used only when set and not empty.
  if (asked.empty())
    if (const char* env = std::getenv(kEngineVariable); env && *env) asked = env;
  // Made absolute and normalized so it can be compared with the recorded path as text.
  if (!asked.empty()) asked = fs::absolute(asked).lexically_normal().string();

  if (auto record = readRecord(folder)) {
    // A different path is accepted when it hashes the same as the record, as a copy of the engine
    // would; the hash is computed only when the paths differ.
    if (!asked.empty() && asked != record->path && hashOf(asked) != record->sha256)
      throw EngineError("this experiment runs the engine " + record->path + " (recorded in " +
                        folder.file(runs_folder::kEngineJson) + "); " + asked +
                        " is a different program. Plan a new experiment to use another engine.");
    if (!runnable(record->path)) throw EngineError("the recorded engine " + record->path + " cannot be run");
    std::string now = hashOf(record->path);
    // The message shows only the first 12 characters of each hash.
    if (now != record->sha256)
      throw EngineError("the engine " + record->path + " has changed since this experiment first ran (SHA-256 " +
                        record->sha256.substr(0, 12) + "..., now " + now.substr(0, 12) +
                        "...). Plan a new experiment to use the new engine.");
    return *record;
  }

  EngineRecord r;
  if (!asked.empty()) {
    if (!runnable(asked)) throw EngineError("the engine " + asked + " is not a program that can be run");
    r.path = asked;
  } else {
    std::string self = selfPath();
    EngineSearch search = findEngine(fs::current_path().string(), fs::path(self).parent_path().string(), nullptr);
    if (search.found.empty())
      throw EngineError(std::string("no engine found: looked for ") + kEngineFileName + " in " + describeSearch(search) +
                        "; name it with --engine or " + kEngineVariable);
    r.path = search.found;
  }
  r.sha256 = hashOf(r.path);
  json j;
  j["path"] = r.path;
  j["sha256"] = r.sha256;
  j["recorded"] = utcNow();
  writeFileAtomically(folder.file(runs_folder::kEngineJson), jsonText(j) + "\n");
  return r;
}

}  // namespace pellumar
