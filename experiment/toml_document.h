#pragma once
// TOML text of the experiment's files, parsed with every mistake said by its
// line and column.
//
// The parser of Debian 12 (toml++ 3.3) reaches undefined behaviour when it
// asks whether some characters are blanks (U+00A1 to U+0499 and U+FB86 to
// U+FEFE), which it does outside quotes, after a line-ending backslash and
// while it reads past a mistake. It is given the text with those characters
// moved to a plane Unicode leaves unassigned, which it treats alike, and
// every text of the document is moved back: the columns stay the same.
#include <string>

#include <toml++/toml.h>

#include "experiment/experiment_file.h"

namespace pellumar {

// Throws ExperimentError. The document's texts are as written; a key
// holding such a character keeps it moved, so an error that quotes a key
// goes through restoredError on its way out.
toml::table parseTomlDocument(const std::string& text, const std::string& path);

// The error with the characters moved for the parser put back.
ExperimentError restoredError(const ExperimentError& e);

}  // namespace pellumar
