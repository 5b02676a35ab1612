#include "experiment/experiment_draft.h"

#include <cstdio>
#include <locale>
#include <sstream>

#include "experiment/measures_file.h"
#include "io/number_text.h"

namespace pellumar {
namespace {

std::string number(double v) { return formatReal(v); }

std::string valueToml(const KeyValue& v) {
  if (auto t = std::get_if<ParamText>(&v)) return tomlString(*t);
  return keyValueText(v);
}

}  // namespace

std::string tomlString(const std::string& text) {
  std::string out = "\"";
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

std::string experimentToml(const ExperimentDraft& d) {
  std::ostringstream out;
  out.imbue(std::locale::classic());  // whole numbers without a grouping of the user's
  if (!d.name.empty()) out << "name = " << tomlString(d.name) << '\n';
  if (!d.configuration.empty()) out << "configuration = " << tomlString(d.configuration) << '\n';
  if (d.setups.size() == 1) {
    out << "setup = " << tomlString(d.setups.front()) << '\n';
  } else if (!d.setups.empty()) {
    out << "setup = [";
    for (std::size_t i = 0; i < d.setups.size(); ++i) out << (i ? ", " : "") << tomlString(d.setups[i]);
    out << "]\n";
  }
  out << "replicates = " << d.replicates << '\n';
  out << "order = \"" << (d.order == RunOrder::Grouped ? "grouped" : "interleaved") << "\"\n";
  if (d.allowSharedResults) out << "allow_shared_results = true\n";
  if (!d.set.empty()) {
    out << "\n[set]\n";
    for (const auto& s : d.set) out << s.key << " = " << valueToml(s.value) << '\n';
  }
  if (!d.vary.empty()) {
    out << "\n[vary]\n";
    for (const auto& v : d.vary) {
      out << v.key << " = ";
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
    out << "\n[sample]\nmethod = \"" << (s.method == SampleMethod::Uniform ? "uniform" : "latin-hypercube") << "\"\n"
        << "count = " << s.count << "\nseed = " << s.seed << "\nranges = { ";
    for (std::size_t i = 0; i < s.ranges.size(); ++i) {
      const SampleRangeDraft& r = s.ranges[i];
      out << (i ? ", " : "") << r.key << " = ";
      if (r.log) out << "{ low = " << number(r.low) << ", high = " << number(r.high) << ", scale = \"log\" }";
      else out << '[' << number(r.low) << ", " << number(r.high) << ']';
    }
    out << " }\n";
  }
  out << measuresToml(d.measures);
  return out.str();
}

ExperimentDraft parseExperimentDraft(const std::string& text, const std::string& path) {
  ExperimentDraft d;
  parseExperiment(text, path, &d);
  return d;
}

ExperimentDraft readExperimentDraft(const std::string& path) {
  ExperimentDraft d;
  readExperimentFile(path, &d);
  return d;
}

}  // namespace pellumar
