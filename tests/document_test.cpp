// The editor's use cases without a window: loading and saving the
// configuration and the town, Start, and what changed since loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "document/editor_document.h"
#include "house/house_setup_file.h"
#include "params/key_rules.h"
#include "test_support.h"

namespace pellumar {
namespace {

// Everything a report says, one message a line, warnings with their title.
std::string said(const Report& report) {
  std::string text;
  for (const Message& m : report.messages) text += (m.title.empty() ? "" : m.title + ": ") + m.text + "\n";
  return text;
}

bool says(const Report& report, const std::string& part) { return said(report).find(part) != std::string::npos; }

// A key line with this value, whatever comment follows it.
bool writtenAs(const std::string& file, const std::string& key, const std::string& value) {
  const std::string text = "\n" + test::readFile(file), head = "\n" + key + " = " + value;
  return text.find(head + "\r") != std::string::npos || text.find(head + " ") != std::string::npos;
}

class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // As the editor writes them: only what a test changes is then said.
    applyEditorRules(doc.parameters);
    test::writeFile(dir.file("town.setup"), formatHouseSetup(GridSize{2, 1, 2}, std::vector<Building>(2)));
    ASSERT_TRUE(doc.loadTown(dir.file("town.setup")).done);
  }
  test::TempDir dir;
  EditorDocument doc;
};

TEST_F(DocumentTest, LoadingTakesAFileOnlyWhenItGivesAKey) {
  test::writeFile(dir.file("a.conf"), "NUMBER_OF_DAYS = 400\nCHROM_NUMBER = 2.5\nNUMBER_OF_DAYZ = 3\n");
  Report r = doc.loadConfiguration(dir.file("a.conf"));
  ASSERT_TRUE(r.done);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].kind, Message::Kind::StatusWarning);
  EXPECT_EQ(r.messages[0].text, "Loaded \"a.conf\": 2 keys taken, 1 unknown key (NUMBER_OF_DAYZ), 1 value read only "
                                "up to the end of the number (CHROM_NUMBER = \"2.5\").");
  EXPECT_EQ(doc.parameters.NUMBER_OF_DAYS, 400);
  EXPECT_EQ(doc.configurationFile, dir.file("a.conf"));

  // Neither a file without keys nor one that cannot be read changes anything.
  test::writeFile(dir.file("noise.conf"), "ZZZ = 1\nno key here\n");
  for (const std::string& bad : {dir.file("noise.conf"), dir.file("absent.conf")}) {
    r = doc.loadConfiguration(bad);
    EXPECT_FALSE(r.done);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].kind, Message::Kind::Warning);
    EXPECT_EQ(r.messages[0].title, "Configuration not loaded");
    EXPECT_TRUE(says(r, bad)) << said(r);
    EXPECT_EQ(doc.parameters.NUMBER_OF_DAYS, 400);
    EXPECT_EQ(doc.configurationFile, dir.file("a.conf"));
  }
  EXPECT_TRUE(says(doc.loadConfiguration(dir.file("noise.conf")), "(only unknown keys: ZZZ)"));
}

// A save writes for the engine: the editor's rules applied and said, and
// values outside their advised range named where the window shows them.
TEST_F(DocumentTest, SavingAppliesTheEditorsRulesAndSaysWhatItChanged) {
  test::writeFile(dir.file("in.conf"), "DEVELOPMENT_MODE = 1\nNUMBER_OF_DAYS = 5000\n");
  ASSERT_TRUE(doc.loadConfiguration(dir.file("in.conf")).done);
  const Report r = doc.saveConfiguration(dir.file("out.conf"));
  ASSERT_TRUE(r.done) << said(r);
  EXPECT_EQ(said(r), "Saved the configuration \"out.conf\". Keys the window does not show were written as the "
                     "editor always writes them: DEVELOPMENT_MODE 1 \u2192 0. 1 value lies outside its advised range: "
                     "General \u203A Number of days: 5000 (advised 1 to 2920).\n");
  EXPECT_TRUE(writtenAs(dir.file("out.conf"), "DEVELOPMENT_MODE", "0"));
  EXPECT_EQ(doc.configurationFile, dir.file("out.conf"));

  // What the window adds from its controls goes to the file only.
  FromControls controls;
  controls.addToFile = [](ParameterStore& s) { s.WEATHER_YEAR_TWO = "C:/w#1.dly"; };
  controls.notes = {"DHA: \"1.000\" read as 1000"};
  const Report again = doc.saveConfiguration(dir.file("out.conf"), controls);
  EXPECT_TRUE(writtenAs(dir.file("out.conf"), "WEATHER_YEAR_TWO", "C:/w#1.dly"));
  EXPECT_EQ(doc.parameters.WEATHER_YEAR_TWO, "");
  EXPECT_TRUE(says(again, "contains \"#\"")) << said(again);
  EXPECT_TRUE(says(again, "Read with a group separator: DHA: \"1.000\" read as 1000.")) << said(again);
  // Said once per loaded file: the store keeps what the first save wrote.
  EXPECT_FALSE(says(again, "always writes")) << said(again);

  // A failed save leaves the file whole and the document's file name.
  std::filesystem::create_directory(dir.file("folder.conf"));
  const Report failed = doc.saveConfiguration(dir.file("folder.conf"));
  EXPECT_FALSE(failed.done);
  EXPECT_TRUE(says(failed, "Configuration not saved: The configuration could not be saved to \"" +
                               dir.file("folder.conf") + "\": it is a folder.\nThe file was left as it was."))
      << said(failed);
  EXPECT_EQ(doc.configurationFile, dir.file("out.conf"));
}

