#pragma once
// The [[output]] and [metric.NAME] tables of experiment files: read, added
// together, checked, hashed and written back. Every mistake names the file,
// line and column (ExperimentError).
#include <string>

#include "results/measures.h"

namespace pellumar {

// A file that holds only [[output]] and [metric.*] tables (collect --metrics).
Measures readMeasuresFile(const std::string& path);
// The declarations of an experiment file's text (a planned experiment.toml);
// its other tables are not looked at. Checked.
Measures measuresOfExperimentText(const std::string& text, const std::string& path);

// Adds more to measures and checks the whole; a name declared in both is
// an error.
void addMeasures(Measures& measures, const Measures& more);
// Every metric names a declared output, and reductions and windows that
// need a time have an output with one.
void checkMeasures(const Measures& measures);

// SHA-256 of what the declarations say (canonicalText): recorded with the
// metrics of a run, so that a changed declaration is noticed.
std::string measuresSha256(const Measures& measures);

// The tables as an experiment file writes them.
std::string measuresToml(const Measures& measures);

}  // namespace pellumar
