// The Experiment page: a sweep authored from the controls plans as the
// command line plans it; runs here with failures, cancelled and resumed;
// the table follows the status files.
#include <QAction>
#include <QApplication>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QFuture>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QHeaderView>
#include <QTest>
#include <QItemSelectionModel>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>
#include <fstream>

#include "experiment/experiment_status.h"
#include "experiment/sensitivity_runs.h"
#include "pages/key_places.h"
#include "experiment/result_charts.h"
#include "ui/chart_view.h"
#include "ui/measure_rows.h"
#include "ui/experiment_design.h"
#include "ui/experiment_page.h"
#include "ui/experiment_results.h"
#include "ui/parameter_finder.h"
#include "ui/runs_model.h"
#include "ui/vary_row.h"
#include "window_fixture.h"

namespace pellumar::test {
namespace {

namespace fs = std::filesystem;

class ExperimentPageTest : public WindowTest {
 protected:
  ui::ExperimentPage& page() { return window->experiment(); }

  // "Vary in experiment…" from the context menu of the key's control.
  ui::VaryRow* varyFromMenu(const char* key) {
    const pages::KeyPlace* place = pages::placeOf(key);
    EXPECT_NE(place, nullptr) << key;
    QWidget* w = window->controls().widget(QString::fromLatin1(place->control.data(), place->control.size()));
    auto menu = window->controlMenu(w);
    EXPECT_NE(menu, nullptr) << key;
    auto* action = menu->findChild<QAction*>(QStringLiteral("VaryInExperiment"));
    EXPECT_NE(action, nullptr);
    action->trigger();
    return page().variedRows().back();
  }

  // The state column of the table, as the user sees it, for run n.
  QString shownState(long long run) {
    auto& model = page().runs();
    return model.data(model.index(static_cast<int>(run - 1), ui::RunsModel::StateColumn), Qt::DisplayRole).toString();
  }

  void expectTableFollowsStatusFiles() {
    ExperimentStatus st = readExperimentStatus(page().runs().folder(), false);
    for (std::size_t i = 0; i < st.runs.size(); ++i)
      EXPECT_EQ(shownState(static_cast<long long>(i + 1)).toStdString(), std::string(stateName(st.runs[i].state)))
          << "run " << i + 1;
  }

  // A saved sweep of NUMBER_OF_DAYS over six values, planned into runs/.
  void planSixRuns() {
    open();
    ui::VaryRow* days = varyFromMenu("NUMBER_OF_DAYS");
    days->values()->setText(QStringLiteral("1 2 3 4 5 6"));
    dialogs->saveAnswers << QString::fromStdString(dir.file("six.toml"));
    page().askSave();
    ASSERT_TRUE(outcome(page().createRuns(QString::fromStdString(dir.file("runs"))))) << dialogs->warnings.join('\n').toStdString();
  }

  // The toy's experiment with TABLES (a [vary] or a [sample]) planned into
  // FOLDER and run by the command line; then the window is opened.
  void runToy(const std::string& tables, const std::string& folder) {
    fs::copy_file(std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.setup", dir.file("town.setup"),
                  fs::copy_options::skip_existing);
    writeFile(dir.file(folder + ".toml"),
              "setup = \"town.setup\"\n" + tables + "\n[set]\nNUMBER_OF_DAYS = 60\n"
                  "[[output]]\nname = \"daily\"\nfile = \"standin-daily.csv\"\ntime = \"day\"\n"
                  "[metric.females_end]\noutput = \"daily\"\ncolumn = \"females\"\nreduce = \"last\"\n"
                  "[metric.eggs_mean]\noutput = \"daily\"\ncolumn = \"eggs\"\nreduce = \"mean\"\n");
    ASSERT_EQ(cli("experiment plan '" + dir.file(folder + ".toml") + "' '" + dir.file(folder) + "'").code, 0);
    ASSERT_EQ(cli("experiment run '" + dir.file(folder) + "' --jobs 2 --engine '" PELLUMAR_STANDIN "'").code, 0);
    open();
  }
  static constexpr const char* kToyGrid =
      "replicates = 3\n[vary]\nNOMINAL_DAILY_SURVIVAL_EGGS = [0.8, 0.9, 0.99]\nWOLBACHIA_LEVEL_OF_INCOMPATIBILITY = [0.5, 1]";

  // Does `then` (a Cancel, say) before any worker starts what it asks for:
  // the pool's threads wait meanwhile.
  template <class F>
  void withWorkersHeld(F then) {
    QThreadPool& pool = *QThreadPool::globalInstance();
    const int threads = pool.maxThreadCount();
    QSemaphore go;
    for (int i = 0; i < threads; ++i) pool.start([&go] { go.acquire(); });
    then();
    go.release(threads);
    pool.waitForDone();
  }

  // The runs the Runs tab has selected, in run order.
  std::vector<long long> selectedRuns() {
    std::vector<long long> selected;
    for (const QModelIndex& i : page().table()->selectionModel()->selectedRows())
      selected.push_back(page().runs().runAt(page().runsView().mapToSource(i).row()));
    std::sort(selected.begin(), selected.end());
    return selected;
  }

