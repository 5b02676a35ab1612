/*
 * Thin wrappers that keep nlohmann's JSON parser and writer instantiated in this one translation
 * unit.
 */
#include "experiment/json_text.h"

namespace pellumar {

Json parseJson(std::string_view text) { return Json::parse(text); }

Json parseJsonOrDiscarded(std::string_view text) { return Json::parse(text, nullptr, false); }

std::string jsonText(const Json& value, int indent) { return value.dump(indent); }

}  // namespace pellumar
