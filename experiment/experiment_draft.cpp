/*
 * Turns an ExperimentDraft into experiment.toml text and checks drafts by sending that text
 * through the same reader experiment files go through. experimentToml writes the top keys, [vary],
 * scenarios, [sample] and the measures in that order; draftProblem, sampleRangeProblem and
 * measureProblems each build a probe text and return the reader's message, or an empty string when
 * it reads. parseExperimentDraft and readExperimentDraft go the other way, letting the reader fill
 * a draft.
 */
#include "experiment/experiment_draft.h"

#include <algorithm>
#include <cstdio>
#include <locale>
#include <sstream>

#include "experiment/measures_file.h"
#include "io/number_text.h"
#include "sensitivity/design.h"

namespace pellumar {

ExperimentDraft::ExperimentDraft() = default;
ExperimentDraft::ExperimentDraft(const ExperimentDraft&) = default;
ExperimentDraft::ExperimentDraft(ExperimentDraft&&) noexcept = default;
ExperimentDraft& ExperimentDraft::operator=(const ExperimentDraft&) = default;
ExperimentDraft& ExperimentDraft::operator=(ExperimentDraft&&) noexcept = default;
ExperimentDraft::~ExperimentDraft() = default;

namespace {

std::string number(double v) { return formatReal(v); }

std::string valueToml(const KeyValue& v) {
  if (auto t = std::get_if<ParamText>(&v)) return tomlString(*t);
  return keyValueText(v);
}

}  // namespace

std::string tomlString(const std::string& text) {
  std::string out = "\"";
  // Bytes are read as unsigned so those of 0x80 and above compare as large and pass through
  // unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + '"';
}

namespace detail {

std::string baseToml(const ExperimentDraft& d) {
  std::ostringstream out;
  if (!d.name.empty()) out << "name = " << tomlString(d.name) << '\n';
  if (!d.configuration.empty()) out << "configuration = " << tomlString(d.configuration) << '\n';
  // One setup is written as a plain string, several as an array, none not at all.
  if (d.setups.size() == 1) {
    out << "setup = " << tomlString(d.setups.front()) << '\n';
  } else if (!d.setups.empty()) {
    out << "setup = [";
    for (std::size_t i = 0; i < d.setups.size(); ++i) out << (i ? ", " : "") << tomlString(d.setups[i]);
    out << "]\n";
  }
  if (d.allowSharedResults) out << "allow_shared_results = true\n";
  return out.str();
}

std::string setToml(const ExperimentDraft& d) {
  if (d.set.empty()) return {};
  std::string out = "\n[set]\n";
  for (const auto& s : d.set) out += s.key + " = " + valueToml(s.value) + '\n';
  return out;
}

}  // namespace detail

std::string experimentToml(const ExperimentDraft& d) {
  std::ostringstream out;
  out.imbue(std::locale::classic());  // whole numbers without a grouping of the user's
  out << detail::baseToml(d);
  // replicates and order are written for every draft.
  out << "replicates = " << d.replicates << '\n';
  out << "order = \"" << (d.order == RunOrder::Grouped ? "grouped" : "interleaved") << "\"\n";
  out << detail::setToml(d);
  if (!d.vary.empty()) {
    out << "\n[vary]\n";
    for (const auto& v : d.vary) {
      out << v.key << " = ";
      // A range writes step, count and log scale only when set; otherwise the explicit values
      // become an array.
      if (v.range) {
        const RangeDraft& r = *v.range;
        out << "{ from = " << number(r.from) << ", to = " << number(r.to);
        if (r.step) out << ", step = " << number(*r.step);
        if (r.count) out << ", count = " << *r.count;
        if (r.log) out << ", scale = \"log\"";
        out << " }\n";
      } else {
        out << '[';
        for (std::size_t i = 0; i < v.values.size(); ++i) out << (i ? ", " : "") << valueToml(v.values[i]);
        out << "]\n";
      }
    }
  }
  for (const auto& sc : d.scenarios) {
    out << "\n[[scenario]]\nname = " << tomlString(sc.name) << '\n';
    for (const auto& s : sc.settings) out << s.key << " = " << valueToml(s.value) << '\n';
  }
  if (d.sample) {
    const SampleDraft& s = *d.sample;
    // Only the fields the chosen method takes are written, so values left from another method do
    // not reach the file.
    auto takes = [&](std::string_view field) { return sampleMethodTakes(s.method, field); };
    out << "\n[sample]\nmethod = \"" << sampleMethodName(s.method) << "\"\n";
    if (takes("count")) out << "count = " << s.count << '\n';
    if (takes("trajectories")) out << "trajectories = " << s.trajectories << '\n';
    if (takes("levels")) out << "levels = " << s.levels << '\n';
    if (takes("base")) out << "base = " << s.base << '\n';
    if (takes("second_order")) out << "second_order = " << (s.secondOrder ? "true" : "false") << '\n';
    if (takes("seed")) out << "seed = " << s.seed << '\n';
    out << "ranges = { ";
    for (std::size_t i = 0; i < s.ranges.size(); ++i) {
      const SampleRangeDraft& r = s.ranges[i];
      out << (i ? ", " : "") << r.key << " = ";
      // A log range is written as a table with its scale; a linear one as the two-element array
      // [low, high].
      if (r.log) out << "{ low = " << number(r.low) << ", high = " << number(r.high) << ", scale = \"log\" }";
      else out << '[' << number(r.low) << ", " << number(r.high) << ']';
    }
    out << " }\n";
  }
  out << measuresToml(d.measures);
  return out.str();
}

long double SampleDraft::points(std::size_t keys) const {
  switch (method) {
    // Morris and Sobol sizes come from the sensitivity design-size functions over the number of
    // keys; other methods use count.
    case SampleMethod::Morris: return sensitivity::morrisDesignSize(keys, trajectories);
    case SampleMethod::Sobol: return sensitivity::sobolDesignSize(keys, base, secondOrder);
    default: return static_cast<long double>(count);
  }
}

namespace {

// The checks below read what they write as a file of this name; it is
// never opened.
constexpr const char* kProbe = "experiment";

// A message without the head the reader began it with, and the ": " after it.
std::string withoutHead(const std::string& message, const std::string& head) {
  // Returns the message as it is when it does not start with head; e.g. "[sample] ranges RATE:
  // must be positive" with head "[sample] ranges RATE" becomes "must be positive".
  if (message.rfind(head, 0) != 0) return message;
  std::size_t at = head.size();
  if (message.compare(at, 2, ": ") == 0) at += 2;
  else if (message.compare(at, 1, " ") == 0) at += 1;
  return message.substr(at);
}

}  // namespace

std::string draftProblem(const ExperimentDraft& draft) {
  ExperimentDraft probe = draft;
  // The check works on a copy, so the caller's draft keeps its empty setups.
  if (probe.setups.empty()) probe.setups = {"town.setup"};
  try {
    parseExperiment(experimentToml(probe), kProbe);
    return {};
  } catch (const ExperimentError& e) {
    // Any other exception type passes to the caller.
    return e.message;
  }
}

std::string sampleRangeProblem(SampleMethod method, const SampleRangeDraft& range) {
  ExperimentDraft probe;
  probe.setups = {"town.setup"};
  SampleDraft& sample = probe.sample.emplace();
  sample.method = method;
  sample.ranges = {range};
  // A design compares two keys or more: a plain second range keeps the
  // reader on this one.
  if (method == SampleMethod::Morris || method == SampleMethod::Sobol)
    for (const CatalogueKey& k : catalogueKeys())
      if (k.type == ValueType::Real && k.name != range.key && whyNotSettable(k).empty()) {
        // The first real, settable catalogue key other than this one is added with the range [0,
        // 1], and only that one.
        sample.ranges.push_back({std::string(k.name), 0, 1, false});
        break;
      }
  try {
    parseExperiment(experimentToml(probe), kProbe);
    return {};
  } catch (const ExperimentError& e) {
    // The reader's message names the range; its head is cut so only the problem itself remains.
    return withoutHead(e.message, "[sample] ranges " + range.key);
  }
}

bool MeasureProblems::none() const {
  auto empty = [](const std::string& s) { return s.empty(); };
  return std::all_of(outputs.begin(), outputs.end(), empty) && std::all_of(metrics.begin(), metrics.end(), empty);
}

MeasureProblems measureProblems(const Measures& measures) {
  MeasureProblems problems;
  std::string good;  // the declarations that read well, as the file has them
  std::size_t goodOutputs = 0;
  auto check = [&](const Measures& one) -> std::string {
    const std::string text = measuresToml(one);
    try {
      // Each declaration is read after all that passed before it, so it is judged together with
      // them, and a failing one stays out of good so it is not blamed on later ones.
      measuresOfExperimentText(good + text, kProbe);
      good += text;
      return {};
    } catch (const ExperimentError& e) {
      return e.message;
    }
  };
  for (const OutputDeclaration& o : measures.outputs) {
    std::string message = check(Measures{{o}, {}});
    // goodOutputs then counts the outputs in the probe text up to this one, so a failing third
    // output after two good ones is stripped of "[[output]] 3".
    if (message.empty()) ++goodOutputs;
    // Named once the reader has its name; numbered before.
    message = withoutHead(message, "[[output]] " + std::to_string(goodOutputs + 1));
    problems.outputs.push_back(withoutHead(message, "output \"" + o.name + "\""));
  }
  // Each metric is checked after all good outputs and metrics, and its message loses the metric's
  // name.
  for (const MetricDeclaration& m : measures.metrics)
    problems.metrics.push_back(withoutHead(check(Measures{{}, {m}}), "metric \"" + m.name + "\""));
  return problems;
}

ExperimentDraft parseExperimentDraft(const std::string& text, const std::string& path) {
  ExperimentDraft d;
  // The reader fills d through its last argument while checking the text; its errors pass to the
  // caller.
  parseExperiment(text, path, &d);
  return d;
}

ExperimentDraft readExperimentDraft(const std::string& path) {
  ExperimentDraft d;
  readExperimentFile(path, &d);
  return d;
}

}  // namespace pellumar