  // The Results tab shown in a shown window, so that clicks land.
  void showResults() {
    window->resize(1400, 900);
    window->show();
    page().show();
    QTabWidget* tabs = page().findChild<QTabWidget*>(QStringLiteral("Experiment_Tabs"));
    for (int i = 0; i < tabs->count(); ++i)
      if (tabs->widget(i)->isAncestorOf(&page().results())) tabs->setCurrentIndex(i);
    QApplication::processEvents();
    page().results().chart()->repaint();
  }
};

TEST_F(ExperimentPageTest, SweepAuthoredFromTheControlsPlansAsTheCommandLinePlansIt) {
  open();
  box("DaysTB")->setText(QStringLiteral("400"));
  ui::VaryRow* days = varyFromMenu("NUMBER_OF_DAYS");
  // Pre-filled with what the control shows.
  EXPECT_EQ(days->values()->text(), QStringLiteral("400"));
  days->values()->setText(QStringLiteral("100, 200 300"));
  EXPECT_EQ(days->valueCount(), 3);
  days->values()->setText(QStringLiteral("100, 2x0"));
  EXPECT_EQ(days->valueCount(), 0);
  EXPECT_TRUE(days->checkText().contains(QStringLiteral("\"2x0\" is not a whole number"))) << days->checkText().toStdString();
  days->values()->setText(QStringLiteral("100, 200"));

  ui::VaryRow* eggs = varyFromMenu("NOMINAL_DAILY_SURVIVAL_EGGS");
  eggs->values()->setText(QStringLiteral("0.9, 1.5"));  // advice only: it still counts
  EXPECT_EQ(eggs->valueCount(), 2);
  EXPECT_TRUE(eggs->checkText().contains(QStringLiteral("outside the advised range 0 to 1"))) << eggs->checkText().toStdString();
  eggs->mode()->setCurrentIndex(1);
  eggs->from()->setText(QStringLiteral("0.9"));
  eggs->to()->setText(QStringLiteral("0.5"));
  EXPECT_TRUE(eggs->checkText().contains(QStringLiteral("backwards"))) << eggs->checkText().toStdString();
  eggs->from()->setText(QStringLiteral("0.5"));
  eggs->to()->setText(QStringLiteral("0.9"));
  eggs->by()->setCurrentIndex(1);
  eggs->steps()->setText(QStringLiteral("3"));
  EXPECT_EQ(eggs->valueCount(), 3);
  page().replicates()->setValue(2);
  EXPECT_TRUE(page().summary().startsWith(QStringLiteral("6 point(s) × 2 replicate(s) = 12 run(s)")))
      << page().summary().toStdString();

  // A scenario: what the editor holds now, minus the base.
  box("DaysTB")->setText(QStringLiteral("999"));
  ASSERT_FALSE(page().addScenarioFromEditor());  // the only change is a varied key
  check("HTML_Output_CB")->click();
  ASSERT_TRUE(page().addScenarioFromEditor()) << dialogs->warnings.join('\n').toStdString();
  EXPECT_TRUE(page().summary().startsWith(QStringLiteral("6 point(s)"))) << page().summary().toStdString();
  auto* scenarios = page().findChild<QListWidget*>(QStringLiteral("Experiment_Scenarios"));
  ASSERT_EQ(scenarios->count(), 1);
  scenarios->item(0)->setText(QStringLiteral("html on"));

  dialogs->saveAnswers << QString::fromStdString(dir.file("sweep.toml"));
  page().askSave();
  for (const char* f : {"sweep.toml", "sweep.base.conf", "sweep.base.setup"}) EXPECT_TRUE(fs::exists(dir.file(f))) << f;
  const std::string toml = readFile(dir.file("sweep.toml"));
  EXPECT_NE(toml.find("configuration = \"sweep.base.conf\""), std::string::npos) << toml;

  ASSERT_TRUE(outcome(page().createRuns(QString::fromStdString(dir.file("gui-runs"))))) << dialogs->warnings.join('\n').toStdString();
  ProgramRun planned = cli("experiment plan '" + dir.file("sweep.toml") + "' '" + dir.file("cli-runs") + "'");
  ASSERT_EQ(planned.code, 0) << planned.all();
  EXPECT_EQ(readFile(dir.file("gui-runs/runs.csv")), readFile(dir.file("cli-runs/runs.csv")));
  EXPECT_NE(readFile(dir.file("gui-runs/runs.csv")).find("html on"), std::string::npos);
  for (int run = 1; run <= 12; ++run) {
    char name[16];
    std::snprintf(name, sizeof name, "runs/%02d/", run);
    EXPECT_EQ(readFile(dir.file(std::string("gui-runs/") + name + "Pellumar.conf")),
              readFile(dir.file(std::string("cli-runs/") + name + "Pellumar.conf")))
        << name;
  }
  EXPECT_EQ(page().runs().rowCount(), 12);

  // The file opens again as it was saved, with the outputs and metrics the
  // page does not edit.
  std::ofstream(dir.file("sweep.toml"), std::ios::app)
      << "\n[[output]]\nname = \"daily\"\nfile = \"daily.csv\"\ntime = \"day\"\n"
         "[metric.peak]\noutput = \"daily\"\ncolumn = \"females\"\nreduce = \"day-of-max\"\n";
  ASSERT_TRUE(page().openExperiment(QString::fromStdString(dir.file("sweep.toml"))));
  QString problem;
  auto reopened = page().draft(&problem);
  ASSERT_TRUE(reopened) << problem.toStdString();
  // The page writes the base's file names when it saves.
  const ExperimentDraft saved = readExperimentDraft(dir.file("sweep.toml"));
  reopened->configuration = saved.configuration;
  reopened->setups = saved.setups;
  EXPECT_EQ(experimentToml(*reopened), experimentToml(saved));
  EXPECT_EQ(reopened->measures.metrics.size(), 1u);
}

TEST_F(ExperimentPageTest, OpeningABadFileSaysLineAndColumnAndKeepsThePage) {
  open();
  writeFile(dir.file("bad.toml"), "setup = \"t.setup\"\nreplicates = 2\n[vary]\nNUMBER_OF_DAY = [1, 2]\n");
  EXPECT_FALSE(page().openExperiment(QString::fromStdString(dir.file("bad.toml"))));
  ASSERT_EQ(dialogs->warnings.size(), 1);
  EXPECT_TRUE(dialogs->warnings[0].contains(QStringLiteral("bad.toml:4:1: [vary]: NUMBER_OF_DAY is not a configuration key")))
      << dialogs->warnings[0].toStdString();
  EXPECT_EQ(page().summary(), QStringLiteral("No experiment yet."));
}

TEST_F(ExperimentPageTest, ThePickerIsTheWindowsSearch) {
  open();
  ASSERT_TRUE(page().newExperiment());
  auto* picker = page().findChild<ui::ParameterFinder*>(QStringLiteral("Experiment_Picker"));
  ASSERT_NE(picker, nullptr);
  // Words in any order, matched against captions and meanings; Enter takes the first hit.
  picker->field()->setText(QStringLiteral("survival egg"));
  ASSERT_GT(picker->hits()->count(), 0);
  emit picker->field()->returnPressed();
  ASSERT_FALSE(page().variedRows().empty());
  EXPECT_EQ(page().variedRows().back()->key().name, "NOMINAL_DAILY_SURVIVAL_EGGS");
  EXPECT_TRUE(picker->field()->text().isEmpty());
  // A typed key with nothing found goes to the page, which names the likely key.
  picker->field()->setText(QStringLiteral("NUMBER_OF_DAYZ"));
  page().findChild<QPushButton*>(QStringLiteral("Experiment_VaryBT"))->click();
  EXPECT_TRUE(dialogs->warnings.last().contains(QStringLiteral("Did you mean NUMBER_OF_DAYS?"))) << dialogs->warnings.last().toStdString();
}

TEST_F(ExperimentPageTest, ALatinHypercubeSampleFromThePage) {
  open();
  ASSERT_TRUE(page().newExperiment());
  page().vary(QStringLiteral("NUMBER_OF_DAYS"));
  page().vary(QStringLiteral("ADULTICIDE_EFFICACY"));
  EXPECT_EQ(page().vary(QStringLiteral("NUMBER_OF_DAY")), nullptr);
  EXPECT_TRUE(dialogs->warnings.last().contains(QStringLiteral("Did you mean NUMBER_OF_DAYS?"))) << dialogs->warnings.last().toStdString();
  page().findChild<QComboBox*>(QStringLiteral("Experiment_Design"))->setCurrentIndex(1);
  page().findChild<QSpinBox*>(QStringLiteral("Experiment_SampleCount"))->setValue(7);
  page().findChild<QSpinBox*>(QStringLiteral("Experiment_Seed"))->setValue(3);
  for (ui::VaryRow* r : page().variedRows()) {
    r->from()->setText(QStringLiteral("10"));
    r->to()->setText(QStringLiteral("20"));
  }
  // The efficacy spread over its logarithms.
  ui::VaryRow* efficacy = page().variedRows().back();
  ASSERT_EQ(efficacy->key().name, "ADULTICIDE_EFFICACY");
  efficacy->from()->setText(QStringLiteral("0.01"));
  efficacy->to()->setText(QStringLiteral("1"));
  efficacy->scale()->setCurrentIndex(1);
  EXPECT_TRUE(page().summary().startsWith(QStringLiteral("7 point(s) × 1 replicate(s) = 7 run(s)"))) << page().summary().toStdString();
  dialogs->saveAnswers << QString::fromStdString(dir.file("lhs.toml"));
  page().askSave();
  ProgramRun planned = cli("experiment plan '" + dir.file("lhs.toml") + "' '" + dir.file("runs") + "'");
  EXPECT_EQ(planned.code, 0) << planned.all();
  EXPECT_NE(planned.out.find("7 point(s)"), std::string::npos) << planned.out;
  const ExperimentDraft d = readExperimentDraft(dir.file("lhs.toml"));
  ASSERT_TRUE(d.sample);
  EXPECT_EQ(d.sample->seed, 3u);
  ASSERT_EQ(d.sample->ranges.size(), 2u);
  EXPECT_TRUE(d.sample->ranges[1].log);
  // Opened again, the page keeps the scale.
  ASSERT_TRUE(page().openExperiment(QString::fromStdString(dir.file("lhs.toml"))));
  QString problem;
  auto reopened = page().draft(&problem);
  ASSERT_TRUE(reopened) << problem.toStdString();
  ASSERT_TRUE(reopened->sample);
  EXPECT_EQ(reopened->sample->ranges, d.sample->ranges);
  // A seed larger than the box holds is kept as the file has it.
  std::string toml = readFile(dir.file("lhs.toml"));
  toml.replace(toml.find("seed = 3"), 8, "seed = 20261214093000");
  writeFile(dir.file("lhs.toml"), toml);
  ASSERT_TRUE(page().openExperiment(QString::fromStdString(dir.file("lhs.toml"))));
  EXPECT_EQ(page().draft(&problem)->sample->seed, 20261214093000u);
}

// Morris and Sobol designs beside the samples: their counts and the runs
// they make as the user types, each range checked as the design reads it,
// saved as the command line plans it and opened again as saved.
TEST_F(ExperimentPageTest, MorrisAndSobolDesignsFromThePage) {
  open();
  ASSERT_TRUE(page().newExperiment());
  auto* design = page().findChild<ui::ExperimentDesign*>();
  ASSERT_NE(design, nullptr);
  auto shown = [&](const char* name) { return page().findChild<QWidget*>(QString::fromLatin1(name))->isVisibleTo(design); };
  const char* keys[] = {"NOMINAL_DAILY_SURVIVAL_EGGS", "NOMINAL_DAILY_SURVIVAL_FEMALE_LARVAE", "NOMINAL_DAILY_SURVIVAL_FEMALE_PUPAE",
                        "ADULTICIDE_EFFICACY"};
  auto range = [](ui::VaryRow* r) {
    r->from()->setText(QStringLiteral("0.5"));
    r->to()->setText(QStringLiteral("0.9"));
  };
  ASSERT_NE(page().vary(QString::fromLatin1(keys[0])), nullptr);
  range(page().variedRows().front());
  design->setMethod(SampleMethod::Morris);
  EXPECT_TRUE(shown("Experiment_Trajectories") && shown("Experiment_Levels") && shown("Experiment_Seed"));
  EXPECT_FALSE(shown("Experiment_SampleCount") || shown("Experiment_SobolBase") || shown("Experiment_SecondOrder"));
  // The reader's word on the whole: a design compares keys.
  EXPECT_TRUE(page().summary().contains(QStringLiteral("needs two keys or more"))) << page().summary().toStdString();
  for (std::size_t i = 1; i < std::size(keys); ++i) {
    ui::VaryRow* row = page().vary(QString::fromLatin1(keys[i]));
    ASSERT_NE(row, nullptr) << keys[i];
    range(row);
  }
  // A range of one value cannot make an elementary effect.
  ui::VaryRow* efficacy = page().variedRows().back();
  efficacy->to()->setText(QStringLiteral("0.5"));
  EXPECT_TRUE(efficacy->checkText().contains(QStringLiteral("the range holds one value"))) << efficacy->checkText().toStdString();
  EXPECT_TRUE(page().summary().startsWith(QStringLiteral("Check ADULTICIDE_EFFICACY."))) << page().summary().toStdString();
  efficacy->from()->setText(QStringLiteral("0.01"));
  efficacy->to()->setText(QStringLiteral("1"));
  efficacy->scale()->setCurrentIndex(1);
  page().findChild<QSpinBox*>(QStringLiteral("Experiment_Trajectories"))->setValue(5);
  page().replicates()->setValue(2);
  EXPECT_TRUE(page().summary().startsWith(QStringLiteral("25 point(s) (5 trajectories × (4 keys + 1)) × 2 replicate(s) = 50 run(s)")))
      << page().summary().toStdString();

  design->setMethod(SampleMethod::Sobol);
  EXPECT_TRUE(shown("Experiment_SobolBase") && shown("Experiment_SecondOrder"));
  EXPECT_FALSE(shown("Experiment_Trajectories") || shown("Experiment_Seed"));
  page().findChild<QSpinBox*>(QStringLiteral("Experiment_SobolBase"))->setValue(6);
  EXPECT_TRUE(page().summary().contains(QStringLiteral("base = 6 is not a power of two"))) << page().summary().toStdString();
  page().findChild<QSpinBox*>(QStringLiteral("Experiment_SobolBase"))->setValue(8);
  page().findChild<QCheckBox*>(QStringLiteral("Experiment_SecondOrder"))->setChecked(true);
  EXPECT_TRUE(page().summary().startsWith(QStringLiteral("80 point(s) (base 8 × (2 × 4 keys + 2)) × 2 replicate(s) = 160 run(s)")))
      << page().summary().toStdString();

  dialogs->saveAnswers << QString::fromStdString(dir.file("sobol.toml"));
  page().askSave();
  const std::string toml = readFile(dir.file("sobol.toml"));
  EXPECT_NE(toml.find("method = \"sobol\"\nbase = 8\nsecond_order = true\nranges = {"), std::string::npos) << toml;
  ProgramRun planned = cli("experiment plan '" + dir.file("sobol.toml") + "' '" + dir.file("runs") + "'");
  EXPECT_EQ(planned.code, 0) << planned.all();
  EXPECT_EQ(readExperimentFile(dir.file("sobol.toml")).sample->points(), 80);
  EXPECT_EQ(openExperimentFolder(dir.file("runs")).runs, 160);

  // Opened again, the page shows the design as saved.
  ASSERT_TRUE(page().newExperiment());
  ASSERT_TRUE(page().openExperiment(QString::fromStdString(dir.file("sobol.toml")))) << dialogs->warnings.join('\n').toStdString();
  EXPECT_EQ(design->pointsKind()->currentText(), QStringLiteral("Sobol indices (how much each matters)"));
  QString problem;
  auto reopened = page().draft(&problem);
  ASSERT_TRUE(reopened) << problem.toStdString();
  ExperimentDraft saved = readExperimentDraft(dir.file("sobol.toml"));
  reopened->configuration = saved.configuration;
  reopened->setups = saved.setups;
  EXPECT_EQ(*reopened, saved);
  EXPECT_TRUE(page().summary().startsWith(QStringLiteral("80 point(s)"))) << page().summary().toStdString();
}

// Outputs and metrics: each row says what the file's reader says of it as
// it is typed; "Pick from a finished run…" shows an output's first rows
// and takes the columns clicked; saved as the command line reads them and
// shown again when the file is opened.
TEST_F(ExperimentPageTest, OutputsAndMetricsCheckedAsTypedAndPickedFromARun) {
  fs::copy_file(std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.setup", dir.file("town.setup"));
  writeFile(dir.file("toy.toml"), "setup = \"town.setup\"\n[set]\nNUMBER_OF_DAYS = 30\n[vary]\nNOMINAL_DAILY_SURVIVAL_EGGS = [0.8, 0.9]\n");
  ASSERT_EQ(cli("experiment plan '" + dir.file("toy.toml") + "' '" + dir.file("runs") + "'").code, 0);
  ASSERT_EQ(cli("experiment run '" + dir.file("runs") + "' --jobs 2 --engine '" PELLUMAR_STANDIN "'").code, 0);
  open();
  ASSERT_TRUE(outcome(page().openRunsFolder(QString::fromStdString(dir.file("runs")))));
  ASSERT_TRUE(page().newExperiment());
  auto* design = page().findChild<ui::ExperimentDesign*>();
  page().findChild<QPushButton*>(QStringLiteral("Experiment_AddOutputBT"))->click();
  ASSERT_EQ(design->outputRows().size(), 1u);
  ui::OutputRow* daily = design->outputRows().front();
  EXPECT_EQ(daily->problem(), QStringLiteral("file is empty"));
  daily->name()->setText(QStringLiteral("daily"));
  daily->file()->setText(QStringLiteral("../standin-daily.csv"));
  EXPECT_EQ(daily->problem(), QStringLiteral("file stays inside the run folder: no \"..\""));
  daily->file()->setText(QStringLiteral("standin-*.csv"));
  EXPECT_EQ(daily->problem(), QString());

  // The first rows of the run's output; a click on a column takes it.
  daily->pickButton()->click();
  ui::OutputPreview* preview = design->preview();
  ASSERT_NE(preview, nullptr);
  QStringList heads;
  for (int c = 0; c < preview->table()->columnCount(); ++c) heads << preview->table()->horizontalHeaderItem(c)->text();
  EXPECT_EQ(heads.join(','), QStringLiteral("day,eggs,larvae,pupae,females,males"));
  EXPECT_EQ(preview->table()->rowCount(), ui::kPreviewRows);
  EXPECT_EQ(preview->table()->item(0, 0)->text(), QStringLiteral("1"));
  EXPECT_FALSE(preview->timeButton()->isEnabled());  // nothing chosen yet
  preview->selectColumn(0);
  preview->timeButton()->click();
  EXPECT_EQ(daily->time()->text(), QStringLiteral("day"));
  preview->selectColumn(4);
  preview->metricButton()->click();
  ASSERT_EQ(design->metricRows().size(), 1u);
  ui::MetricRow* females = design->metricRows().front();
  EXPECT_EQ(females->name()->text(), QStringLiteral("females"));
  EXPECT_EQ(females->output()->currentText(), QStringLiteral("daily"));
  EXPECT_EQ(females->column()->text(), QStringLiteral("females"));
  EXPECT_EQ(females->problem(), QString());
  preview->close();

  // Each mistake beside its row, in the reader's words; Save refuses it.
  struct Typed {
    const char* at;  // the time to reduce at
    const char* name;
    const char* says;
  };
  females->reduce()->setCurrentText(QStringLiteral("at"));
  EXPECT_TRUE(females->at()->isVisibleTo(females));
  EXPECT_FALSE(females->threshold()->isVisibleTo(females));
  const Typed typed[] = {
      {"", "females", "reduce = \"at\" needs at = TIME"},
      {"1x", "females", "the time \"1x\" is not a number (write decimals with \".\")"},
      {"10", "run", "the name is taken by a column of results.csv; choose another"},
      {"10", "females_10", ""},
  };
  for (const Typed& t : typed) {
    females->at()->setText(QString::fromLatin1(t.at));
    females->name()->setText(QString::fromLatin1(t.name));
    EXPECT_EQ(females->problem(), QString::fromUtf8(t.says)) << t.at << " " << t.name;
  }
  daily->time()->clear();
  EXPECT_EQ(females->problem(), QStringLiteral("reduce = \"at\" needs a time column: give output \"daily\" time = \"COLUMN\""));
  dialogs->saveAnswers << QString::fromStdString(dir.file("measured.toml"));
  page().askSave();
  EXPECT_FALSE(fs::exists(dir.file("measured.toml")));
  EXPECT_TRUE(dialogs->warnings.last().contains(QStringLiteral("Metric \"females_10\": reduce = \"at\" needs a time column")))
      << dialogs->warnings.last().toStdString();
  daily->time()->setText(QStringLiteral("day"));

  // An output without a run to show: the file chosen names it.
  writeFile(dir.file("totals.csv"), "# made by hand\nweek;n\n1;2\n");
  page().findChild<QPushButton*>(QStringLiteral("Experiment_AddOutputBT"))->click();
  ui::OutputRow* totals = design->outputRows().back();
  dialogs->openAnswers << QString::fromStdString(dir.file("totals.csv"));
  totals->pickButton()->click();
  EXPECT_EQ(totals->file()->text(), QStringLiteral("totals.csv"));
  EXPECT_EQ(totals->name()->text(), QStringLiteral("totals"));
  ASSERT_NE(design->preview(), nullptr);
  EXPECT_EQ(design->preview()->table()->horizontalHeaderItem(0)->text(), QStringLiteral("week"));
  design->preview()->close();

  dialogs->saveAnswers << QString::fromStdString(dir.file("measured.toml"));
  page().askSave();
  ASSERT_TRUE(fs::exists(dir.file("measured.toml"))) << dialogs->warnings.join('\n').toStdString();
  QString problem;
  auto shownDraft = page().draft(&problem);
  ASSERT_TRUE(shownDraft) << problem.toStdString();
  const Experiment read = readExperimentFile(dir.file("measured.toml"));
  EXPECT_EQ(read.measures, shownDraft->measures);
  ASSERT_EQ(read.measures.metrics.size(), 1u);
  EXPECT_EQ(read.measures.metrics[0].at, 10);
  EXPECT_EQ(read.measures.outputs[0].time, "day");

  // Opened again, the rows show what the file declares.
  ASSERT_TRUE(page().newExperiment());
  EXPECT_TRUE(design->outputRows().empty());
  ASSERT_TRUE(page().openExperiment(QString::fromStdString(dir.file("measured.toml"))));
  ASSERT_EQ(design->outputRows().size(), 2u);
  ASSERT_EQ(design->metricRows().size(), 1u);
  EXPECT_EQ(design->outputRows()[0]->file()->text(), QStringLiteral("standin-*.csv"));
  EXPECT_EQ(design->metricRows()[0]->at()->text(), QStringLiteral("10"));
  EXPECT_EQ(design->metricRows()[0]->reduce()->currentText(), QStringLiteral("at"));
}

TEST_F(ExperimentPageTest, RunsHereWithFailuresCancelledAndResumed) {
  ScopedEnv engine("PELLUMAR_ENGINE", PELLUMAR_STANDIN);
  ScopedEnv fail("PELLUMAR_STANDIN_FAIL_IF", "NUMBER_OF_DAYS=3");
  ScopedEnv slow("PELLUMAR_STANDIN_SECONDS", "0.4");
  planSixRuns();
  ASSERT_TRUE(outcome(page().runHere(2)));
  EXPECT_EQ(dialogs->questions.last(), QStringLiteral("Start 6 run(s) here, 2 at once?"));
  ASSERT_TRUE(waitFor([&] { return page().runs().count(RunState::Finished) >= 1; }));
  page().cancel();
  ASSERT_TRUE(waitFor([&] { return !page().running(); }));
  const long long finished = page().runs().count(RunState::Finished);
  EXPECT_LT(finished, 6);
  EXPECT_EQ(page().runs().count(RunState::Running), 0);
  expectTableFollowsStatusFiles();

  // Resuming says how many runs it starts: the ones not yet finished.
  const long long failed = page().runs().count(RunState::Failed);
  ASSERT_TRUE(outcome(page().runHere(2)));
  EXPECT_TRUE(dialogs->questions.last().startsWith(QStringLiteral("Start %1 run(s)").arg(6 - finished - failed)))
      << dialogs->questions.last().toStdString();
  ASSERT_TRUE(waitFor([&] { return !page().running(); }));
  EXPECT_EQ(page().runs().count(RunState::Finished), 5);
  EXPECT_EQ(shownState(3), QStringLiteral("failed"));
  expectTableFollowsStatusFiles();
  EXPECT_TRUE(page().progressText().startsWith(QStringLiteral("5 of 6 finished, 1 failed"))) << page().progressText().toStdString();

  // A status file changed by someone else (another machine) shows on the next poll.
  RunStatus lost;
  lost.state = RunState::Lost;
  lost.note = "gone";
  writeRunStatus(page().runs().folder().runFile(1, runs_folder::kStatus), lost);
  ASSERT_TRUE(waitFor([&] { return shownState(1) == QStringLiteral("lost"); }));

  // Sorting and filtering the table.
  page().runsView().setFilterFixedString(QStringLiteral("failed"));
  EXPECT_EQ(page().runsView().rowCount(), 1);
  page().runsView().setFilterFixedString(QString());

  // Re-running the failed run asks, then keeps its earlier outputs aside.
  ASSERT_TRUE(outcome(page().runHere(1, {3})));
  ASSERT_TRUE(waitFor([&] { return !page().running(); }));
  EXPECT_TRUE(fs::exists(page().runs().folder().runDir(3) + "/attempt-1"));

  // Re-opened later, the folder shows its true state.
  ASSERT_TRUE(outcome(page().openRunsFolder(QString::fromStdString(dir.file("runs")))));
  expectTableFollowsStatusFiles();
}

// Closing the window, or opening another runs folder, while runs go here
// asks first, Cancel (No) being the default; Yes stops them as interrupted,
// and they resume later.
TEST_F(ExperimentPageTest, RunsGoingHereAreNotStoppedWithoutAsking) {
  ScopedEnv engine("PELLUMAR_ENGINE", PELLUMAR_STANDIN);
  ScopedEnv slow("PELLUMAR_STANDIN_SECONDS", "2");
  planSixRuns();
  ASSERT_TRUE(outcome(page().runHere(2)));
  ASSERT_TRUE(waitFor([&] { return page().runs().count(RunState::Running) >= 1; }));
  window->show();
  EXPECT_FALSE(window->close());  // the default answer: Cancel
  EXPECT_TRUE(dialogs->questions.last().contains(
      QRegularExpression("^\\d+ runs? (is|are) running here\\. Stop them and close\\? \\(They resume with Run here or "
                         "pellumar-cli experiment run\\.\\)$")))
      << dialogs->questions.last().toStdString();
  EXPECT_EQ(dialogs->questionDefaults.last(), ui::UserDialogs::Answer::No);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(page().running());
  // Another runs folder: asked the same; No keeps the runs and this folder.
  EXPECT_FALSE(outcome(page().openRunsFolder(QString::fromStdString(dir.file("runs")))));
  EXPECT_TRUE(dialogs->questions.last().contains("Stop them and open the runs folder")) << dialogs->questions.last().toStdString();
  EXPECT_TRUE(page().running());
  // Yes: stopped as interrupted, then closed.
  dialogs->yesNoAnswers << true;
  EXPECT_TRUE(window->close());
  ASSERT_TRUE(waitFor([&] { return !page().running(); }));
  EXPECT_GT(page().runs().count(RunState::Interrupted), 0);
}

// The experiment's Save proposes NAME.toml from its Name field.
TEST_F(ExperimentPageTest, SaveProposesTheExperimentsName) {
  open();
  ASSERT_TRUE(page().newExperiment());
  page().findChild<QLineEdit*>(QStringLiteral("Experiment_Name"))->setText(QStringLiteral("eggexp"));
  page().askSave();
  EXPECT_EQ(dialogs->lastSaveProposal, "eggexp.toml");
}

// Planning returns at once and waits off the window's thread; meanwhile the
// design stays editable (the page is not re-entered through a nested event
// loop) and the runs' other commands are refused, not queued.
TEST_F(ExperimentPageTest, CreatingRunsWaitsOffTheWindowsThread) {
  ScopedEnv engine("PELLUMAR_ENGINE", PELLUMAR_STANDIN);
  open();
  varyFromMenu("NUMBER_OF_DAYS")->values()->setText(QStringLiteral("1 2"));
  dialogs->saveAnswers << QString::fromStdString(dir.file("two.toml"));
  page().askSave();
  QFuture<bool> created = page().createRuns(QString::fromStdString(dir.file("runs")));
  EXPECT_FALSE(created.isFinished());
  EXPECT_TRUE(page().busy());
  EXPECT_EQ(varyFromMenu("ADULTICIDE_EFFICACY")->key().name, "ADULTICIDE_EFFICACY");
  EXPECT_FALSE(outcome(page().openRunsFolder(QString::fromStdString(dir.file("runs")))));
  ASSERT_FALSE(dialogs->warnings.isEmpty());
  EXPECT_TRUE(dialogs->warnings.last().contains(QStringLiteral("still creating runs"))) << dialogs->warnings.last().toStdString();
  ASSERT_TRUE(outcome(created)) << dialogs->warnings.join('\n').toStdString();
  EXPECT_FALSE(page().busy());
  EXPECT_EQ(page().runs().folder().runs, 2);  // planned as saved, before the second row
}

// A cluster that does not answer holds up neither the window nor the
// design: squeue is asked off the window's thread, for a bounded time.
TEST_F(ExperimentPageTest, AHungSchedulerLeavesTheWindowLive) {
  planSixRuns();
  const ExperimentFolder folder = page().runs().folder();
  fs::create_directory(dir.file("bin"));
  writeFile(dir.file("bin/squeue"), "#!/bin/sh\nexec sleep 120\n");
  fs::permissions(dir.file("bin/squeue"), fs::perms::owner_all);
  ScopedEnv path("PATH", dir.file("bin") + ":" + std::getenv("PATH"));
  fs::create_directories(folder.file("slurm"));
  writeFile(folder.file("slurm/jobs.json"), R"({"submissions": [{"number": 1, "list": "submit-1.list", "jobs": [{"id": "77"}]}]})");

  QFuture<bool> opened = page().openRunsFolder(QString::fromStdString(folder.root));
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(50);
  EXPECT_NE(varyFromMenu("ADULTICIDE_EFFICACY"), nullptr);
  EXPECT_FALSE(outcome(page().runHere(1)));  // refused while the folder is read
  ASSERT_TRUE(outcome(opened)) << dialogs->warnings.join('\n').toStdString();
  EXPECT_GT(ticks, 50);  // ten seconds of squeue, and the window went on
  EXPECT_EQ(page().runs().rowCount(), 6);
}

TEST_F(ExperimentPageTest, LoadingARunWarnsAboutValuesTheWindowCannotShow) {
  ScopedEnv engine("PELLUMAR_ENGINE", PELLUMAR_STANDIN);
  open();
  ui::VaryRow* method = varyFromMenu("FEMALE_AGE_DEPENDENT_SURVIVAL");
  // Code 5 has no button, and the window writes it back as 0.
  ASSERT_FALSE(method->choices().empty());
  method->choices().front()->setChecked(true);
  ASSERT_GT(method->valueCount(), 0);
  dialogs->saveAnswers << QString::fromStdString(dir.file("codes.toml"));
  page().askSave();
  std::string toml = readFile(dir.file("codes.toml"));
  const auto at = toml.find("FEMALE_AGE_DEPENDENT_SURVIVAL = [");
  ASSERT_NE(at, std::string::npos) << toml;
  toml.insert(toml.find(']', at), ", 5");
  writeFile(dir.file("codes.toml"), toml);
  ASSERT_TRUE(page().openExperiment(QString::fromStdString(dir.file("codes.toml"))));
  ASSERT_TRUE(outcome(page().createRuns(QString::fromStdString(dir.file("runs"))))) << dialogs->warnings.join('\n').toStdString();
  EXPECT_EQ(readFile(dir.file("codes.toml")), toml);  // planned as opened, not rewritten
  EXPECT_EQ(page().runs().folder().runs, 2);
  const long long last = page().runs().folder().runs;
  dialogs->warnings.clear();
  ASSERT_TRUE(page().loadRunIntoEditor(last));
  ASSERT_EQ(dialogs->warnings.size(), 1) << status().toStdString();
  EXPECT_TRUE(dialogs->warnings[0].contains(QStringLiteral("FEMALE_AGE_DEPENDENT_SURVIVAL: the run has 5, Start would write 0"))) << dialogs->warnings[0].toStdString();
}

TEST_F(ExperimentPageTest, SubmitsToTheClusterWhenOneIsUp) {
  if (!std::getenv("SLURM_CONF"))
    GTEST_SKIP() << "no SLURM cluster (SLURM_CONF is not set): ./test.sh starts one with scripts/slurm-local.sh when run as root";
  ScopedEnv engine("PELLUMAR_ENGINE", PELLUMAR_STANDIN);
  planSixRuns();
  SubmitOptions o;
  o.cli = PELLUMAR_CLI;
  o.time = "00:05:00";
  ASSERT_TRUE(outcome(page().submit(o))) << dialogs->warnings.join('\n').toStdString();
  ASSERT_TRUE(waitFor([&] { return page().runs().count(RunState::Finished) == 6; }));
  expectTableFollowsStatusFiles();
}

// The Results tab on a two-key grid of the toy that the command line planned
// and ran: collect writes what the command line writes, the table and chart
// show the points, a click on the chart selects a point's runs, and Export
// writes the chart and the table.
TEST_F(ExperimentPageTest, ResultsTabCollectsShowsAndExports) {
  runToy(kToyGrid, "runs");
  ui::ExperimentResults& results = page().results();
  EXPECT_FALSE(outcome(results.collect()));  // no folder yet
  EXPECT_TRUE(dialogs->warnings.last().contains(QStringLiteral("open a runs folder"))) << dialogs->warnings.last().toStdString();
  ASSERT_TRUE(outcome(page().openRunsFolder(QString::fromStdString(dir.file("runs")))));

  // Cancelled at once: the files stay as they were (none).
  QFuture<bool> cancelled;
  withWorkersHeld([&] {
    cancelled = results.collect();
    EXPECT_TRUE(results.collecting());
    EXPECT_FALSE(page().activeWork().isEmpty());
    results.cancelCollect();
  });
  EXPECT_FALSE(outcome(cancelled));
  EXPECT_FALSE(fs::exists(dir.file("runs/results.csv")));
  EXPECT_FALSE(fs::exists(dir.file("runs/results.sqlite")));

  ASSERT_TRUE(outcome(results.collect())) << dialogs->warnings.join('\n').toStdString();
  const std::string collected = readFile(dir.file("runs/summary.csv"));
  ASSERT_EQ(cli("experiment collect '" + dir.file("runs") + "'").code, 0);
  EXPECT_EQ(collected, readFile(dir.file("runs/summary.csv")));  // what the command line writes

  // A row per point: the keys, then each metric's mean, interval and n.
  QSortFilterProxyModel& view = results.pointsView();
  ASSERT_EQ(view.rowCount(), 6);
  QStringList header;
  for (int c = 0; c < view.columnCount(); ++c) header << view.headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(header.join(QStringLiteral("|")).toStdString(),
            "point|WOLBACHIA_LEVEL_OF_INCOMPATIBILITY|NOMINAL_DAILY_SURVIVAL_EGGS|eggs_mean mean|eggs_mean 95 % interval|"
            "eggs_mean n|females_end mean|females_end 95 % interval|females_end n");
  EXPECT_EQ(view.index(0, 8).data().toString(), QStringLiteral("3"));
  // Sorted by a number, not its text.
  view.sort(6, Qt::DescendingOrder);
  for (int r = 1; r < 6; ++r) EXPECT_GE(view.index(r - 1, 6).data(Qt::UserRole).toDouble(), view.index(r, 6).data(Qt::UserRole).toDouble());
  view.setFilterFixedString(QStringLiteral("0.99"));
  int holding = 0;  // rows with 0.99 in any cell (a mean may hold it too)
  for (int r = 0; r < 6; ++r) {
    bool any = false;
    for (int c = 0; c < view.columnCount(); ++c)
      any = any || view.sourceModel()->index(r, c).data().toString().contains(QStringLiteral("0.99"));
    holding += any;
  }
  EXPECT_GE(holding, 2);
  EXPECT_EQ(view.rowCount(), holding);

  // The chart is the one `pellumar plot --metric` draws.
  results.metricBox()->setCurrentText(QStringLiteral("females_end"));
  results.byBox()->setCurrentText(QStringLiteral("WOLBACHIA_LEVEL_OF_INCOMPATIBILITY"));
  const Chart& chart = results.chart()->chart();
  const Chart expected = metricChart(*results.results(), {"females_end", "", "WOLBACHIA_LEVEL_OF_INCOMPATIBILITY"});
  EXPECT_EQ(chart.title, expected.title);
  EXPECT_EQ(chart.legend.size(), 2u);
  EXPECT_EQ(results.chart()->accessibleName().toStdString(), chart.title);
  EXPECT_TRUE(results.chart()->accessibleDescription().contains(QString::fromStdString(chart.xLabel)));
  results.xBox()->setCurrentText(QStringLiteral("NOMINAL_DAILY_SURVIVAL_EGGS"));
  results.byBox()->setCurrentText(QStringLiteral("NOMINAL_DAILY_SURVIVAL_EGGS"));
  EXPECT_TRUE(results.chart()->chart().empty());  // by the x axis: said, not thrown
  EXPECT_NE(results.chart()->chart().note.find("x axis"), std::string::npos) << results.chart()->chart().note;
  results.byBox()->setCurrentIndex(0);
  results.xBox()->setCurrentIndex(0);

  // A click on a mean selects its point's runs; a double click shows them.
  showResults();
  QTabWidget* tabs = page().findChild<QTabWidget*>(QStringLiteral("Experiment_Tabs"));
  const Chart& shown = results.chart()->chart();
  const auto mean = std::find_if(shown.layers.begin(), shown.layers.end(), [](const ChartLayer& l) { return l.kind == ChartLayer::Kind::Line; });
  ASSERT_NE(mean, shown.layers.end());
  const long long point = mean->points.front();
  QTest::mouseClick(results.chart(), Qt::LeftButton, {}, results.chart()->placeOf(*mean, 0).toPoint());
  EXPECT_EQ(selectedRuns(), (std::vector<long long>{point, point + 6, point + 12}));  // interleaved replicates
  QTest::mouseDClick(results.chart(), Qt::LeftButton, {}, results.chart()->placeOf(*mean, 0).toPoint());
  EXPECT_EQ(tabs->currentIndex(), 1);  // the Runs tab

  // Export: the chart by its ending, the table as shown.
  for (const char* name : {"chart.svg", "chart.png", "points.csv"}) {
    dialogs->saveAnswers << QString::fromStdString(dir.file(name));
    results.askExport();
    EXPECT_TRUE(fs::exists(dir.file(name))) << name;
  }
  EXPECT_NE(readFile(dir.file("chart.svg")).find("<svg"), std::string::npos);
  const std::string csv = readFile(dir.file("points.csv"));
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + holding);  // the header and the rows the filter leaves
  EXPECT_FALSE(results.exportTo(QString::fromStdString(dir.file("points.txt"))));
  EXPECT_TRUE(dialogs->warnings.last().contains(QStringLiteral(".csv")));

  // Closing while a collect runs asks first; No keeps the window.
  QFuture<bool> again = results.collect();
  dialogs->yesNoAnswers << false;
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(dialogs->questions.last().contains(QStringLiteral("collected"))) << dialogs->questions.last().toStdString();
  EXPECT_TRUE(outcome(again));
}

// The time series of the same grid: read on a worker, the chart that
// `pellumar plot --series` draws; one point chosen; a click on its median
// selects its runs.
TEST_F(ExperimentPageTest, ResultsTabDrawsTimeSeriesWithBands) {
  runToy(kToyGrid, "runs");
  ASSERT_TRUE(outcome(page().openRunsFolder(QString::fromStdString(dir.file("runs")))));
  ui::ExperimentResults& results = page().results();
  ASSERT_TRUE(outcome(results.collect())) << dialogs->warnings.join('\n').toStdString();
  results.setView(ui::ExperimentResults::View::Series);
  EXPECT_EQ(results.outputBox()->currentText(), QStringLiteral("daily"));
  // The output's columns, from a run's file, without the time.
  QStringList columns;
  for (int i = 0; i < results.columnBox()->count(); ++i) columns << results.columnBox()->itemText(i);
  EXPECT_EQ(columns.join(QStringLiteral(",")), QStringLiteral("eggs,larvae,pupae,females,males"));
  results.columnBox()->setCurrentText(QStringLiteral("females"));
  ASSERT_TRUE(outcome(results.seriesShown())) << results.chart()->chart().note;

  const ExperimentFolder folder = openExperimentFolder(dir.file("runs"));
  auto expectDrawnAsPlotDraws = [&](const std::vector<long long>& points) {
    const Chart expected = seriesChart(folder, *results.results(), {"daily", "females", points});
    const Chart& shown = results.chart()->chart();
    EXPECT_EQ(shown.title, expected.title);
    ASSERT_EQ(shown.layers.size(), expected.layers.size());
    for (std::size_t i = 0; i < shown.layers.size(); ++i) {
      EXPECT_EQ(shown.layers[i].x, expected.layers[i].x) << i;
      EXPECT_EQ(shown.layers[i].y, expected.layers[i].y) << i;
      EXPECT_EQ(shown.layers[i].low, expected.layers[i].low) << i;
    }
    EXPECT_EQ(results.chart()->accessibleName().toStdString(), expected.title);
    EXPECT_TRUE(results.chart()->accessibleDescription().contains(QString::fromStdString(expected.yLabel)));
  };
  expectDrawnAsPlotDraws({});
  EXPECT_EQ(results.chart()->chart().legend.size(), 6u);

  results.seriesPointBox()->setValue(4);
  ASSERT_TRUE(outcome(results.seriesShown()));
  expectDrawnAsPlotDraws({4});

  showResults();
  const Chart& shown = results.chart()->chart();
  ASSERT_EQ(shown.layers.size(), 3u);  // 90 % band, 50 % band, median
  QTest::mouseClick(results.chart(), Qt::LeftButton, {}, results.chart()->placeOf(shown.layers[2], 30).toPoint());
  EXPECT_EQ(selectedRuns(), (std::vector<long long>{4, 10, 16}));

  dialogs->saveAnswers << QString::fromStdString(dir.file("daily.svg"));
  results.askExport();
  EXPECT_NE(readFile(dir.file("daily.svg")).find("<svg"), std::string::npos);
}

// A Sobol design of the toy (second order) that the command line planned
// and ran: Analyse computes and writes what `experiment analyse` does; the
// indices sort by number and draw as `pellumar plot --analysis` draws them;
// Enter on a key shows its control.
TEST_F(ExperimentPageTest, ResultsTabAnalysesASensitivityDesign) {
  runToy("[sample]\nmethod = \"sobol\"\nbase = 8\nsecond_order = true\n"
         "ranges = { NOMINAL_DAILY_SURVIVAL_EGGS = [0.8, 0.99], WOLBACHIA_LEVEL_OF_INCOMPATIBILITY = [0.5, 1] }",
         "sobol");
  ui::ExperimentResults& results = page().results();
  EXPECT_TRUE(results.analyseButton()->isHidden());  // no folder yet
  ASSERT_TRUE(outcome(page().openRunsFolder(QString::fromStdString(dir.file("sobol")))));
  EXPECT_FALSE(results.analyseButton()->isHidden());
  // Analyse before any Collect collects first (the metrics come with it).
  EXPECT_TRUE(results.analyseButton()->isEnabled());
  ASSERT_TRUE(outcome(results.analyse())) << dialogs->warnings.join('\n').toStdString();
  EXPECT_TRUE(fs::exists(dir.file("sobol/results.csv")));
  EXPECT_EQ(results.view(), ui::ExperimentResults::View::Sensitivity);
  fs::remove_all(dir.file("sobol/analysis"));
  ASSERT_TRUE(outcome(results.collect()));  // a new collect forgets the analyses
  EXPECT_EQ(results.analysis(), nullptr);
  EXPECT_EQ(results.viewBox()->count(), 3);
  results.metricBox()->setCurrentText(QStringLiteral("females_end"));
  const std::string csv = dir.file("sobol/analysis/females_end.csv");

  QFuture<bool> cancelled;
  withWorkersHeld([&] {
    cancelled = results.analyse();
    EXPECT_TRUE(page().activeWork().contains(QStringLiteral("sensitivity indices")));
    results.cancelWork();
  });
  EXPECT_FALSE(outcome(cancelled));
  EXPECT_FALSE(fs::exists(csv));

  ASSERT_TRUE(outcome(results.analyse())) << dialogs->warnings.join('\n').toStdString();
  EXPECT_EQ(results.view(), ui::ExperimentResults::View::Sensitivity);
  const std::string written = readFile(csv);
  ASSERT_EQ(cli("experiment analyse '" + dir.file("sobol") + "' --metric females_end").code, 0);
  EXPECT_EQ(written, readFile(csv));
  EXPECT_TRUE(fs::exists(dir.file("sobol/analysis/females_end.S2.csv")));

  const SensitivityAnalysis* a = results.analysis();
  ASSERT_NE(a, nullptr);
  QSortFilterProxyModel& view = results.indicesView();
  ASSERT_EQ(view.rowCount(), 2);
  QStringList header;
  for (int c = 0; c < view.columnCount(); ++c) header << view.headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(header.join(QStringLiteral("|")), QStringLiteral("key|S1|S1 95 % interval|ST|ST 95 % interval"));
  for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
    view.sort(3, order);
    std::vector<double> st;
    for (int r = 0; r < 2; ++r) {
      const std::string key = view.index(r, 0).data().toString().toStdString();
      const std::size_t k = key == a->keys[0].key ? 0 : 1;
      EXPECT_EQ(view.index(r, 3).data(Qt::UserRole).toDouble(), a->sobol.st[k]) << key;
      EXPECT_EQ(view.index(r, 4).data(Qt::UserRole).toDouble(), a->sobol.st[k] - a->sobol.stConf[k]) << key;
      st.push_back(a->sobol.st[k]);
    }
    EXPECT_EQ(st[0] <= st[1], order == Qt::AscendingOrder);
  }
  EXPECT_EQ(results.pairsTable()->model()->rowCount(), 1);
  EXPECT_FALSE(results.pairsTable()->isHidden());

