#pragma once
// The engine of a runs folder: resolved once, recorded in engine.json with
// its SHA-256, and the same program for every run after that.
#include <stdexcept>
#include <string>

#include "experiment/run_folder.h"

namespace pellumar {

struct EngineRecord {
  std::string path;  // absolute
  std::string sha256;
};

struct EngineError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The engine recorded for the folder, checked against the file as it is
// now. Without a record, the engine given (--engine), else the one Start
// would run (PELLUMAR_ENGINE, the working folder, beside this program, the
// PATH), recorded now. A given engine that differs from the record is an
// error, and so is a recorded engine that has changed. Throws EngineError.
EngineRecord settleEngine(const ExperimentFolder& folder, const std::string& given);

// The record alone; throws EngineError when there is none.
EngineRecord recordedEngine(const ExperimentFolder& folder);

}  // namespace pellumar
