// The Calibrate tab: a calibration of the stand-in's toy model built on the
// tab, saved as the command line reads it, run here generation by
// generation, cancelled and resumed; its best particle loaded.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <cstdlib>
#include <sstream>

#include "config/config_writer.h"
#include "experiment/calibration_draft.h"
#include "pages/key_places.h"
#include "ui/chart_view.h"
#include "ui/experiment_calibrate.h"
#include "ui/experiment_design.h"
#include "ui/experiment_page.h"
#include "window_fixture.h"

namespace pellumar::test {
namespace {

namespace fs = std::filesystem;

// Reaches the experiment page and its Calibrate tab through the window the WindowTest fixture
// opens.
class CalibrateTabTest : public WindowTest {
 protected:
  ui::ExperimentPage& page() { return window->experiment(); }
  ui::ExperimentCalibrate& tab() { return page().calibration(); }

  QWidget* controlOf(const char* key) {
    const pages::KeyPlace* place = pages::placeOf(key);
    EXPECT_NE(place, nullptr) << key;
    // The key's place records the name of its editor control, which is looked up among the
    // window's controls.
    return window->controls().widget(QString::fromLatin1(place->control.data(), place->control.size()));
  }

  // "Calibrate…" from the context menu of the key's control.
  void calibrateFromMenu(const char* key) {
    auto menu = window->controlMenu(controlOf(key));
    ASSERT_NE(menu, nullptr) << key;
    // The action is found by object name in the control's context menu; triggering it adds a prior
    // row for the key.
    auto* action = menu->findChild<QAction*>(QStringLiteral("CalibrateInExperiment"));
    ASSERT_NE(action, nullptr) << key;
    action->trigger();
  }

