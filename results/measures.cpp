/*
 * Looks reductions up by value or name in their fixed table, finds outputs by name, checks measure
 * names, and builds canonical text. That text sorts outputs and metrics by name and writes one
 * line each, every text field prefixed by its length and every optional number written or marked
 * absent, so equal declarations in any order, layout or file give identical text.
 */
#include "results/measures.h"

#include <algorithm>

#include "io/number_text.h"

namespace pellumar {

const ReductionInfo& reductionInfo(Reduction r) {
  for (const auto& info : kReductions)
    if (info.reduction == r) return info;
  // A value not in the table falls back to its first entry.
  return kReductions[0];
}

std::optional<Reduction> reductionFromName(std::string_view name) {
  for (const auto& info : kReductions)
    if (info.name == name) return info.reduction;
  return std::nullopt;
}

const OutputDeclaration* Measures::output(std::string_view name) const {
  for (const auto& o : outputs)
    if (o.name == name) return &o;
  return nullptr;
}

bool isMeasureName(std::string_view name) {
  // ASCII letters, digits, '_' and '-' only, compared by code so no locale plays a part; an empty
  // name fails.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

namespace {

// Texts carry their length, so no text can pass for another field.
void field(std::string& out, std::string_view text) {
  // "abc" becomes " 3:abc".
  out += ' ';
  appendInt(out, static_cast<long long>(text.size()));
  out += ':';
  out += text;
}

void field(std::string& out, const std::optional<double>& v) {
  // An absent value is written as " -".
  out += v ? " " + formatShortest(*v) : std::string(" -");
}

}  // namespace

std::string canonicalText(const Measures& measures) {
  std::vector<const OutputDeclaration*> outputs;
  for (const auto& o : measures.outputs) outputs.push_back(&o);
  // Sorting pointers leaves the declarations themselves untouched and uncopied.
  std::sort(outputs.begin(), outputs.end(), [](auto* a, auto* b) { return a->name < b->name; });
  std::vector<const MetricDeclaration*> metrics;
  for (const auto& m : measures.metrics) metrics.push_back(&m);
  std::sort(metrics.begin(), metrics.end(), [](auto* a, auto* b) { return a->name < b->name; });

  std::string out = "measures 1\n";
  for (const auto* o : outputs) {
    out += "output";
    field(out, o->name);
    field(out, o->file);
    field(out, separatorText(o->separator));
    field(out, o->time);
    out += '\n';
  }
  for (const auto* m : metrics) {
    out += "metric";
    field(out, m->name);
    field(out, m->output);
    field(out, m->column);
    field(out, reductionInfo(m->reduce).name);
    // A missing window writes two absent markers, so its line never matches one with a window.
    field(out, m->window ? std::optional<double>(m->window->first) : std::nullopt);
    field(out, m->window ? std::optional<double>(m->window->second) : std::nullopt);
    field(out, m->at);
    field(out, m->threshold);
    out += '\n';
  }
  return out;
}

}  // namespace pellumar
