#include "ui/general_page.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "config/config_file.h"
#include "config/config_loader.h"
#include "config/config_writer.h"
#include "io/atomic_file.h"
#include "launch/engine_lookup.h"

namespace pellumar::ui {
namespace {

const char* const kDefaultConfig = "Default_Pellumar.conf";
const char* const kStartConfig = "Pellumar.conf";
const char* const kStartSetup = "Pellumar.setup";

// "1 key", "3 keys".
QString counted(qsizetype n, const char* one, const char* many) {
  return QStringLiteral("%1 %2").arg(n).arg(QObject::tr(n == 1 ? one : many));
}

// Up to a few names, then how many more.
QString someOf(const QStringList& names) {
  const int shown = 4;
  QString text = QStringList(names.mid(0, shown)).join(QStringLiteral(", "));
  if (names.size() > shown) text += QObject::tr(" and %1 more").arg(names.size() - shown);
  return text;
}

// The figures of a configuration load, as "config check" counts them.
QString describeLoad(const LoadReport& report) {
  QStringList noNumber, partly, unknown;
  for (const auto& t : report.taken) {
    const QString item = QStringLiteral("%1 = \"%2\"").arg(QString::fromStdString(t.fileKey),
                                                          QString::fromStdString(t.text).trimmed());
    if (!usable(t.status)) noNumber << item;
    else if (t.status != Conversion::Clean) partly << item;
  }
  for (const auto& k : report.unknown) unknown << QString::fromStdString(k);
  QStringList parts{counted(report.taken.size(), "key taken", "keys taken")};
  if (!unknown.isEmpty())
    parts << counted(unknown.size(), "unknown key", "unknown keys") + QStringLiteral(" (%1)").arg(someOf(unknown));
  if (!noNumber.isEmpty())
    parts << counted(noNumber.size(), "value carried no number and the old value was kept",
                     "values carried no number and the old values were kept") +
                 QStringLiteral(" (%1)").arg(someOf(noNumber));
  if (!partly.isEmpty())
    parts << counted(partly.size(), "value read only up to the end of the number",
                     "values read only up to the end of their numbers") +
                 QStringLiteral(" (%1)").arg(someOf(partly));
  if (!report.oldSpellings.empty())
    parts << counted(report.oldSpellings.size(), "old key spelling", "old key spellings") +
                 QObject::tr("; saving writes the new ones");
  return parts.join(QStringLiteral(", "));
}

// What a write did beyond the visible values, for the status line: keys
// without a control it changed, group separators it read, and values
// outside their advised range (written all the same).
QString describeWrite(const InputNotes& notes, const QStringList& outOfRange) {
  QStringList parts;
  if (!notes.rewritten.isEmpty())
    parts << QObject::tr("Keys the window does not show were set as every save sets them: %1")
                 .arg(notes.rewritten.join(QStringLiteral(", ")));
  if (!notes.grouped.isEmpty())
    parts << QObject::tr("Read with a group separator: %1").arg(notes.grouped.join(QStringLiteral("; ")));
  if (!outOfRange.isEmpty())
    parts << counted(outOfRange.size(), "value lies outside its advised range", "values lie outside their advised range") +
                 QStringLiteral(": ") + someOf(outOfRange);
  return parts.isEmpty() ? QString() : QStringLiteral(" ") + parts.join(QStringLiteral(". ")) + '.';
}

}  // namespace

GeneralPage::GeneralPage(WindowContext& context, const Binding& binding, TownCommands& town,
                         ProcessLauncher& launcher)
    : QObject(&context.window), ctx_(context), binding_(binding), town_(town), launcher_(launcher) {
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
  // Loaded aside: a file that yields nothing must not cost the user's edits.
  ParameterStore loaded = ctx_.document.parameters;
  LoadReport report;
  try {
    loadConfigFile(loaded, localFileName(path), &report);
  } catch (const ConfigFile::Unreadable& e) {
    ctx_.warn(tr("Configuration not loaded"),
              tr("The configuration \"%1\" could not be read: %2.\nThe parameters were left as they were.")
                  .arg(path, QString::fromLocal8Bit(e.reason.c_str())));
    return false;
  }
  if (report.taken.empty()) {
    QStringList unknown;
    for (const auto& k : report.unknown) unknown << QString::fromStdString(k);
    ctx_.warn(tr("Configuration not loaded"),
              tr("\"%1\" holds no configuration key%2; it is not a configuration file.\n"
                 "The parameters and your edits were left as they were.")
                  .arg(path, unknown.isEmpty() ? QString() : tr(" (only unknown keys: %1)").arg(someOf(unknown))));
    return false;
  }
  ctx_.document.parameters = loaded;
  ctx_.document.configurationFile = localFileName(path);
  ctx_.chosenConfigurationFile = chosen ? path : QString();
  if (chosen) WindowContext::addRecentFile(FileKind::Configuration, path);
  showParameters();
  ctx_.filesChanged(true, false);
  bool clean = report.unknown.empty() && report.oldSpellings.empty();
  for (const auto& t : report.taken) clean = clean && t.status == Conversion::Clean;
  ctx_.post(tr("Loaded \"%1\": %2.").arg(QFileInfo(path).fileName(), describeLoad(report)),
            clean ? StatusLog::Level::Info : StatusLog::Level::Warning);
  return true;
}

bool GeneralPage::writeConfiguration(const QString& path, InputNotes* notes, const QString& outcome) {
  // The grid is not copied: it belongs to the town, and the writers check
  // that the boxes show the town's grid before they write anything.
  try {
    binding_.take(ctx_.document.parameters, notes);
  } catch (const ConversionFailure& failure) {
    ctx_.reportConversionFailure(failure, outcome);
    return false;
  }
  const ParameterStore written = binding_.forFile(ctx_.document.parameters);
  try {
    saveConfigFile(written, localFileName(path));
  } catch (const SaveError& e) {
    ctx_.warn(tr("Configuration not saved"),
              tr("The configuration could not be saved to \"%1\": %2.\nThe file was left as it was.")
                  .arg(path, QString::fromLocal8Bit(e.reason.c_str())));
    return false;
  }
  for (const auto& c : ctx_.registry.all())
    if (c.row->bind == Bind::Text && valueText(written, *findKey(c.row->key)).find('#') != std::string::npos)
      ctx_.inform(tr("The file name of \"%1\" contains \"#\". It was saved as typed, "
                     "but the engine will read it only up to the \"#\".")
                      .arg(controlPath(c)));
  return true;
}

bool GeneralPage::loadDefaultConfiguration() {
  if (!ctx_.mayDropEdits(true, false)) return false;
  return loadConfiguration(QString::fromLatin1(kDefaultConfig));
}

void GeneralPage::loadConfigurationFile() {
  if (!ctx_.mayDropEdits(true, false)) return;
  const QString name = ctx_.askOpenFile(FileKind::Configuration);
  if (!name.isEmpty()) loadConfiguration(name, true);
}

bool GeneralPage::saveConfigurationFile() {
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
  InputNotes notes;
  if (!writeConfiguration(name, &notes)) return false;
  ctx_.document.configurationFile = localFileName(name);
  ctx_.chosenConfigurationFile = QFileInfo(name).absoluteFilePath();
  WindowContext::addRecentFile(FileKind::Configuration, name);
  ctx_.filesChanged(true, false);
  ctx_.post(tr("Saved the configuration \"%1\".").arg(QFileInfo(name).fileName()) +
            describeWrite(notes, binding_.outOfRange(ctx_.document.parameters)));
  return true;
}

void GeneralPage::start() {
  const QString notStarted = tr("Nothing was written and the engine was not started.");
  if (!town_.gridBoxesMatchTown(notStarted)) return;
  ctx_.saveDialogFile = QString::fromLatin1(kStartConfig);
  InputNotes notes;
  if (!writeConfiguration(ctx_.saveDialogFile, &notes, notStarted)) return;
  if (!town_.writeTown(QString::fromLatin1(kStartSetup), tr("The engine was not started."))) return;
  // What Start wrote is now what the marks and prompts compare with.
  ctx_.document.configurationFile = localFileName(ctx_.saveDialogFile);
  ctx_.chosenConfigurationFile.clear();
  ctx_.chosenTownFile.clear();
  ctx_.filesChanged(true, true);
  const QString written = tr("Wrote %1 and %2.").arg(QString::fromLatin1(kStartConfig), QString::fromLatin1(kStartSetup)) +
                          describeWrite(notes, binding_.outOfRange(ctx_.document.parameters));

  const QString here = QDir::currentPath();
  const EngineSearch engine = findEngine(here.toStdString(), QCoreApplication::applicationDirPath().toStdString());
  const QString program = QString::fromStdString(engine.found);
  if (program.isEmpty()) {
    ctx_.post(written);
    ctx_.warn(tr("Engine not found"),
              tr("\"%1\" was not found. Looked in %2.\n\n%3 and %4 were written to the working folder.")
                  .arg(QString::fromLatin1(kEngineFileName), QString::fromStdString(describeSearch(engine)),
                       QString::fromLatin1(kStartConfig), QString::fromLatin1(kStartSetup)));
    return;
  }
  QString error;
  if (!launcher_.startDetached(program, here, &error)) {
    ctx_.post(written);
    ctx_.warn(tr("Engine not started"),
              tr("\"%1\" could not be started: %2.\n\n%3 and %4 were written to the working folder.")
                  .arg(program, error, QString::fromLatin1(kStartConfig), QString::fromLatin1(kStartSetup)));
    return;
  }
  ctx_.post(tr("Started %1. ").arg(QFileInfo(program).fileName()) + written);
}

}  // namespace pellumar::ui
