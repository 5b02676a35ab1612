#include "experiment/experiment_draft.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <locale>
#include <sstream>
#include <toml++/toml.h>

#include "experiment/measures_file.h"
#include "io/number_text.h"

namespace pellumar {
namespace {

std::string number(double v) { return formatReal(v); }

std::string valueToml(const KeyValue& v) {
  if (auto t = std::get_if<ParamText>(&v)) return tomlString(*t);
  return keyValueText(v);
}

// A real key's whole value reads back as an integer node.
KeyValue valueOf(const CatalogueKey& key, const toml::node& n) {
  switch (key.type) {
    case ValueType::Int: return static_cast<ParamInt>(n.value<long long>().value_or(0));
    case ValueType::Real: return n.value<double>().value_or(0);
    case ValueType::Text: return n.value<std::string>().value_or("");
  }
  return ParamInt{0};
}

double numberOf(const toml::node& n) { return n.value<double>().value_or(0); }

const CatalogueKey& keyNamed(std::string_view name) { return *findKey(name); }

// A table's entries in the order the file has them (toml++ keeps them sorted).
std::vector<std::pair<std::string, const toml::node*>> inFileOrder(const toml::table& t) {
  std::vector<std::pair<std::string, const toml::node*>> out;
  for (const auto& [k, v] : t) out.emplace_back(std::string(k.str()), &v);
  auto at = [&](const std::string& k) {
    const auto& b = t.get(k)->source().begin;
    return std::pair(b.line, b.column);
  };
  std::sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return at(a.first) < at(b.first); });
  return out;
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
  // The checks are the command line's; what passes them is well formed.
  Experiment checked = parseExperiment(text, path);
  toml::table doc = toml::parse(text, path);
  ExperimentDraft d;
  d.measures = std::move(checked.measures);
  d.name = doc["name"].value_or(std::string());
  d.configuration = doc["configuration"].value_or(std::string());
  if (auto list = doc["setup"].as_array()) {
    for (const auto& s : *list) d.setups.push_back(s.value_or(std::string()));
  } else {
    d.setups.push_back(doc["setup"].value_or(std::string()));
  }
  d.replicates = static_cast<int>(doc["replicates"].value_or(1LL));
  d.order = doc["order"].value_or(std::string("interleaved")) == "grouped" ? RunOrder::Grouped : RunOrder::Interleaved;
  d.allowSharedResults = doc["allow_shared_results"].value_or(false);
  if (auto set = doc["set"].as_table())
    for (const auto& [k, v] : inFileOrder(*set)) d.set.push_back({k, valueOf(keyNamed(k), *v)});
  if (auto vary = doc["vary"].as_table()) {
    for (const auto& [k, v] : inFileOrder(*vary)) {
      VaryDraft vd{k, {}, {}};
      const CatalogueKey& key = keyNamed(k);
      if (auto list = v->as_array()) {
        for (const auto& item : *list) vd.values.push_back(valueOf(key, item));
      } else {
        const toml::table& t = *v->as_table();
        RangeDraft r;
        r.from = numberOf(*t.get("from"));
        r.to = numberOf(*t.get("to"));
        if (auto s = t.get("step")) r.step = numberOf(*s);
        if (auto c = t.get("count")) r.count = c->value<long long>();
        r.log = t["scale"].value_or(std::string()) == "log";
        vd.range = r;
      }
      d.vary.push_back(std::move(vd));
    }
  }
  if (auto list = doc["scenario"].as_array()) {
    for (const auto& item : *list) {
      ScenarioDraft sc;
      for (const auto& [k, v] : inFileOrder(*item.as_table())) {
        if (k == "name") sc.name = v->value_or(std::string());
        else sc.settings.push_back({k, valueOf(keyNamed(k), *v)});
      }
      d.scenarios.push_back(std::move(sc));
    }
  }
  if (auto s = doc["sample"].as_table()) {
    if (checked.sample->sensitivity())
      throw ExperimentError(path, checked.sample->place.line, checked.sample->place.column,
                            "the Experiment page does not edit " + std::string(sampleMethodName(checked.sample->method)) +
                                " designs; edit the file itself");
    SampleDraft sd;
    sd.method = (*s)["method"].value_or(std::string()) == "uniform" ? SampleMethod::Uniform : SampleMethod::LatinHypercube;
    sd.count = (*s)["count"].value_or(0LL);
    sd.seed = static_cast<std::uint64_t>((*s)["seed"].value_or(1LL));
    if (auto ranges = (*s)["ranges"].as_table())
      for (const auto& [k, v] : inFileOrder(*ranges)) {
        if (const toml::array* pair = v->as_array()) {
          sd.ranges.push_back({k, numberOf(*pair->get(0)), numberOf(*pair->get(1))});
        } else {
          const toml::table& range = *v->as_table();
          sd.ranges.push_back({k, numberOf(*range.get("low")), numberOf(*range.get("high")),
                               range["scale"].value_or(std::string()) == "log"});
        }
      }
    d.sample = sd;
  }
  return d;
}

ExperimentDraft readExperimentDraft(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ExperimentError(path, 0, 0, "cannot read the experiment file");
  std::ostringstream text;
  text << in.rdbuf();
  return parseExperimentDraft(text.str(), path);
}

}  // namespace pellumar