  // Observations the toy made with an egg survival of 0.93, an experiment
  // of 60 days with its daily output, and on the tab a calibration of that
  // survival against them.
  void buildCalibration() {
    fs::create_directory(dir.file("truth"));
    fs::copy_file(dir.file("Default_Pellumar.setup"), dir.file("truth/Pellumar.setup"));
    ParameterStore truth;
    truth.NUMBER_OF_DAYS = 60;
    truth.NOMINAL_DAILY_SURVIVAL_EGGS = 0.93;
    saveConfigFile(truth, dir.file("truth/Pellumar.conf"));
    // Runs the PELLUMAR_STANDIN program in the truth folder with 60 days and egg survival 0.93.
    // Its daily CSV becomes the observations.
    ASSERT_EQ(std::system(("cd '" + dir.file("truth") + "' && '" PELLUMAR_STANDIN "' > /dev/null").c_str()), 0);
    std::string observed = "day,eggs\n";
    std::istringstream daily(readFile(dir.file("truth/standin-daily.csv")));
    std::string line;
    // Skips the header line; the observed file writes its own "day,eggs" header.
    std::getline(daily, line);
    for (int row = 1; std::getline(daily, line); ++row)
      if (row % 10 == 0) observed += line.substr(0, line.find(',', line.find(',') + 1)) + "\n";
    writeFile(dir.file("observed.csv"), observed);

    open();
    auto* days = qobject_cast<QLineEdit*>(controlOf("NUMBER_OF_DAYS"));
    ASSERT_NE(days, nullptr);
    // The editor gets 60 days so the experiment matches the observations.
    days->setText(QStringLiteral("60"));
    ASSERT_TRUE(page().newExperiment());
    auto* design = page().findChild<ui::ExperimentDesign*>();
    OutputDeclaration out;
    out.name = "daily";
    out.file = "standin-daily.csv";
    out.time = "day";
    design->addOutput(out);

    ui::ExperimentCalibrate& cal = tab();
    cal.setObservedFile(QString::fromStdString(dir.file("observed.csv")));
    EXPECT_EQ(cal.preview()->columnCount(), 2);
    EXPECT_EQ(cal.preview()->rowCount(), 5);
    EXPECT_EQ(cal.timeBox()->currentText(), QStringLiteral("day"));
    EXPECT_EQ(cal.valueBox()->currentText(), QStringLiteral("eggs"));
    EXPECT_EQ(cal.column()->text(), QStringLiteral("eggs"));
    EXPECT_EQ(cal.outputBox()->currentText(), QStringLiteral("daily"));
    // No prior yet: the reader's message, and nothing can be saved.
    EXPECT_EQ(cal.check(), QStringLiteral("[calibrate.priors] names no key"));
    dialogs->saveAnswers << QString::fromStdString(dir.file("refused.toml"));
    cal.askSave();
    EXPECT_FALSE(fs::exists(dir.file("refused.toml")));

    calibrateFromMenu("NOMINAL_DAILY_SURVIVAL_EGGS");
    ASSERT_EQ(cal.priorRows().size(), 1u);
    ui::PriorRow* prior = cal.priorRows().front();
    // The prior range 0.8 to 1 contains the true 0.93.
    prior->low()->setText(QStringLiteral("0.8"));
    prior->high()->setText(QStringLiteral("1"));
    cal.distanceBox()->setCurrentText(QStringLiteral("rmse-log1p"));
    // A population of 6 over 2 generations, with max runs 400, seed 3 and the log1p distance,
    // keeps the runs short and repeatable.
    cal.population()->setValue(6);
    cal.generations()->setValue(2);
    cal.maxRuns()->setValue(400);
    cal.seed()->setValue(3);
    EXPECT_EQ(cal.check(), QString()) << cal.problem().toStdString();
  }
};

TEST_F(CalibrateTabTest, ProblemsStandBesideTheirControlAndSwitchesAreRefused) {
  buildCalibration();
  ui::ExperimentCalibrate& cal = tab();
  // Each as the reader says it, beside the box it is about.
  cal.population()->setValue(1000);
  cal.maxRuns()->setValue(10);
  EXPECT_TRUE(cal.problemLabel("max_runs")->isVisibleTo(&cal));
  EXPECT_TRUE(cal.problemLabel("max_runs")->text().startsWith(QStringLiteral("[calibrate] max_runs (10) cannot complete")));
  cal.maxRuns()->setValue(400);
  cal.population()->setValue(6);
  cal.priorRows().front()->low()->setText(QStringLiteral("1.5"));
  EXPECT_TRUE(cal.priorRows().front()->problem().contains(QStringLiteral("must lie below high"))) << cal.problem().toStdString();
  cal.priorRows().front()->low()->setText(QStringLiteral("abc"));
  EXPECT_TRUE(cal.priorRows().front()->problem().contains(QStringLiteral("\"abc\" is not a number")));
  cal.priorRows().front()->low()->setText(QStringLiteral("0.8"));
  EXPECT_EQ(cal.check(), QString());

  // A switch has no amounts between its choices: refused with the reader's reason.
  const CatalogueKey* aSwitch = nullptr;
  // A settable key with choices and a control place is a switch; calibrating it must add no row
  // and must warn.
  for (const CatalogueKey& k : catalogueKeys())
    if (!k.choices.empty() && whyNotSettable(k).empty() && pages::placeOf(std::string(k.name))) {
      aSwitch = &k;
      break;
    }
  ASSERT_NE(aSwitch, nullptr);
  calibrateFromMenu(std::string(aSwitch->name).c_str());
  EXPECT_EQ(cal.priorRows().size(), 1u);
  ASSERT_FALSE(dialogs->warnings.isEmpty());
  EXPECT_TRUE(dialogs->warnings.last().contains(QStringLiteral("is a switch"))) << dialogs->warnings.last().toStdString();
}

TEST_F(CalibrateTabTest, RunsHereShowsEachGenerationAndLoadsTheBest) {
  buildCalibration();
  ScopedEnv engine("PELLUMAR_ENGINE", PELLUMAR_STANDIN);
  ui::ExperimentCalibrate& cal = tab();
  dialogs->saveAnswers << QString::fromStdString(dir.file("fit.toml"));
  cal.askSave();
  ASSERT_TRUE(fs::exists(dir.file("fit.toml"))) << dialogs->warnings.join('\n').toStdString();
  // Written with its base beside it, and read back as the tab shows it.
  EXPECT_TRUE(fs::exists(dir.file("fit.base.conf")));
  const CalibrationDraft back = readCalibrationDraft(dir.file("fit.toml"));
  CalibrationDraft shown = *cal.draft();
  EXPECT_EQ(back.experiment.configuration, "fit.base.conf");
  // configuration and setups are taken from the file before comparing. The file names its base by
  // relative name, so only those fields differ.
  shown.experiment.configuration = back.experiment.configuration;
  shown.experiment.setups = back.experiment.setups;
  EXPECT_EQ(back, shown);
  EXPECT_NE(readFile(dir.file("fit.toml")).find("observed = \"observed.csv\""), std::string::npos);
  // Opened again: the tab as saved, the experiment on the Design tab; run as it is.
  ASSERT_TRUE(cal.openCalibration(QString::fromStdString(dir.file("fit.toml")))) << dialogs->warnings.join('\n').toStdString();
  ASSERT_EQ(cal.priorRows().size(), 1u);
  EXPECT_EQ(cal.priorRows().front()->low()->text(), QStringLiteral("0.8"));
  EXPECT_EQ(cal.population()->value(), 6);
  EXPECT_EQ(cal.observed()->text(), QStringLiteral("observed.csv"));
  EXPECT_EQ(cal.outputBox()->currentText(), QStringLiteral("daily"));
  EXPECT_EQ(cal.check(), QString());
  const std::string saved = readFile(dir.file("fit.toml"));

  ASSERT_TRUE(outcome(cal.calibrateHere(QString::fromStdString(dir.file("out")), 2))) << dialogs->warnings.join('\n').toStdString();
  // Running an opened calibration uses the file as it is, without saving over it.
  EXPECT_EQ(readFile(dir.file("fit.toml")), saved);  // run as opened, not rewritten
  EXPECT_EQ(cal.generationsTable()->rowCount(), 2);
  // Row 0 is generation 1, which has no tolerance; row 1 carries the number 2.
  EXPECT_EQ(cal.generationsTable()->item(0, 1)->text(), QStringLiteral("none"));  // the first has no tolerance
  EXPECT_EQ(cal.generationsTable()->item(1, 0)->text(), QStringLiteral("2"));
  // The key's marginal, then the observations over the band.
  ASSERT_EQ(cal.chartBox()->count(), 2);
  EXPECT_TRUE(cal.chartBox()->itemText(0).contains(QStringLiteral("NOMINAL_DAILY_SURVIVAL_EGGS")));
  EXPECT_FALSE(cal.chart()->chart().layers.empty());
  EXPECT_TRUE(cal.progressText().contains(QStringLiteral("generations (2) completed"))) << cal.progressText().toStdString();

  // Export: the chart, and the generations as the folder has them.
  EXPECT_TRUE(cal.exportTo(QString::fromStdString(dir.file("marginal.svg"))));
  EXPECT_TRUE(cal.exportTo(QString::fromStdString(dir.file("generations.csv"))));
  // The CSV export copies the output folder's generations.csv byte for byte.
  EXPECT_EQ(readFile(dir.file("generations.csv")), readFile(dir.file("out/generations.csv")));

  // Load best into editor asks before unsaved edits are dropped.
  auto* days = qobject_cast<QLineEdit*>(controlOf("NUMBER_OF_DAYS"));
  days->setText(QStringLiteral("61"));
  // Cancel on the unsaved-edits question keeps the edited 61. Discard then loads the best
  // particle, whose days are the base's 60.
  dialogs->saveChoices << ui::UserDialogs::SaveChoice::Cancel;
  const int asked = dialogs->saveQuestions.size();
  cal.loadBestButton()->click();
  EXPECT_EQ(dialogs->saveQuestions.size(), asked + 1);
  EXPECT_EQ(days->text(), QStringLiteral("61"));
  dialogs->saveChoices << ui::UserDialogs::SaveChoice::Discard;
  cal.loadBestButton()->click();
  EXPECT_EQ(days->text(), QStringLiteral("60"));

  // The folder opened again, without running, shows the same.
  ASSERT_TRUE(outcome(cal.openFolder(QString::fromStdString(dir.file("out")))));
  EXPECT_EQ(cal.generationsTable()->rowCount(), 2);
  EXPECT_EQ(cal.chartBox()->count(), 2);
}

TEST_F(CalibrateTabTest, CancelledMidwayItResumes) {
  buildCalibration();
  ScopedEnv engine("PELLUMAR_ENGINE", PELLUMAR_STANDIN);
  ui::ExperimentCalibrate& cal = tab();
  cal.generations()->setValue(3);
  dialogs->saveAnswers << QString::fromStdString(dir.file("fit.toml"));
  const QString out = QString::fromStdString(dir.file("out"));
  // Three generations are asked for. The wait returns at least one row before the run finishes, so
  // it is still running when the questions below are asked.
  QFuture<bool> first = cal.calibrateHere(out, 1);
  ASSERT_TRUE(waitFor([&] { return cal.generationsTable()->rowCount() >= 1 || first.isFinished(); }));
  ASSERT_FALSE(first.isFinished());
  // Opening another folder asks first; No keeps it running.
  dialogs->yesNoAnswers << false;
  EXPECT_FALSE(outcome(cal.openFolder(QString::fromStdString(dir.file("truth")))));
  EXPECT_TRUE(dialogs->questions.last().contains(QStringLiteral("A calibration is running here"))) << dialogs->questions.last().toStdString();
  // So does closing, No the default.
  EXPECT_FALSE(window->close());
  EXPECT_EQ(dialogs->questionDefaults.last(), ui::UserDialogs::Answer::No);
  EXPECT_TRUE(cal.running());
  // Yes stops it, asked once.
  const int asked = dialogs->questions.size();
  dialogs->yesNoAnswers << true;
  EXPECT_TRUE(window->close());
  EXPECT_EQ(dialogs->questions.size(), asked + 1) << dialogs->questions.last().toStdString();
  // Yes stops the run; the future ends false and the progress text tells how to resume.
  EXPECT_FALSE(outcome(first));
  EXPECT_TRUE(cal.progressText().contains(QStringLiteral("Calibrate here again resumes it"))) << cal.progressText().toStdString();
  const int done = cal.generationsTable()->rowCount();
  EXPECT_LT(done, 3);

  // Running again into the same folder resumes and completes all 3 generations.
  ASSERT_TRUE(outcome(cal.calibrateHere(out, 2))) << dialogs->warnings.join('\n').toStdString();
  EXPECT_EQ(cal.generationsTable()->rowCount(), 3);
  EXPECT_TRUE(cal.progressText().contains(QStringLiteral("generations (3) completed"))) << cal.progressText().toStdString();
}

TEST_F(CalibrateTabTest, SubmitsToTheClusterWhenOneIsUp) {
  // Skipped when no SLURM cluster is configured through SLURM_CONF.
  if (!std::getenv("SLURM_CONF"))
    GTEST_SKIP() << "no SLURM cluster (SLURM_CONF is not set): ./test.sh starts one with scripts/slurm-local.sh when run as root";
  buildCalibration();
  ScopedEnv engine("PELLUMAR_ENGINE", PELLUMAR_STANDIN);
  ui::ExperimentCalibrate& cal = tab();
  cal.generations()->setValue(1);
  dialogs->saveAnswers << QString::fromStdString(dir.file("fit.toml"));
  SubmitOptions o;
  o.cli = PELLUMAR_CLI;
  o.time = "00:05:00";
  ASSERT_TRUE(outcome(cal.submit(QString::fromStdString(dir.file("out")), o))) << dialogs->warnings.join('\n').toStdString();
  EXPECT_EQ(cal.generationsTable()->rowCount(), 1);
  // One generation submitted leaves its job script under gen-01/slurm.
  EXPECT_TRUE(fs::exists(dir.file("out/gen-01/slurm/submit-1.sh")));
}

}  // namespace
}  // namespace pellumar::test
