// pellumar-cli config check | resave | diff
#include <iostream>

#include "app/cli_commands.h"
#include "io/atomic_file.h"
#include "config/config_file.h"
#include "config/config_loader.h"
#include "config/config_writer.h"
#ifdef PELLUMAR_HAVE_EDITOR
#include "app/cli_editor.h"
#endif

namespace pellumar::cli {
namespace {

// Typo suggestions for this many unknown keys at most: a file full of
// unknown keys is reported in full, but quickly.
constexpr std::size_t kSuggested = 1000;

const char* reshapedText(const ConfigFile::Reshaped& r) {
  if (r.joined && r.replaced)
    return "continuation lines joined with single spaces and control characters replaced by spaces";
  return r.joined ? "continuation lines joined with single spaces" : "control characters replaced by spaces";
}

int check(const std::string& path) {
  ParameterStore store;
  LoadReport report;
  try {
    loadConfigFile(store, path, &report);
  } catch (const ConfigFile::file_not_found& e) {
    error(e.what());
    return kUnusable;
  }
  std::size_t warnings = 0;
  std::string out;
  const auto line = [&out](auto&&... parts) {
    ((out += parts), ...);
    out += '\n';
    if (out.size() > (1u << 16)) {
      std::cout << out;
      out.clear();
    }
  };
  line(printable(path), ": ", std::to_string(report.taken.size()), " keys taken");
  if (report.keysFound == 0) {
    ++warnings;
    line("  warning  no keys found");
  }
  for (const auto& t : report.taken) {
    line("  taken    ", t.key->name, " = ", printable(valueText(store, *t.key)));
    if (t.status != Conversion::Clean) {
      ++warnings;
      line("  warning  ", printable(t.fileKey), ": value \"", printable(t.text), "\" did not convert cleanly (",
           describe(t.status), ")", usable(t.status) ? "" : "; the built-in value is kept");
    }
  }
  for (const auto& r : report.reshaped) {
    ++warnings;
    line("  warning  line ", std::to_string(r.line), ": value of \"", printable(r.key), "\": ", reshapedText(r));
  }
  for (const auto& s : report.skipped) line("  skipped  ", s.key->name, ": ", s.rule);
  for (const auto& o : report.oldSpellings) {
    ++warnings;
    line("  warning  old spelling ", o, " (resave to update)");
  }
  std::size_t suggested = 0;
  for (const auto& key : report.unknown) {
    ++warnings;
    std::string nearest = suggested++ < kSuggested ? nearestKnownKey(key) : std::string();
    line("  warning  unknown key \"", printable(key), "\"",
         nearest.empty() ? std::string() : " (did you mean " + nearest + "?)");
  }
  if (report.unknown.size() > kSuggested)
    line("  (likely typos are looked for among the first ", std::to_string(kSuggested), " unknown keys)");
  line(warnings ? std::to_string(warnings) + " warning(s)" : std::string("clean"));
  std::cout << out;
  return warnings ? kWarnings : kOk;
}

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

int diff(const std::string& a, const std::string& b) {
  ParameterStore sa, sb;
  try {
    loadConfigFile(sa, a);
    loadConfigFile(sb, b);
  } catch (const std::exception& e) {
    error(e.what());
    return kUnusable;
  }
  bool differ = false;
  for (const auto& key : catalogueKeys()) {
    if (key.write == WriteRule::Mirror) continue;
    // Compared as the file would carry them: 15 significant digits.
    std::string va = valueText(sa, key), vb = valueText(sb, key);
    if (va != vb) {
      differ = true;
      std::cout << key.name << ": " << printable(va) << " -> " << printable(vb) << '\n';
    }
  }
  return differ ? kWarnings : kOk;
}

}  // namespace

void registerConfigCommands(CLI::App& app, int* exitCode) {
  auto* config = app.add_subcommand("config", "Configuration files (.conf)");
  config->require_subcommand(1);

  auto* checkCmd = config->add_subcommand(
      "check", "Load FILE as the editor does and report keys taken, skipped, unknown or unclean. "
               "Exit 0 when clean, 1 with warnings, 2 when unreadable.");
  static std::string checkFile;
  checkCmd->add_option("FILE", checkFile, "Configuration file")->required();
  checkCmd->callback([=] { *exitCode = check(checkFile); });

  auto* resaveCmd = config->add_subcommand(
      "resave", "Load IN over the built-in defaults and write OUT in the editor's layout.");
  static std::string in, out;
  static bool asEditor = false;
  resaveCmd->add_option("IN", in, "Configuration file to read")->required();
  resaveCmd->add_option("OUT", out, "Configuration file to write")->required();
  resaveCmd->add_flag("--as-editor", asEditor,
                      "Write what the editor writes: load and save through the window (off-screen), "
                      "with its forced keys and the values its controls can hold");
  resaveCmd->callback([=] {
    if (!asEditor) {
      *exitCode = resave(in, out);
      return;
    }
#ifdef PELLUMAR_HAVE_EDITOR
    *exitCode = resaveAsEditor(in, out);
#else
    error("this pellumar-cli was built without the editor window");
    *exitCode = kUnusable;
#endif
  });

  auto* diffCmd = config->add_subcommand(
      "diff", "Load A and B over the built-in defaults and print the keys whose values differ "
              "(KEY: a -> b). Exit 0 when equal, 1 when they differ.");
  static std::string a, b;
  diffCmd->add_option("A", a, "First configuration file")->required();
  diffCmd->add_option("B", b, "Second configuration file")->required();
  diffCmd->callback([=] { *exitCode = diff(a, b); });
}

}  // namespace pellumar::cli
