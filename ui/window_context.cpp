/*
 * Services the pages share through the window context. It reads numbers from named line edits,
 * throwing ConversionFailure when they do not parse, relays a Report's messages to the status log
 * and dialogs, and runs file dialogs that remember a last folder and recent files per kind in
 * QSettings. It also proposes save names and brings a control into view for error reports.
 */
#include "ui/window_context.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QSettings>
#include <QTabWidget>

namespace pellumar::ui {

std::string localFileName(const QString& text) { return text.toLocal8Bit().toStdString(); }

QLineEdit* WindowContext::box(const char* name) const { return control<QLineEdit>(name); }

namespace {

// A box whose text read cannot parse throws ConversionFailure with the registered control, the
// text as typed and the expected() wording, for reportConversionFailure to show.
template <class T>
T numberIn(const WindowContext& ctx, const char* name, bool (*read)(const QString&, T*), QString (*expected)()) {
  T v{};
  const QString text = ctx.box(name)->text();
  if (!read(text, &v)) throw ConversionFailure(ctx.registry.control(QString::fromLatin1(name)), text, expected());
  return v;
}

}  // namespace

int WindowContext::wholeNumberIn(const char* name) const {
  return numberIn(*this, name, readWholeNumber, wholeNumberExpected);
}

double WindowContext::decimalIn(const char* name) const { return numberIn(*this, name, readDecimal, decimalExpected); }

// Each message goes out by its kind in order; the return value is report.done whatever was said.
bool WindowContext::say(const Report& report) const {
  for (const Message& m : report.messages) {
    const QString text = QString::fromLocal8Bit(m.text.c_str());
    switch (m.kind) {
      case Message::Kind::Status: post(text); break;
      case Message::Kind::StatusWarning: post(text, StatusLog::Level::Warning); break;
      case Message::Kind::Notice: inform(text); break;
      case Message::Kind::Warning: warn(QString::fromLocal8Bit(m.title.c_str()), text); break;
    }
  }
  return report.done;
}

namespace {

constexpr int kRecentFiles = 10;

// The kind's name in the settings, where earlier versions put it too.
QString settingsName(FileKind kind) {
  switch (kind) {
    case FileKind::Configuration: return QStringLiteral("configuration");
    case FileKind::Town: return QStringLiteral("town");
    case FileKind::Weather: return QStringLiteral("weather");
    case FileKind::Patch: return QStringLiteral("patch");
    case FileKind::Experiment: return QStringLiteral("experiment");
  }
  return {};
}
// Gives keys such as "folders/town" and "recent/town".
QString folderKey(FileKind kind) { return QStringLiteral("folders/") + settingsName(kind); }
QString recentKey(FileKind kind) { return QStringLiteral("recent/") + settingsName(kind); }

}  // namespace

QString WindowContext::lastFolder(FileKind kind) {
  const QString folder = QSettings().value(folderKey(kind)).toString();
  // A remembered folder that is unset or no longer a folder falls back to the current directory.
  return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::currentPath();
}

void WindowContext::rememberFolder(FileKind kind, const QString& file) {
  const QString folder = QFileInfo(file).absolutePath();
  // Written only when it changes: each write locks, rewrites and syncs the
  // whole settings file.
  QSettings settings;
  if (settings.value(folderKey(kind)).toString() != folder) settings.setValue(folderKey(kind), folder);
}

QString WindowContext::askOpenFile(FileKind kind) {
  // The dialog opens at the kind's last folder with the last opened file proposed; Cancel gives an
  // empty name and changes nothing.
  const QString name = dialogs.openFileName(&window, lastFolder(kind), openDialogFile);
  if (name.isEmpty()) return name;
  openDialogFile = name;
  rememberFolder(kind, name);
  return QFileInfo(name).absoluteFilePath();
}

namespace {

// The name a save dialog proposes for a document file: the loaded file's,
// but never a default file's or one Start writes, which a hasty Enter
// would put the user's work over.
QString proposalFor(const std::string& loaded, const char* defaultFile, const char* startFile, const char* untitled) {
  const QString name = QFileInfo(QString::fromLocal8Bit(loaded.c_str())).fileName();
  if (name.isEmpty() || name == QLatin1String(defaultFile) || name == QLatin1String(startFile))
    return QString::fromLatin1(untitled);
  return name;
}

}  // namespace

QString WindowContext::proposedSaveName(FileKind kind) const {
  switch (kind) {
    case FileKind::Configuration:
      return proposalFor(document.configurationFile, kDefaultConfigurationFile, kStartConfigurationFile,
                         "Untitled.conf");
    case FileKind::Town:
      return proposalFor(document.townFile, kDefaultTownFile, kStartTownFile, "Untitled.setup");
    default:
      return {};
  }
}

QString WindowContext::askSaveFile(FileKind kind, const QString& proposal) {
  // The dialog's name is returned as given, not made absolute; an empty proposal takes
  // proposedSaveName(kind).
  const QString name = dialogs.saveFileName(&window, lastFolder(kind), proposal.isEmpty() ? proposedSaveName(kind) : proposal);
  if (name.isEmpty()) return name;
  rememberFolder(kind, name);
  return name;
}

void WindowContext::addRecentFile(FileKind kind, const QString& path) {
  const QString file = QFileInfo(path).absoluteFilePath();
  QSettings settings;
  const QStringList before = settings.value(recentKey(kind)).toStringList();
  QStringList files = before;
  // The file moves to the front without duplicates and the list is cut to kRecentFiles: with ten
  // already kept, a new one drops the oldest.
  files.removeAll(file);
  files.prepend(file);
  while (files.size() > kRecentFiles) files.removeLast();
  if (files != before) settings.setValue(recentKey(kind), files);  // as above
}

QStringList WindowContext::recentFiles(FileKind kind) { return QSettings().value(recentKey(kind)).toStringList(); }

void WindowContext::warn(const QString& title, const QString& text) const {
  // Each warning is also logged as "title: text" at warning level, so it outlasts the dialog.
  log.post(title + QStringLiteral(": ") + text, StatusLog::Level::Warning);
  dialogs.warn(&window, title, text);
}

void WindowContext::inform(const QString& text) const {
  log.post(text);
  dialogs.inform(&window, text);
}

void WindowContext::reportConversionFailure(const ConversionFailure& failure, const QString& outcome) const {
  // The control is shown first, so its tab, scroll position and selected text are in view behind
  // the dialog. failure.control must not be null.
  showControl(failure.control->widget);
  // A box the page blanked holds " ": it is empty to the user.
  const QString holds = failure.text.trimmed().isEmpty() ? QObject::tr("is empty")
                                                         : QObject::tr("holds \"%1\"").arg(failure.text);
  warn(QObject::tr("Cannot use this value"),
       QObject::tr("%1 %2, but it needs %3.\n\n%4")
           .arg(controlPath(*failure.control), holds, failure.expected,
                outcome.isEmpty() ? QObject::tr("Nothing was saved.") : outcome));
}

void WindowContext::showControl(QWidget* w) const {
  // revealing_ is true only while this runs and is restored on return, even when leaving early.
  const QScopedValueRollback<bool> revealing(revealing_, true);
  for (QWidget* child = w; child; child = child->parentWidget()) {
    QWidget* stack = child->parentWidget();
    if (stack && stack->parentWidget())
      if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()))
        if (tabs->indexOf(child) >= 0) tabs->setCurrentWidget(child);
  }
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (auto* scroll = qobject_cast<QScrollArea*>(p)) scroll->ensureWidgetVisible(w);
  w->setFocus(Qt::OtherFocusReason);
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
}

}  // namespace pellumar::ui
