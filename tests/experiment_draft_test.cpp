// The experiment file as the window writes it: what is written reads back
// as the same draft, and plans as the same experiment.
#include <gtest/gtest.h>

#include <clocale>
#include <locale>

#include "experiment/experiment_draft.h"
#include "experiment/plan.h"
#include "test_support.h"

namespace pellumar {
namespace {

ExperimentDraft everything() {
  ExperimentDraft d;
  d.name = "egg \"survival\" \\ sweep";
  d.configuration = "base.conf";
  d.setups = {"town.setup"};
  d.replicates = 3;
  d.order = RunOrder::Grouped;
  d.set = {{"NUMBER_OF_DAYS", ParamInt{730}}};
  d.vary = {{"NOMINAL_DAILY_SURVIVAL_EGGS", {0.95, 0.97, 0.99}, {}},
            {"ADULTICIDE_EFFICACY", {}, RangeDraft{0.5, 0.9, 0.2, {}, false}},
            {"DHH_EMBRYONATION", {}, RangeDraft{10, 100000, {}, 5, true}},
            {"WEATHER_YEAR_ONE", {std::string("w1.txt"), std::string("a \"b\".txt")}, {}}};
  d.scenarios = {{"wolbachia", {{"GENETIC_CONTROL_METHOD", ParamInt{2}}}}, {"neutral", {}}};
  return d;
}

TEST(ExperimentDraft, WrittenFileReadsBackAsTheSameDraftInAnyLocale) {
  test::TempDir dir;
  test::writeFile(dir.file("base.conf"), "NUMBER_OF_DAYS = 100\n");
  test::writeFile(dir.file("town.setup"), "");
  // A decimal comma in the process locale must not reach the file.
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  std::locale before;
  try {
    before = std::locale::global(std::locale("de_DE.UTF-8"));
  } catch (const std::runtime_error&) {
    // Without the locale the file is still checked, in the C locale.
  }
  ExperimentDraft d = everything();
  d.replicates = 1000;
  const std::string text = experimentToml(d);
  std::locale::global(before);
  std::setlocale(LC_ALL, "C");
  EXPECT_NE(text.find("replicates = 1000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("0.95"), std::string::npos) << text;
  EXPECT_EQ(parseExperimentDraft(text, dir.file("e.toml")), d) << text;
  // One reader, one writer: the text comes back byte for byte, in the
  // author's order rather than the keys' (the varied keys above are not
  // sorted).
  EXPECT_EQ(experimentToml(parseExperimentDraft(text, dir.file("e.toml"))), text);

  ExperimentDraft sampled;
  sampled.setups = {"a.setup", "b.setup"};
  sampled.sample = SampleDraft{SampleMethod::Uniform, 20, 7, {{"ADULTICIDE_EFFICACY", 0.01, 0.9, true}, {"NUMBER_OF_DAYS", 100, 400}}};
  EXPECT_EQ(parseExperimentDraft(experimentToml(sampled), dir.file("s.toml")), sampled);
  // A sensitivity design is not something the page can show: refused, not lost.
  EXPECT_THROW(parseExperimentDraft("setup = \"a.setup\"\n[sample]\nmethod = \"morris\"\ntrajectories = 4\n"
                                    "ranges = { ADULTICIDE_EFFICACY = [0.5, 0.9], NUMBER_OF_DAYS = [100, 400] }\n",
                                    dir.file("m.toml")),
               ExperimentError);
}

TEST(ExperimentDraft, PlansAsTheCommandLineReadsIt) {
  test::TempDir dir;
  test::writeFile(dir.file("town.setup"), "");
  ExperimentDraft d = everything();
  d.configuration.clear();
  d.vary.pop_back();
  test::writeFile(dir.file("e.toml"), experimentToml(d));
  Experiment e = readExperimentFile(dir.file("e.toml"));
  ASSERT_EQ(e.vary.size(), 3u);
  EXPECT_EQ(e.replicates, 3);
  EXPECT_EQ(e.order, RunOrder::Grouped);
  EXPECT_EQ(e.scenarios.size(), 2u);
  // catalogue order: the step range 0.5, 0.7, 0.9 and the log range of five
  for (const auto& v : e.vary) {
    if (v.key->name == "ADULTICIDE_EFFICACY") {
      EXPECT_EQ(v.values, (std::vector<KeyValue>{0.5, 0.7, 0.9}));
    }
    if (v.key->name == "DHH_EMBRYONATION") {
      EXPECT_EQ(v.values.size(), 5u);
    }
  }
}

TEST(ExperimentDraft, OpeningABadFileSaysWhereAsTheCommandLineDoes) {
  test::TempDir dir;
  test::writeFile(dir.file("bad.toml"), "setup = \"t.setup\"\n[vary]\nNUMBER_OF_DAY = [1, 2]\n");
  try {
    readExperimentDraft(dir.file("bad.toml"));
    FAIL();
  } catch (const ExperimentError& e) {
    EXPECT_EQ(e.line, 3);
    EXPECT_EQ(e.column, 1);
    EXPECT_NE(std::string(e.what()).find("bad.toml:3:1: [vary]: NUMBER_OF_DAY is not a configuration key"), std::string::npos)
        << e.what();
  }
  // A refused file leaves the draft the caller had.
  ExperimentDraft kept = everything();
  EXPECT_THROW(readExperimentFile(dir.file("bad.toml"), &kept), ExperimentError);
  EXPECT_EQ(kept, everything());
}

}  // namespace
}  // namespace pellumar
