// The experiment file as the window writes it: what is written reads back
// as the same draft, and plans as the same experiment.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <locale>

#include "experiment/experiment_draft.h"
#include "experiment/measures_file.h"
#include "experiment/plan.h"
#include "test_support.h"

namespace pellumar {
namespace {

// Builds a draft that uses every part the writer handles. The name holds quotes and a backslash to
// test escaping. Vary has a value list, a step range, a five-value log range and string values
// with quotes, and there are two scenarios, one of them empty.
ExperimentDraft everything() {
  ExperimentDraft d;
  d.name = "egg \"survival\" \\ sweep";
  d.configuration = "base.conf";
  d.setups = {"town.setup"};
  d.replicates = 3;
  d.order = RunOrder::Grouped;
  d.set = {{"NUMBER_OF_DAYS", ParamInt{730}}};
  // Each vary entry gives either explicit values or a range, never both.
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
  // A default-constructed locale copies the current global one. If the constructor below throws,
  // restoring `before` changes nothing.
  std::locale before;
  try {
    before = std::locale::global(std::locale("de_DE.UTF-8"));
  } catch (const std::runtime_error&) {
    // Without the locale the file is still checked, in the C locale.
  }
  ExperimentDraft d = everything();
  // 1000 is the number a grouping locale would write as "1.000". The check below requires the
  // plain form.
  d.replicates = 1000;
  const std::string text = experimentToml(d);
  std::locale::global(before);
  // This sets "C" rather than the locale in force before the test.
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
  // A sampled draft with two setups must also read back as itself.
  EXPECT_EQ(parseExperimentDraft(experimentToml(sampled), dir.file("s.toml")), sampled);
}

// Morris and Sobol designs and the outputs and metrics: a draft written by
// the page reads back as the same draft, byte for byte, and plans as the
// file the command line documents.
TEST(ExperimentDraft, DesignsAndMeasuresPlanAsTheCommandLineReadsThem) {
  test::TempDir dir;
  // Plans need a real town file, so the shipped default setup is copied in.
  std::filesystem::copy_file(std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.setup", dir.file("town.setup"));
  // Two outputs, one with a tab separator and a time column, and three metrics that use
  // first-day-below, mean over a window, and at.
  const std::string measures =
      "\n[[output]]\nname = \"daily\"\nfile = \"standin-*.csv\"\nseparator = \"\\t\"\ntime = \"day\"\n"
      "\n[[output]]\nname = \"totals\"\nfile = \"out/totals.csv\"\n"
      "\n[metric.below]\noutput = \"daily\"\ncolumn = \"females\"\nreduce = \"first-day-below\"\nthreshold = 10.5\n"
      "\n[metric.females_end]\noutput = \"daily\"\ncolumn = \"females\"\nreduce = \"mean\"\nwindow = [700, 730]\n"
      "\n[metric.on_180]\noutput = \"daily\"\ncolumn = \"eggs\"\nreduce = \"at\"\nat = 180\n";
  // handWritten lists the table's keys in another order and may write 1.0 for 1, so a match shows
  // the plan does not depend on the text's form.
  struct Case {
    const char* name;
    SampleDraft sample;
    const char* handWritten;  // the [sample] table as the documentation writes it
  };
  SampleDraft morris;
  morris.method = SampleMethod::Morris;
  morris.trajectories = 5;
  morris.levels = 6;
  morris.seed = 9;
  morris.ranges = {{"NOMINAL_DAILY_SURVIVAL_EGGS", 0.9, 0.99}, {"ADULTICIDE_EFFICACY", 0.01, 1, true}, {"NUMBER_OF_DAYS", 100, 400}};
  // Starts from the Morris ranges. Trajectories and levels go back to the SampleDraft defaults, so
  // only the Sobol fields set below differ.
  SampleDraft sobol = morris;
  sobol.method = SampleMethod::Sobol;
  sobol.trajectories = SampleDraft{}.trajectories;
  sobol.levels = SampleDraft{}.levels;
  sobol.seed = 1;
  sobol.base = 8;
  sobol.secondOrder = true;
  const Case cases[] = {
      {"morris", morris,
       "[sample]\nmethod = \"morris\"\nseed = 9\nlevels = 6\ntrajectories = 5\n"
       "ranges = { NUMBER_OF_DAYS = [100, 400], ADULTICIDE_EFFICACY = { low = 0.01, high = 1, scale = \"log\" }, "
       "NOMINAL_DAILY_SURVIVAL_EGGS = [0.9, 0.99] }\n"},
      {"sobol", sobol,
       "[sample]\nranges = { ADULTICIDE_EFFICACY = { low = 0.01, high = 1.0, scale = \"log\" }, NOMINAL_DAILY_SURVIVAL_EGGS = [0.9, 0.99], "
       "NUMBER_OF_DAYS = [100, 400] }\nsecond_order = true\nbase = 8\nmethod = \"sobol\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExperimentDraft d;
    d.setups = {"town.setup"};
    d.replicates = 2;
    d.sample = c.sample;
    // Parses the same measures text that the hand-written file appends, so both files declare the
    // same outputs and metrics.
    d.measures = measuresOfExperimentText(measures, "m.toml");
    const std::string text = experimentToml(d);
    EXPECT_EQ(parseExperimentDraft(text, dir.file("d.toml")), d) << text;
    EXPECT_EQ(experimentToml(parseExperimentDraft(text, dir.file("d.toml"))), text);
    // Morris: 5 trajectories times (3 keys + 1) gives 20 points. Sobol with second order: base 8
    // times (2·3 + 2) gives 64 points.
    EXPECT_EQ(d.sample->points(), c.sample.method == SampleMethod::Morris ? 5 * 4 : 8 * (2 * 3 + 2));

    test::writeFile(dir.file("page.toml"), text);
    test::writeFile(dir.file("hand.toml"), std::string("setup = \"town.setup\"\nreplicates = 2\n") + c.handWritten + measures);
    // Both files are planned from disk, the way the command line reads them.
    const Plan page = makePlan(dir.file("page.toml")), hand = makePlan(dir.file("hand.toml"));
    EXPECT_EQ(static_cast<long double>(page.points.size()), d.sample->points());
    EXPECT_EQ(page.runCount(), hand.runCount());
    EXPECT_EQ(page.designColumns, hand.designColumns);
    ASSERT_EQ(page.points.size(), hand.points.size());
    // Points are compared index by index, so the two plans must also agree on point order.
    for (std::size_t i = 0; i < page.points.size(); ++i) {
      EXPECT_EQ(page.points[i].values, hand.points[i].values) << i;
      EXPECT_EQ(page.points[i].design, hand.points[i].design) << i;
    }
    EXPECT_EQ(page.experiment.measures, hand.experiment.measures);
  }
}

// What the page shows beside a row is what the reader says of that part
// of the file; a part that reads well says nothing.
TEST(ExperimentDraft, PartsAreCheckedByTheReader) {
  // The time column defaults to "day". The last output passes "" to have none.
  auto output = [](std::string name, std::string file, std::string time = "day") {
    OutputDeclaration o;
    o.name = std::move(name);
    o.file = std::move(file);
    o.time = std::move(time);
    return o;
  };
  // Every metric reads the column "females", and the reduction defaults to Last.
  auto metric = [](std::string name, std::string output, Reduction r = Reduction::Last) {
    MetricDeclaration m;
    m.name = std::move(name);
    m.output = std::move(output);
    m.column = "females";
    m.reduce = r;
    return m;
  };
  Measures m;
  // Only the second "daily" counts as a duplicate. "../y.csv" leaves the run folder, and "plain"
  // is fine apart from having no time column.
  m.outputs = {output("daily", "standin-daily.csv"), output("", "x.csv"), output("daily", "y.csv"), output("up", "../y.csv"),
               output("plain", "plain.csv", "")};
  m.metrics = {metric("end", "daily"), metric("run", "daily"), metric("a b", "daily"), metric("m", "nope"),
               metric("at", "daily", Reduction::At), metric("w", "plain", Reduction::Mean)};
  m.metrics.back().window = std::pair(1.0, 2.0);
  const MeasureProblems p = measureProblems(m);
  // One entry per declaration, in order, with "" for a part that reads well. The output names
  // given for "nope" are exactly the two outputs here without a problem.
  EXPECT_EQ(p.outputs, (std::vector<std::string>{"", "name is empty", "is declared twice", "file stays inside the run folder: no \"..\"", ""}));
  EXPECT_EQ(p.metrics, (std::vector<std::string>{
                           "",
                           "the name is taken by a column of results.csv; choose another",
                           "a name holds only letters, digits, '_' and '-' (it becomes a column and file name)",
                           "no output is named \"nope\" (the outputs are: daily, plain)",
                           "reduce = \"at\" needs at = TIME",
                           "a window needs a time column: give output \"plain\" time = \"COLUMN\"",
                       }));
  EXPECT_FALSE(p.none());
  // A single well-formed output and metric give no problems at all.
  EXPECT_TRUE(measureProblems({{output("daily", "d.csv")}, {metric("end", "daily")}}).none());

  struct RangeCase {
    SampleMethod method;
    SampleRangeDraft range;
    const char* says;
  };
  // Latin hypercube accepts a range holding one value, while Morris and Sobol refuse it. A span of
  // 100.2 to 100.4 on NUMBER_OF_DAYS is refused the same way.
  const RangeCase ranges[] = {
      {SampleMethod::LatinHypercube, {"NUMBER_OF_DAYS", 100, 100}, ""},
      {SampleMethod::Morris, {"NUMBER_OF_DAYS", 100, 100}, "the range holds one value; a key that does not vary belongs under [set]"},
      {SampleMethod::Sobol, {"NUMBER_OF_DAYS", 100.2, 100.4}, "the range holds one value; a key that does not vary belongs under [set]"},
      {SampleMethod::Sobol, {"ADULTICIDE_EFFICACY", 0, 1, true}, "a log scale needs low above zero"},
      {SampleMethod::Uniform, {"ADULTICIDE_EFFICACY", 0.9, 0.1}, "the range runs backwards (low 0.9 is above high 0.1)"},
      {SampleMethod::Morris, {"ADULTICIDE_EFFICACY", 0.1, 0.9}, ""},
  };
  for (const RangeCase& c : ranges) EXPECT_EQ(sampleRangeProblem(c.method, c.range), c.says) << c.range.key;

  // Together: a design compares two keys or more, in one town, without scenarios.
  ExperimentDraft d;
  // Engages the optional before its fields are set through ->.
  d.sample = SampleDraft{};
  d.sample->method = SampleMethod::Morris;
  d.sample->ranges = {{"ADULTICIDE_EFFICACY", 0.1, 0.9}};
  EXPECT_EQ(draftProblem(d), "[sample] method = \"morris\" needs two keys or more: its indices compare the keys");
  d.sample->ranges.push_back({"NUMBER_OF_DAYS", 100, 400});
  EXPECT_EQ(draftProblem(d), "");
  // Adding a scenario makes the same two-key Morris draft invalid.
  d.scenarios = {{"wet", {{"NOMINAL_DAILY_SURVIVAL_EGGS", 0.5}}}};
  EXPECT_EQ(draftProblem(d), "a Morris design takes no scenarios; give each scenario an experiment of its own");
}

TEST(ExperimentDraft, PlansAsTheCommandLineReadsIt) {
  test::TempDir dir;
  test::writeFile(dir.file("town.setup"), "");
  ExperimentDraft d = everything();
  // The draft names no configuration file, and pop_back drops the string-valued vary, leaving
  // three varied keys.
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
    // Step 0.2 from 0.5 up to 0.9 must give exactly 0.5, 0.7 and 0.9.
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
  // The refused read must leave the passed draft equal to everything().
  EXPECT_THROW(readExperimentFile(dir.file("bad.toml"), &kept), ExperimentError);
  EXPECT_EQ(kept, everything());
}

}  // namespace
}  // namespace pellumar
