#pragma once
// CSV as RFC 4180 has it: a field is quoted exactly when it holds a comma,
// a double quote, CR or LF, with the quotes inside doubled; records end
// with a line break outside quotes. runs.csv is written and read with
// these, by the command line and the window alike.
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace pellumar {

std::string csvField(std::string_view field);
// The fields joined with commas, each as csvField writes it; no line end.
std::string csvRecord(const std::vector<std::string>& fields);

// Reads the next record of in into fields (CR LF or LF ends it). False at
// the end of the input.
bool readCsvRecord(std::istream& in, std::vector<std::string>& fields);

}  // namespace pellumar
