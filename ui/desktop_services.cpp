// The real dialogs and launcher.
#include <QFileDialog>
#include <QMessageBox>

#include "ui/services.h"

namespace pellumar::ui {
namespace {

// Builds the dialog's start path. With current "a.toml" and folder "/data" it gives
// "/data/a.toml"; an absolute current is used as it is; an empty current starts in the folder
// itself.
QString inFolder(const QString& folder, const QString& current) {
  if (current.isEmpty()) return folder;
  QFileInfo info(current);
  return info.isAbsolute() ? current : folder + '/' + current;
}

class DesktopDialogs : public UserDialogs {
 public:
  QString openFileName(QWidget* parent, const QString& folder, const QString& current) override {
    // Returns the empty string when the user cancels, as QFileDialog does; callers treat that as
    // "nothing chosen".
    return QFileDialog::getOpenFileName(parent, QString(), inFolder(folder, current));
  }
  QString saveFileName(QWidget* parent, const QString& folder, const QString& current) override {
    return QFileDialog::getSaveFileName(parent, QString(), inFolder(folder, current));
  }
  QString folderName(QWidget* parent, const QString& title, const QString& current) override {
    // Unlike the file dialogs, the folder dialog starts at current itself and ignores no folder
    // argument, and it has a title.
    return QFileDialog::getExistingDirectory(parent, title, current);
  }
  bool askYesNo(QWidget* parent, const QString& text, Answer defaultAnswer, const QString& details) override {
    QMessageBox box(QMessageBox::Question, QString(), text, QMessageBox::Yes | QMessageBox::No, parent);
    // The escape button is set to the default answer as well, so Esc or closing the box gives the
    // same result as Enter.
    box.setDefaultButton(defaultAnswer == Answer::Yes ? QMessageBox::Yes : QMessageBox::No);
    box.setEscapeButton(defaultAnswer == Answer::Yes ? QMessageBox::Yes : QMessageBox::No);
    box.setInformativeText(details);
    // True only for Yes; any other way out of the box counts as No.
    return box.exec() == QMessageBox::Yes;
  }
  SaveChoice askSaveDiscardCancel(QWidget* parent, const QString& text) override {
    // Save is the default button; any result other than Save or Discard, such as closing the box,
    // becomes Cancel.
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

// Adapts an EngineRun to the StartedEngine interface by forwarding each query to it; the run is
// owned here and goes when this object goes.
class DesktopEngine : public StartedEngine {
 public:
  explicit DesktopEngine(EngineRun run) : run_(std::move(run)) {}
  long long pid() const override { return run_.pid(); }
  int waitFd() const override { return run_.waitFd(); }
  std::optional<EngineEnd> ended() override { return run_.ended(); }
  double secondsRunning() const override { return run_.secondsRunning(); }

 private:
  EngineRun run_;
};

class DesktopLauncher : public ProcessLauncher {
 public:
  // Paths go to the engine in the local 8-bit encoding. Only a SpawnError is caught: its text goes
  // to *error when error is given, and null is returned. Any other exception passes on to the
  // caller.
  std::unique_ptr<StartedEngine> startEngine(const QString& program, const QString& folder, QString* error) override {
    try {
      return std::make_unique<DesktopEngine>(EngineRun::start(program.toLocal8Bit().toStdString(),
                                                              folder.toLocal8Bit().toStdString()));
    } catch (const SpawnError& e) {
      if (error) *error = QString::fromLocal8Bit(e.what());
      return nullptr;
    }
  }
};

}  // namespace

// The factories hand out the desktop implementations behind their interfaces, so other code
// depends only on UserDialogs and ProcessLauncher.
std::unique_ptr<UserDialogs> makeDesktopDialogs() { return std::make_unique<DesktopDialogs>(); }
std::unique_ptr<ProcessLauncher> makeDesktopLauncher() { return std::make_unique<DesktopLauncher>(); }

}  // namespace pellumar::ui
