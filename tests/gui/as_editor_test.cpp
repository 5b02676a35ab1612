// What the window writes for a configuration is what the core says it
// writes (`config resave --as-editor` writes the core's): random files,
// each through a window fresh from the built-in defaults ("Load file", then
// "Save file"), against the core. PELLUMAR_AS_EDITOR_FILES sets how many.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>

#include "config/config_file.h"
#include "config/config_loader.h"
#include "config/config_writer.h"
#include "pages/editor_view.h"
#include "params/catalogue.h"
#include "test_support.h"
#include "ui/general_page.h"
#include "ui/main_window.h"
#include "ui/scripted_services.h"

namespace pellumar::test {
namespace {

// A value text for key: mostly plausible, often at the edges of what the
// loader and the controls do with it.
std::string randomValue(const CatalogueKey& key, std::mt19937& r) {
  auto pick = [&](std::initializer_list<const char*> list) { return std::string(*(list.begin() + r() % list.size())); };
  auto below = [&](unsigned n) { return static_cast<int>(r() % n); };
  switch (key.type) {
    case ValueType::Int: {
      if (!key.choices.empty() && below(2) == 0) return std::to_string(key.choices[r() % key.choices.size()].code);
      switch (below(6)) {
        case 0: return std::to_string(below(9) - 2);
        case 1: return std::to_string(static_cast<int>(r()));
        case 2: return pick({"2147483647", "-2147483648", "99999999999", "", "abc", " 7 ", "12 days", "2.5", "1e3", "-0"});
        default: return std::to_string(below(4));
      }
    }
    case ValueType::Real: {
      std::uniform_real_distribution<double> unit(-1, 1);
      char text[64];
      if (below(1000) == 0) return "1.7976931348623157e308";  // its box shows more than a double holds
      switch (below(5)) {
        case 0: std::snprintf(text, sizeof text, "%.17g", unit(r)); return text;
        case 1: std::snprintf(text, sizeof text, "%.17g", unit(r) * std::pow(10.0, below(40) - 20)); return text;
        case 2: return pick({"0.00001", "1E15", "-0", "1e400", "1e-400", "0.1 mm", "abc", "", "14184.50",
                             "1.541121272542013579", "123456789012345678", "4.9e-324", ".5", "5.",
                             "668495667528882.5", "-83977048338516.25", "-7642870047190005"});  // ties at 15 digits
        default: std::snprintf(text, sizeof text, "%.6f", unit(r)); return text;
      }
    }
    case ValueType::Text: {
      switch (below(6)) {
        case 0: return "";
        case 1: return "C:\\weather\\san juan 99.dly";
        case 2: return "/home/ana/m\xc3\xa9t\xc3\xa9o/ann\xc3\xa9" "e-3.dly";
        case 3: return "caf\xe9 latin-1.dly";  // not UTF-8
        case 4: return "  spaced\ttab\x7f name  # comment";
        default: return std::string(40000 + below(100), 'w');  // longer than a box holds
      }
    }
  }
  return {};
}

std::string randomConfiguration(std::mt19937& r) {
  std::string text = r() % 8 == 0 ? "\xEF\xBB\xBF" : "";
  const char* eol = r() % 4 == 0 ? "\r\n" : "\n";
  for (const CatalogueKey& key : catalogueKeys()) {
    if (r() % 5 < 2) continue;
    std::string name(key.name);
    if (name == "ADULTICIDE_RESIDUAL_LENGTH" && r() % 2) name = "ADULTICIDE_RESIDUAL";
    text += name + " = " + randomValue(key, r) + eol;
  }
  // The switches last now and then, so that they decide what is read.
  for (const char* s : {"GENETIC_CONTROL_METHOD", "DETAILED_LOG", "DESTINATION", "SIMULATION_MODE1"})
    if (r() % 3 == 0) text += std::string(s) + " = " + std::to_string(r() % 7) + eol;
  if (r() % 10 == 0) text += "UNKNOWN_KEY = 1" + std::string(eol);
  if (r() % 30 == 0) text = "# nothing but a comment\n";
  return text;
}

// What the window writes through "Load file" and "Save file" in a window
// fresh from the built-in defaults.
std::string windowWrites(const std::string& in, const std::string& out, QStringList* warnings) {
  std::filesystem::remove(out);
  auto dialogs = std::make_unique<ui::ScriptedDialogs>();
  ui::ScriptedDialogs* answers = dialogs.get();
  answers->openAnswers << QString::fromStdString(in);
  answers->saveAnswers << QString::fromStdString(out);
  ui::MainWindow window(std::move(dialogs), std::make_unique<ui::ScriptedLauncher>());
  window.showParameters();
  window.general().loadConfigurationFile();
  if (answers->warnings.isEmpty()) window.general().saveConfigurationFile();
  *warnings = answers->warnings;
  return std::filesystem::exists(out) ? readFile(out) : std::string();
}

// The golden files hold what the window wrote for the shipped file and for
// files at the edges of the binding; the command line is held to them too.
TEST(AsEditor, TheWindowWritesWhatItAlwaysWrote) {
  TempDir dir;
  for (const char* name : {"default", "codes", "numbers", "short"}) {
    SCOPED_TRACE(name);
    const std::string in = std::string(PELLUMAR_TEST_DATA_DIR) + "/as_editor/" + name;
    QStringList warnings;
    EXPECT_TRUE(windowWrites(in + ".conf", dir.file("out.conf"), &warnings) == readFile(in + ".golden"));
    EXPECT_TRUE(warnings.isEmpty());
  }
}

TEST(AsEditor, TheWindowWritesWhatTheCoreSays) {
  const char* wanted = std::getenv("PELLUMAR_AS_EDITOR_FILES");
  const int files = wanted ? std::atoi(wanted) : 40;
  TempDir dir;
  std::mt19937 r(2024);
  int compared = 0;
  for (int i = 0; i < files; ++i) {
    SCOPED_TRACE("file " + std::to_string(i));
    const std::string in = dir.file("in.conf"), byWindow = dir.file("window.conf");
    writeFile(in, randomConfiguration(r));

    QStringList warnings;
    const std::string written = windowWrites(in, byWindow, &warnings);

    ParameterStore loaded;
    LoadReport report;
    loadConfigFile(loaded, in, &report);
    if (report.taken.empty()) {
      EXPECT_TRUE(written.empty()) << "the window refuses a file without keys";
      continue;
    }
    std::optional<ParameterStore> core;
    try {
      core = pages::editorWrites(loaded);
    } catch (const std::runtime_error&) {
    }
    if (!core) {
      EXPECT_TRUE(written.empty() && !warnings.isEmpty()) << "the window cannot save it either";
      continue;
    }
    ASSERT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    EXPECT_TRUE(written == configText(*core)) << readFile(in);
    ++compared;
  }
  EXPECT_GT(compared, files * 3 / 4);
}

}  // namespace
}  // namespace pellumar::test
