// JSON text in and out: the runs folder's files, the commands' reports.
//
// The parser and the writer are compiled in this one file: they are
// thousands of lines of templates, and made again in every file that reads
// or writes JSON they cost each of those files seconds of its compile.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace pellumar {

using Json = nlohmann::ordered_json;

// The value the text holds; throws nlohmann::json::parse_error when the text
// is not JSON.
Json parseJson(std::string_view text);

// As parseJson, but a text that is not JSON gives a discarded value
// (is_discarded()) rather than an exception.
Json parseJsonOrDiscarded(std::string_view text);

// The value as text, indented by `indent` spaces a level, or on one line
// when `indent` is -1.
std::string jsonText(const Json& value, int indent = 2);

}  // namespace pellumar