TEST_F(DocumentTest, TownLoadAndSave) {
  // A file whose grid disagrees with its house count is kept as it is, and said.
  test::writeFile(dir.file("odd.setup"), formatHouseSetup(GridSize{3, 1, 2}, std::vector<Building>(3)));
  Report r = doc.loadTown(dir.file("odd.setup"));
  ASSERT_TRUE(r.done);
  EXPECT_EQ(said(r), "Loaded the town \"odd.setup\": 3 houses on 1 x 2, 0 containers.\n\"" + dir.file("odd.setup") +
                         "\" describes 3 houses on a grid of 1 rows and 2 columns. The houses are kept as the file "
                         "has them; saving writes all 3.\n");

  test::writeFile(dir.file("bad.setup"), "NUMBER_OF_HOUSES = x\n");
  r = doc.loadTown(dir.file("bad.setup"));
  EXPECT_FALSE(r.done);
  EXPECT_TRUE(says(r, "House setup not loaded: ")) << said(r);
  EXPECT_TRUE(says(r, "bad.setup")) << said(r);
  EXPECT_EQ(doc.town.houses.size(), 3u);
  EXPECT_EQ(doc.townFile, dir.file("odd.setup"));

  r = doc.saveTown(dir.file("saved.setup"));
  EXPECT_EQ(said(r), "Saved the town \"saved.setup\": 3 houses.\n");
  EXPECT_EQ(readHouseSetupFile(dir.file("saved.setup")).houses.size(), 3u);
}

// Start writes both files or neither, and finds the engine.
TEST_F(DocumentTest, StartWritesThePairOrNothing) {
  const test::ScopedEnv engine("PELLUMAR_ENGINE", dir.file("no-engine"));
  doc.parameters.NUMBER_OF_DAYS = 400;
  StartReport r = doc.start(dir.path().string(), dir.path().string());
  ASSERT_TRUE(r.done && r.configurationWritten) << said(r);
  EXPECT_TRUE(writtenAs(dir.file("Pellumar.conf"), "NUMBER_OF_DAYS", "400"));
  EXPECT_EQ(readHouseSetupFile(dir.file("Pellumar.setup")).houses.size(), 2u);
  EXPECT_EQ(r.written, "Wrote Pellumar.conf and Pellumar.setup.");
  EXPECT_TRUE(r.engine.empty());
  EXPECT_TRUE(says(r, "Engine not found: \"Vantrel.exe\" was not found. Looked in PELLUMAR_ENGINE")) << said(r);

  // A town that cannot be written: neither file changes.
  const std::string conf = test::readFile(dir.file("Pellumar.conf"));
  const std::string town = test::readFile(dir.file("Pellumar.setup"));
  ::chmod(dir.file("Pellumar.setup").c_str(), 0444);
  doc.parameters.NUMBER_OF_DAYS = 500;
  doc.town.houses.emplace_back();
  r = doc.start(dir.path().string(), dir.path().string());
  EXPECT_FALSE(r.done || r.configurationWritten);
  EXPECT_EQ(said(r), "House setup not saved: The house setup could not be saved to \"" + dir.file("Pellumar.setup") +
                         "\": the file is read-only.\nNothing was written and the engine was not started.\n");
  EXPECT_EQ(test::readFile(dir.file("Pellumar.conf")), conf);
  EXPECT_EQ(test::readFile(dir.file("Pellumar.setup")), town);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().rfind(".pellumar-save-", 0), std::string::npos) << entry.path();
  // Nor does one where a folder stands in the town's way.
  ::chmod(dir.file("Pellumar.setup").c_str(), 0644);
  std::filesystem::remove(dir.file("Pellumar.setup"));
  std::filesystem::create_directory(dir.file("Pellumar.setup"));
  r = doc.start(dir.path().string(), dir.path().string());
  EXPECT_TRUE(says(r, "it is a folder.\nNothing was written")) << said(r);
  EXPECT_EQ(test::readFile(dir.file("Pellumar.conf")), conf);
}

TEST_F(DocumentTest, WhatChangedSinceLoaded) {
  test::writeFile(dir.file("a.conf"), "NUMBER_OF_DAYS = 400\n");
  ASSERT_TRUE(doc.loadConfiguration(dir.file("a.conf")).done);
  EXPECT_FALSE(doc.configurationEdited(doc.parameters));
  ParameterStore now = doc.parameters;
  now.NUMBER_OF_DAYS = 401;
  EXPECT_TRUE(doc.configurationEdited(now));
  doc.parameters = now;
  ASSERT_TRUE(doc.saveConfiguration(dir.file("b.conf")).done);
  EXPECT_FALSE(doc.configurationEdited(doc.parameters));

  EXPECT_FALSE(doc.townEdited());
  doc.town.houses[1].Containers.emplace_back();
  doc.town.houses[1].Number_of_Containers = 1;
  EXPECT_FALSE(doc.townEdited()) << "compared only when told the town may have changed";
  doc.townMayHaveChanged();
  EXPECT_TRUE(doc.townEdited());
  doc.town.houses[1] = Building{};
  doc.townMayHaveChanged();
  EXPECT_FALSE(doc.townEdited()) << "changed back";
  doc.town.grid.columns = 3;
  doc.townMayHaveChanged();
  EXPECT_TRUE(doc.townEdited());
  ASSERT_TRUE(doc.saveTown(dir.file("t.setup")).done);
  EXPECT_FALSE(doc.townEdited());
}

}  // namespace
}  // namespace pellumar
