#include "ui/window_context.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QTabWidget>

namespace pellumar::ui {

std::string localFileName(const QString& text) { return text.toLocal8Bit().toStdString(); }

QLineEdit* WindowContext::box(const char* name) const { return control<QLineEdit>(name); }

namespace {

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

QString WindowContext::askOpenFile() {
  const QString name = dialogs.openFileName(&window, QDir::currentPath(), openDialogFile);
  if (name.isEmpty()) return name;
  openDialogFile = name;
  return QFileInfo(name).absoluteFilePath();
}

QString WindowContext::askSaveFile() {
  const QString name = dialogs.saveFileName(&window, QDir::currentPath(), saveDialogFile);
  if (!name.isEmpty()) saveDialogFile = name;
  return name;
}

void WindowContext::warn(const QString& title, const QString& text) const {
  log.post(title + QStringLiteral(": ") + text, StatusLog::Level::Warning);
  dialogs.warn(&window, title, text);
}

void WindowContext::inform(const QString& text) const {
  log.post(text);
  dialogs.inform(&window, text);
}

void WindowContext::reportConversionFailure(const ConversionFailure& failure, const QString& outcome) const {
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
