#pragma once
// What the page classes share: the document, the controls found by their
// object names, the dialogs, and the ways the window speaks to the user.
// Every message goes to the status log; warnings and notices also to a box.
#include <QPushButton>
#include <QString>
#include <functional>
#include <string>

#include "document/editor_document.h"
#include "ui/binding.h"
#include "ui/services.h"
#include "ui/status_log.h"
#include "ui/widget_registry.h"

class QLineEdit;
class QWidget;

namespace pellumar::ui {

// The kinds of file whose dialogs remember their own folder and, for the
// first two, their recent files.
enum class FileKind { Configuration, Town, Weather, Patch, Experiment };

// Window text as the narrow text that file names are kept in.
std::string localFileName(const QString& text);

class WindowContext {
 public:
  WindowContext(QWidget& window, EditorDocument& document, const WidgetRegistry& registry,
                UserDialogs& dialogs, StatusLog& log)
      : window(window), document(document), registry(registry), dialogs(dialogs), log(log) {}

  QWidget& window;
  EditorDocument& document;
  const WidgetRegistry& registry;
  UserDialogs& dialogs;
  StatusLog& log;

  template <class W>
  W* control(const char* name) const {
    return registry.get<W>(QString::fromLatin1(name));
  }
  QLineEdit* box(const char* name) const;
  // Connects a button's clicks to receiver's slot.
  template <class T, class R>
  void onClick(const char* button, T* receiver, R (T::*slot)()) const {
    QObject::connect(control<QPushButton>(button), &QPushButton::clicked, receiver, slot);
  }

  // The number in a text box, in the user's format; throws ConversionFailure
  // naming the box.
  int wholeNumberIn(const char* box) const;
  double decimalIn(const char* box) const;

  void post(const QString& text, StatusLog::Level level = StatusLog::Level::Info) const { log.post(text, level); }
  // Says what a use case of the document reported, in its order; its done.
  bool say(const Report& report) const;
  void warn(const QString& title, const QString& text) const;
  void inform(const QString& text) const;
  // Shows the control that does not convert and says what it needs; outcome
  // ends the message ("Nothing was saved." when empty).
  void reportConversionFailure(const ConversionFailure& failure, const QString& outcome = {}) const;
  // Brings every tab page on the way to w forward, scrolls to it, focuses it.
  void showControl(QWidget* w) const;
  // True while showControl opens tab pages: a disabled page may then be shown.
  bool revealing() const { return revealing_; }

  // The open and save dialogs of one kind of file, in the folder last used
  // for that kind (else the working folder); "" for Cancel. The open dialog
  // proposes the file last chosen in it; the save dialog proposal, else for
  // a configuration or a town the loaded file's name ("Untitled.conf",
  // "Untitled.setup" for a default file or one Start wrote).
  QString askOpenFile(FileKind kind = FileKind::Configuration);
  QString askSaveFile(FileKind kind = FileKind::Configuration, const QString& proposal = {});
  QString proposedSaveName(FileKind kind) const;
  // The folder last used in the dialogs of kind (else the working folder),
  // and remembering the folder of a file chosen in one.
  static QString lastFolder(FileKind kind);
  static void rememberFolder(FileKind kind, const QString& file);
  // Remembers a configuration or town file for the recent files menu.
  static void addRecentFile(FileKind kind, const QString& path);
  static QStringList recentFiles(FileKind kind);

  // Asked before edits could be lost: true when the caller may go on (the
  // edits were saved or discarded). what: "configuration", "town" or both.
  std::function<bool(bool configuration, bool town)> mayDropEdits = [](bool, bool) { return true; };
  // Told after the document's configuration or town was loaded or saved
  // under a name, or written by Start.
  std::function<void(bool configuration, bool town)> filesChanged = [](bool, bool) {};
  // The files the user chose in a dialog (or the recent files menu); ""
  // while the document came from a default file or Start.
  QString chosenConfigurationFile;
  QString chosenTownFile;
  QString openDialogFile;

 private:
  mutable bool revealing_ = false;
};

}  // namespace pellumar::ui