  const Chart expected = analysisChart(openExperimentFolder(dir.file("sobol")).name, *a);
  EXPECT_EQ(results.chart()->chart().title, expected.title);
  EXPECT_EQ(results.chart()->chart().layers.size(), expected.layers.size());
  EXPECT_EQ(results.chart()->accessibleName().toStdString(), expected.title);
  EXPECT_TRUE(results.chart()->accessibleDescription().contains(QString::fromStdString(expected.yLabel)));
  EXPECT_FALSE(results.indicesTable()->accessibleName().isEmpty());

  // The table as the command line writes it.
  dialogs->saveAnswers << QString::fromStdString(dir.file("indices.csv"));
  results.askExport();
  EXPECT_EQ(readFile(dir.file("indices.csv")), written);

  // Enter on a key shows its control in the editor.
  showResults();
  const QModelIndex first = view.index(0, 0);
  const pages::KeyPlace* place = pages::placeOf(first.data().toString().toStdString());
  ASSERT_NE(place, nullptr);
  QWidget* control = window->controls().widget(QString::fromLatin1(place->control.data(), static_cast<int>(place->control.size())));
  ASSERT_NE(control, nullptr);
  EXPECT_FALSE(control->isVisible());
  results.indicesTable()->setFocus();
  results.indicesTable()->setCurrentIndex(first);
  QTest::keyClick(results.indicesTable(), Qt::Key_Return);
  EXPECT_TRUE(control->isVisible());

  // Another metric is not analysed until asked.
  results.metricBox()->setCurrentText(QStringLiteral("eggs_mean"));
  EXPECT_EQ(results.analysis(), nullptr);
  EXPECT_NE(results.chart()->chart().note.find("Press Analyse"), std::string::npos);
}

}  // namespace
}  // namespace pellumar::test
