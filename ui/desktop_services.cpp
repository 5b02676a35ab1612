// The real dialogs and launcher.
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>

#include "ui/services.h"

namespace pellumar::ui {
namespace {

QString inFolder(const QString& folder, const QString& current) {
  if (current.isEmpty()) return folder;
  QFileInfo info(current);
  return info.isAbsolute() ? current : folder + '/' + current;
}

class DesktopDialogs : public UserDialogs {
 public:
  QString openFileName(QWidget* parent, const QString& folder, const QString& current) override {
    return QFileDialog::getOpenFileName(parent, QString(), inFolder(folder, current));
  }
  QString saveFileName(QWidget* parent, const QString& folder, const QString& current) override {
    return QFileDialog::getSaveFileName(parent, QString(), inFolder(folder, current));
  }
  QString folderName(QWidget* parent, const QString& title, const QString& current) override {
    return QFileDialog::getExistingDirectory(parent, title, current);
  }
  bool askYesNo(QWidget* parent, const QString& text, Answer defaultAnswer) override {
    const auto fallback = defaultAnswer == Answer::Yes ? QMessageBox::Yes : QMessageBox::No;
    return QMessageBox::question(parent, QString(), text, QMessageBox::Yes | QMessageBox::No, fallback) ==
           QMessageBox::Yes;
  }
  SaveChoice askSaveDiscardCancel(QWidget* parent, const QString& text) override {
    switch (QMessageBox::warning(parent, QObject::tr("Unsaved edits"), text,
                                 QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save)) {
      case QMessageBox::Save: return SaveChoice::Save;
      case QMessageBox::Discard: return SaveChoice::Discard;
      default: return SaveChoice::Cancel;
    }
  }
  void inform(QWidget* parent, const QString& text) override {
    QMessageBox::information(parent, QString(), text);
  }
  void warn(QWidget* parent, const QString& title, const QString& text) override {
    QMessageBox::warning(parent, title, text);
  }
};

class DesktopLauncher : public ProcessLauncher {
 public:
  bool startDetached(const QString& program, const QString& folder, QString* error) override {
    QProcess p;
    p.setProgram(program);
    p.setWorkingDirectory(folder);
    if (p.startDetached()) return true;
    if (error) *error = p.errorString();
    return false;
  }
};

}  // namespace

std::unique_ptr<UserDialogs> makeDesktopDialogs() { return std::make_unique<DesktopDialogs>(); }
std::unique_ptr<ProcessLauncher> makeDesktopLauncher() { return std::make_unique<DesktopLauncher>(); }

}  // namespace pellumar::ui
