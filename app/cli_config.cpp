// pellumar-cli config check | resave | diff
#include <iostream>

#include "app/cli_commands.h"
#include "io/atomic_file.h"
#include "config/config_file.h"
#include "config/config_loader.h"
#include "config/config_writer.h"
#include "app/cli_editor.h"

namespace pellumar::cli {
namespace {

int check(const std::string& path) {
  ParameterStore store;
  LoadReport report;
  try {
    loadConfigFile(store, path, &report);
  } catch (const ConfigFile::file_not_found& e) {
    error(e.what());
    return kUnusable;
  }
  int warnings = 0;
  std::cout << path << ": " << report.taken.size() << " keys taken\n";
  for (const auto& t : report.taken) {
    std::cout << "  taken    " << t.key->name << " = " << valueText(store, *t.key) << '\n';
    if (t.status != Conversion::Clean) {
      ++warnings;
      std::cout << "  warning  " << t.fileKey << ": value \"" << t.text << "\" did not convert cleanly ("
                << describe(t.status) << ")"
                << (usable(t.status) ? "" : "; the built-in value is kept") << '\n';
    }
  }
  for (const auto& s : report.skipped)
    std::cout << "  skipped  " << s.key->name << ": " << s.rule << '\n';
  for (const auto& o : report.oldSpellings) {
    ++warnings;
    std::cout << "  warning  old spelling " << o << " (resave to update)\n";
  }
  for (const auto& key : report.unknown) {
    ++warnings;
    std::cout << "  warning  unknown key \"" << key << "\"";
    if (auto nearest = nearestKnownKey(key); !nearest.empty()) std::cout << " (did you mean " << nearest << "?)";
    std::cout << '\n';
  }
  std::cout << (warnings ? std::to_string(warnings) + " warning(s)" : std::string("clean")) << '\n';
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
      std::cout << key.name << ": " << va << " -> " << vb << '\n';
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
    *exitCode = asEditor ? resaveAsEditor(in, out) : resave(in, out);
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
