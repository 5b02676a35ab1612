// pellumar-cli config check | resave | diff | schema
#include <iostream>

#include "app/cli_commands.h"
#include "experiment/json_text.h"
#include "io/atomic_file.h"
#include "config/config_file.h"
#include "config/config_loader.h"
#include "config/load_findings.h"
#include "config/config_writer.h"
#include "config/config_compare.h"
#include "document/editor_document.h"
#include "io/number_text.h"
#include "pages/editor_view.h"
#include "pages/key_places.h"
#include "params/key_rules.h"

namespace pellumar::cli {
namespace {

// Typo suggestions for this many unknown keys at most: a file full of
// unknown keys is reported in full, but quickly.
constexpr std::size_t kSuggested = 1000;

}  // namespace

// Loads the file, turns each finding into a line, and counts the lines that are warnings. Returns
// kUnusable only for ConfigFile::Unreadable; any other exception from loading reaches the caller.
// Skipped keys and engine rewrites are printed but not counted as warnings.
int checkConfig(const std::string& path) {
  ParameterStore store;
  LoadReport report;
  try {
    loadConfigFile(store, path, &report);
  } catch (const ConfigFile::Unreadable& e) {
    error(e.what());
    return kUnusable;
  }
  std::size_t warnings = 0;
  std::string out;
  // Output is built up in this buffer and written in blocks of about 64 KiB instead of one stream
  // write per line.
  out.reserve(std::size_t{1} << 16);  // grown once: every new page costs
  // Appends each part and a newline, and writes the buffer to stdout once it passes 64 KiB. Every
  // part must be something that can be appended to a std::string. Whatever is left is written at
  // the end.
  const auto line = [&out](auto&&... parts) {
    ((out += parts), ...);
    out += '\n';
    if (out.size() > (1u << 16)) {
      std::cout << out;
      out.clear();
    }
  };
  // The window's status line says the same after loading the file.
  line(printable(path), ": ", printable(loadSummary(report)));
  // Both checks can fire at once, so a file with no keys at all counts two warnings.
  if (report.keysFound == 0) {
    ++warnings;
    line("  warning  no keys found");
  }
  if (report.taken.empty()) {
    ++warnings;
    line("  warning  no configuration key in the file (the editor refuses to load it)");
  }
  for (const auto& t : report.taken) {
    line("  taken    ", t.key->name, " = ", printable(valueText(store, *t.key)));
    // Each helper returns empty text when it has nothing to report, and each non-empty text counts
    // as one warning.
    for (const std::string& w : {uncleanValueWarning(t), outOfRangeWarning(store, t)})
      if (!w.empty()) {
        ++warnings;
        line("  warning  ", w);
      }
  }
  for (const auto& r : report.reshaped) {
    ++warnings;
    line("  warning  ", reshapedWarning(r));
  }
  for (const auto& s : report.skipped) line("  skipped  ", s.key->name, ": ", s.rule);
  for (const auto& o : report.oldSpellings) {
    ++warnings;
    line("  warning  ", oldSpellingWarning(o));
  }
  std::size_t suggested = 0;
  for (const auto& key : report.unknown) {
    ++warnings;
    // suggested++ < kSuggested is true only for the first 1000 unknown keys, so typos are looked
    // for only among those. Every unknown key is still a warning.
    line("  warning  ", unknownKeyWarning(key, suggested++ < kSuggested));
  }
  if (report.unknown.size() > kSuggested)
    line("  (likely typos are looked for among the first ", std::to_string(kSuggested), " unknown keys)");
  // Not a warning: Start, saves and experiments set these whatever the file says.
  ParameterStore written = store;
  applyEditorRules(written);
  for (const auto& c : editorRuleChanges(store, written))
    line("  rewrite  ", c.key->name, " ", printable(c.before), " -> ", printable(c.after),
         " when written for the engine (", editorRuleText(*c.key), ")");
  // Three warnings print "3 warning(s)" and exit 1; none print "clean" and exit 0.
  line(warnings ? std::to_string(warnings) + " warning(s)" : std::string("clean"));
  std::cout << out;
  return warnings ? kWarnings : kOk;
}

namespace {

// Loads in and saves it to out. Any exception from either step is reported and gives kUnusable.
int resave(const std::string& in, const std::string& out) {
  ParameterStore store;
  try {
    loadConfigFile(store, in);
    saveConfigFile(store, out);
  } catch (const std::exception& e) {
    error(e.what());
    return kUnusable;
  }
  return kOk;
}

// What the editor writes for in: loaded as its "Load file" loads (a file
// without any configuration key is refused), through its controls, with
// its rules, saved as its "Save file" saves.
int resaveAsEditor(const std::string& in, const std::string& out) {
  ParameterStore store;
  LoadReport report;
  try {
    loadConfigFile(store, in, &report);
    // A file from which no configuration key was taken is refused here, as the editor refuses it,
    // and nothing is written.
    if (report.taken.empty()) {
      error("\"" + printable(in) + "\" holds no configuration key; the editor does not load it");
      return kUnusable;
    }
    saveConfigFile(pages::editorWrites(store), out);
  } catch (const std::exception& e) {
    error(e.what());
    return kUnusable;
  }
  return kOk;
}

// Loads both files, prints one line per changed key, and writes the patch only when --patch names
// a file. Exit 0 when equal, 1 when they differ, 2 when a load or the patch write fails. The patch
// is written even when there are no changes.
int diff(const std::string& a, const std::string& b, const std::string& patch) {
  ParameterStore sa, sb;
  try {
    loadConfigFile(sa, a);
    loadConfigFile(sb, b);
  } catch (const std::exception& e) {
    error(e.what());
    return kUnusable;
  }
  const auto changes = compareStores(sa, sb);
  for (const auto& c : changes)
    std::cout << c.key->name << ": " << printable(c.before) << " -> " << printable(c.after) << '\n';
  if (!patch.empty()) try {
      writeFileAtomically(patch, configPatch(sa, sb, a));
    } catch (const std::exception& e) {
      error(e.what());
      return kUnusable;
    }
  return changes.empty() ? kOk : kWarnings;
}

const char* typeName(ValueType t) {
  switch (t) {
    case ValueType::Int: return "integer";
    case ValueType::Real: return "real";
    case ValueType::Text: return "text";
  }
  // Reached only for a value outside the three enumerators.
  return "?";
}

// A number of the key's type: whole numbers stay whole in the JSON.
nlohmann::ordered_json number(const CatalogueKey& key, std::optional<double> v) {
  if (!v) return nullptr;
  // Integer keys are stored as JSON integers, so a default of 3.0 is written as 3 and not 3.0.
  if (key.type == ValueType::Int) return static_cast<int>(*v);
  return *v;
}

nlohmann::ordered_json text(std::string_view s) {
  // Empty text becomes JSON null, so a key with no unit or no window place reads null instead of
  // "".
  return s.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(std::string(s));
}

// The conditions under which the key matters, all to hold; null when it always does.
nlohmann::ordered_json relevantWhen(const CatalogueKey& key) {
  if (key.conditions.empty()) return nullptr;
  auto all = nlohmann::ordered_json::array();
  // One object per condition: the switch key's name, its codes as a list, whether the condition is
  // negated, and whether the key is only read when the condition holds.
  for (const Condition& c : key.conditions)
    all.push_back({{"key", c.switchKey->name},
                   {"values", std::vector<int>(c.codes.begin(), c.codes.end())},
                   {"negated", c.negated},
                   {"read", c.reach == Reach::Read}});
  return all;
}

// The stable, documented form for other tools (README, "config schema").
nlohmann::ordered_json schemaJson() {
  // A store holding only built-in values, so each default shown is the built-in value, whatever
  // any file says.
  const ParameterStore defaults;
  auto keys = nlohmann::ordered_json::array();
  for (const auto& key : catalogueKeys()) {
    const pages::KeyPlace* place = pages::placeOf(key.name);
    // Null for a key without choices; otherwise an array of code and label objects.
    nlohmann::ordered_json choices = nullptr;
    if (!key.choices.empty()) {
      choices = nlohmann::ordered_json::array();
      for (const Choice& c : key.choices) choices.push_back({{"code", c.code}, {"label", c.label}});
    }
    keys.push_back({
        {"key", key.name},
        {"type", typeName(key.type)},
        {"default", key.type == ValueType::Text ? nlohmann::ordered_json(valueText(defaults, key))
                                                : number(key, numericValue(defaults, key))},
        {"unit", text(key.unit)},
        {"min", number(key, key.min)},
        {"max", number(key, key.max)},
        {"choices", choices},
        {"meaning", key.meaning},
        {"page", place ? text(place->page) : nullptr},
        {"caption", place ? text(place->caption) : nullptr},
        {"relevant_when", relevantWhen(key)},
    });
  }
  // "format" lets other tools recognise the layout of the document.
  return {{"format", 1}, {"keys", keys}};
}

void printSchemaText() {
  const ParameterStore defaults;
  std::cout << "# Ranges are advice: a value outside its range is a warning, never a refusal.\n";
  for (const auto& key : catalogueKeys()) {
    std::cout << '\n' << key.name << " (" << typeName(key.type) << ", default ";
    if (key.type == ValueType::Text) std::cout << '"' << valueText(defaults, key) << '"';
    else std::cout << valueText(defaults, key);
    if (!key.unit.empty()) std::cout << ", " << key.unit;
    // The range part is printed only when rangeText returns text.
    if (std::string range = rangeText(key); !range.empty()) std::cout << ", " << range;
    std::cout << ")\n    " << key.meaning << '\n';
    if (!key.choices.empty()) {
      std::cout << "    Choices:";
      for (std::size_t i = 0; i < key.choices.size(); ++i)
        std::cout << (i ? ", " : " ") << key.choices[i].code << " = " << key.choices[i].label;
      std::cout << '\n';
    }
    if (std::string rule = editorRuleText(key); !rule.empty()) std::cout << "    Written for the engine: " << rule << '\n';
    for (const Condition& c : key.conditions)
      std::cout << "    Matters only when " << describe(c)
                << (c.reach == Reach::Read ? " (read only then)\n" : " (read always, used only then)\n");
    // Only keys that the window shows get a "Window:" line, giving page and caption.
    if (const pages::KeyPlace* place = pages::placeOf(key.name))
      std::cout << "    Window: " << place->page << " \u203A " << place->caption << '\n';
  }
}

}  // namespace

void registerConfigCommands(CLI::App& app, int* exitCode) {
  auto* config = app.add_subcommand("config", "Configuration files (.conf)");
  // Exactly one of check, resave, diff and schema must follow "config".
  config->require_subcommand(1);

  auto* checkCmd = config->add_subcommand(
      "check", "Load FILE as the editor does and report keys taken, skipped, unknown, unclean or "
               "outside their advised range. Exit 0 when clean, 1 with warnings, 2 when unreadable.");
  // Static storage, because each callback reads its options after the register function has
  // returned.
  static std::string checkFile;
  checkCmd->add_option("FILE", checkFile, "Configuration file")->required();
  checkCmd->callback([=] { *exitCode = checkConfig(checkFile); });

  auto* resaveCmd = config->add_subcommand(
      "resave", "Load IN over the built-in defaults and write OUT in the editor's layout.");
  static std::string in, out;
  static bool asEditor = false;
  resaveCmd->add_option("IN", in, "Configuration file to read")->required();
  resaveCmd->add_option("OUT", out, "Configuration file to write")->required();
  resaveCmd->add_flag("--as-editor", asEditor,
                      "Write what the editor writes: the values its controls can hold, and the keys "
                      "it sets for the engine");
  // --as-editor chooses the editor-style resave, which refuses files with no configuration key;
  // the plain resave has no such check.
  resaveCmd->callback([=] {
    *exitCode = asEditor ? resaveAsEditor(in, out) : resave(in, out);
  });

  auto* diffCmd = config->add_subcommand(
      "diff", "Load A and B over the built-in defaults and print the keys whose values differ "
              "(KEY: a -> b). Exit 0 when equal, 1 when they differ.");
  static std::string a, b, patch;
  diffCmd->add_option("A", a, "First configuration file")->required();
  diffCmd->add_option("B", b, "Second configuration file")->required();
  diffCmd->add_option("--patch", patch,
                      "Also write a configuration patch: the keys of B that differ from A, with the switches "
                      "their loading depends on, so that loading A and then the patch gives B");
  diffCmd->callback([=] { *exitCode = diff(a, b, patch); });

  auto* schemaCmd = config->add_subcommand(
      "schema", "Every key with its type, default, unit, advised range, choices, meaning and where "
                "the window shows it; --json for the documented machine-readable form.");
  static bool json = false;
  schemaCmd->add_flag("--json", json, "Print JSON: {\"format\": 1, \"keys\": [...]}");
  // schema cannot fail, so its exit code is always 0.
  schemaCmd->callback([=] {
    if (json) std::cout << jsonText(schemaJson()) << '\n';
    else printSchemaText();
    *exitCode = kOk;
  });
}

}  // namespace pellumar::cli
