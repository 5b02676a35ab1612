#pragma once
// What the page classes share: the document, the controls found by their
// object names, the dialogs, and the ways the window speaks to the user.
// Every message goes to the status log; warnings and notices also to a box.
#include <QPushButton>
#include <QString>
#include <string>

#include "document/editor_document.h"
#include "ui/binding.h"
#include "ui/services.h"
#include "ui/status_log.h"
#include "ui/widget_registry.h"

class QLineEdit;
class QWidget;

namespace pellumar::ui {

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
  void warn(const QString& title, const QString& text) const;
  void inform(const QString& text) const;
  // Shows the control that does not convert and says what it needs; outcome
  // ends the message ("Nothing was saved." when empty).
  void reportConversionFailure(const ConversionFailure& failure, const QString& outcome = {}) const;
  // Brings every tab page on the way to w forward, scrolls to it, focuses it.
  void showControl(QWidget* w) const;
  // True while showControl opens tab pages: a disabled page may then be shown.
  bool revealing() const { return revealing_; }

  // The shared open and save dialogs, in the working folder, proposing the
  // file last chosen in them; "" for Cancel.
  QString askOpenFile();
  QString askSaveFile();
  // What the save dialog proposes next (Start sets it).
  QString saveDialogFile;
  QString openDialogFile;

 private:
  mutable bool revealing_ = false;
};

}  // namespace pellumar::ui
