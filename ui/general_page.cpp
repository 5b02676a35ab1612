/*
 * Carries out the Parameters buttons of the General page and Start, moving the document's
 * parameters between the bound controls and configuration files. Loads go through
 * loadConfiguration and saves through saveTo, which first copies the controls into the document
 * with takeControls; both act only on a report that says done and return what say makes of it.
 * chosenConfigurationFile is the state these commands share: a user-picked load or any save sets
 * it, the default load and Start clear it, and saveConfiguration asks for a name only while it is
 * empty.
 */
#include "ui/general_page.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace pellumar::ui {

// The window is the QObject parent, so the page is destroyed with it; the buttons are found by
// object name.
GeneralPage::GeneralPage(WindowContext& context, const Binding& binding, TownCommands& town,
                         ProcessLauncher& launcher, EngineWatch& engines)
    : QObject(&context.window), ctx_(context), binding_(binding), town_(town), launcher_(launcher), engines_(engines) {
  ctx_.onClick("ConfFile_LoadDefault_BT", this, &GeneralPage::loadDefaultConfiguration);
  ctx_.onClick("ConfFile_LoadFile_BT", this, &GeneralPage::loadConfigurationFile);
  ctx_.onClick("ConfFile_SaveFile_BT", this, &GeneralPage::saveConfigurationFile);
  ctx_.onClick("StartBT", this, &GeneralPage::start);
}

void GeneralPage::showParameters() {
  binding_.show(ctx_.document.parameters);
  town_.showGrid();
}

bool GeneralPage::loadConfiguration(const QString& path, bool chosen) {
  const Report report = ctx_.document.loadConfiguration(localFileName(path));
  if (report.done) {
    // The default file is loaded with chosen false, which empties the path, so a later Save asks
    // where instead of writing over the default.
    ctx_.chosenConfigurationFile = chosen ? path : QString();
    if (chosen) WindowContext::addRecentFile(FileKind::Configuration, path);
    showParameters();
    ctx_.filesChanged(true, false);
  }
  return ctx_.say(report);
}

bool GeneralPage::takeControls(FromControls& from, const QString& outcome) {
  // The grid is not copied: it belongs to the town, and the writers check
  // that the boxes show the town's grid before they write anything.
  InputNotes notes;
  try {
    // A control that does not convert throws; the failure is reported with outcome and the caller
    // writes nothing.
    binding_.take(ctx_.document.parameters, &notes);
  } catch (const ConversionFailure& failure) {
    ctx_.reportConversionFailure(failure, outcome);
    return false;
  }
  for (const QString& note : notes.grouped) from.notes.push_back(localFileName(note));
  // Runs when the document writes, not now: it captures this and replaces the store it is given
  // with binding_.forFile of it.
  from.addToFile = [this](ParameterStore& s) { s = binding_.forFile(s); };
  return true;
}

bool GeneralPage::loadDefaultConfiguration() {
  if (!ctx_.mayDropEdits(true, false)) return false;
  return loadConfiguration(QString::fromLatin1(kDefaultConfigurationFile));
}

void GeneralPage::loadConfigurationFile() {
  if (!ctx_.mayDropEdits(true, false)) return;
  const QString name = ctx_.askOpenFile(FileKind::Configuration);
  if (!name.isEmpty()) loadConfiguration(name, true);
}

bool GeneralPage::saveConfigurationFile() {
  // The grid is checked before the file dialog, so the user is not asked for a name that would not
  // be written.
  if (!town_.gridBoxesMatchTown(tr("Nothing was saved."))) return false;
  const QString name = ctx_.askSaveFile(FileKind::Configuration);
  return !name.isEmpty() && saveTo(name);
}

bool GeneralPage::saveConfiguration() {
  if (ctx_.chosenConfigurationFile.isEmpty()) return saveConfigurationFile();
  if (!town_.gridBoxesMatchTown(tr("Nothing was saved."))) return false;
  return saveTo(ctx_.chosenConfigurationFile);
}

bool GeneralPage::saveTo(const QString& name) {
  FromControls from;
  if (!takeControls(from)) return false;
  const Report report = ctx_.document.saveConfiguration(localFileName(name), from);
  if (report.done) {
    // Kept absolute so that later saves reach the same file even if the working folder changes.
    ctx_.chosenConfigurationFile = QFileInfo(name).absoluteFilePath();
    WindowContext::addRecentFile(FileKind::Configuration, name);
    ctx_.filesChanged(true, false);
  }
  return ctx_.say(report);
}

void GeneralPage::start() {
  const QString notStarted = tr("Nothing was written and the engine was not started.");
  // Refreshes which engines still run, so one that has ended does not raise the question.
  engines_.check();
  if (engines_.running() > 0 &&
      !ctx_.dialogs.askYesNo(
          &ctx_.window,
          tr("The engine started %1 ago is still running. Start another one?\n\n"
             "Start writes %2 and %3 again, which the running engine may still read, and the new engine's "
             "output replaces engine.out and engine.err.")
              .arg(QString::fromStdString(durationText(engines_.latestSeconds())),
                   QString::fromLatin1(kStartConfigurationFile), QString::fromLatin1(kStartTownFile)),
          UserDialogs::Answer::No)) {
    engines_.check();  // it may have ended while the question was open
    ctx_.post(engines_.running() > 0 ? tr("The engine runs on. %1").arg(notStarted) : notStarted);
    return;
  }
  if (!town_.gridBoxesMatchTown(notStarted)) return;
  FromControls from;
  if (!takeControls(from, notStarted)) return;
  const StartReport report =
      ctx_.document.start(std::string(), QCoreApplication::applicationDirPath().toStdString(), from);
  // What Start wrote is now what the marks and prompts compare with.
  if (report.configurationWritten) ctx_.chosenConfigurationFile.clear();
  // The town file is forgotten only when the whole start succeeded; filesChanged's second argument
  // follows the same report.
  if (report.done) ctx_.chosenTownFile.clear();
  if (report.configurationWritten) ctx_.filesChanged(true, report.done);
  // A failed report stops here; a report with no engine program has written its files but launches
  // nothing.
  if (!ctx_.say(report) || report.engine.empty()) return;

  const QString program = QString::fromLocal8Bit(report.engine.c_str());
  const QString written = QString::fromLocal8Bit(report.written.c_str());
  QString error;
  // The engine runs in the current folder, the one the failure message names as where the two
  // start files were written.
  std::unique_ptr<StartedEngine> engine = launcher_.startEngine(program, QDir::currentPath(), &error);
  if (!engine) {
    ctx_.post(written);
    ctx_.warn(tr("Engine not started"),
              tr("\"%1\" could not be started: %2.\n\n%3 and %4 were written to the working folder.")
                  .arg(program, error, QString::fromLatin1(kStartConfigurationFile), QString::fromLatin1(kStartTownFile)));
    return;
  }
  ctx_.post(tr("Started %1 (its output goes to engine.out and engine.err). ").arg(QFileInfo(program).fileName()) +
            written);
  // The watch takes the process, so the next Start's running() count includes it.
  engines_.watch(std::move(engine), QDir::currentPath());
}

}  // namespace pellumar::ui

#include "ui/moc_general_page.cpp"
