// pellumar-resave-as-editor IN OUT: the work of `pellumar-cli config resave
// --as-editor`, kept in its own program so pellumar-cli itself loads no Qt.
// What the editor writes for IN: the window built off-screen on the built-in
// defaults, then its own "Load file" of IN and "Save file" to OUT. Speaks as
// pellumar-cli, whose command this is, and exits with its codes.
#include <QApplication>
#include <QStringList>
#include <cstdlib>
#include <iostream>

#include "app/cli_commands.h"
#include "ui/form1.h"

namespace pellumar::cli {

void error(const std::string& message) { std::cerr << "pellumar-cli: " << message << '\n'; }

namespace {

// Answers the window's dialogs with the command's files; reports messages.
class ScriptedDialogs : public ui::UserDialogs {
 public:
  ScriptedDialogs(QString in, QString out) : in_(std::move(in)), out_(std::move(out)) {}
  QString openFileName(QWidget*, const QString&, const QString&) override { return in_; }
  QString saveFileName(QWidget*, const QString&, const QString&) override { return out_; }
  bool askYesNo(QWidget*, const QString&, Answer) override { return false; }
  void inform(QWidget*, const QString& text) override { notes << text; }
  void warn(QWidget*, const QString& title, const QString& text) override {
    failures << title + ": " + QString(text).replace('\n', ' ');
  }
  QStringList notes, failures;

 private:
  QString in_, out_;
};

class NoLauncher : public ui::ProcessLauncher {
 public:
  bool startDetached(const QString&, const QString&, QString* error) override {
    if (error) *error = "not started from the command line";
    return false;
  }
};

int resaveAsEditor(const std::string& in, const std::string& out) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Only our own one-line errors belong on stderr.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type == QtFatalMsg) error(msg.toStdString());
  });
  int argc = 1;
  char name[] = "pellumar-cli";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  auto dialogs = std::make_unique<ScriptedDialogs>(QString::fromLocal8Bit(in.c_str()),
                                                   QString::fromLocal8Bit(out.c_str()));
  ScriptedDialogs* answers = dialogs.get();
  ui::Form1 window(std::move(dialogs), std::make_unique<NoLauncher>());
  window.UpdateTextboxes();  // the built-in defaults, as a window load without a default file
  window.ConfFile_LoadFile_BT_Click();
  if (answers->failures.isEmpty()) window.ConfFile_SaveFile_BT_Click();
  for (const QString& f : answers->failures) error(f.toStdString());
  return answers->failures.isEmpty() ? kOk : kUnusable;
}

}  // namespace
}  // namespace pellumar::cli

int main(int argc, char** argv) {
  if (argc != 3) {
    pellumar::cli::error("usage: pellumar-resave-as-editor IN OUT (run by pellumar-cli config resave --as-editor)");
    return pellumar::cli::kUnusable;
  }
  return pellumar::cli::resaveAsEditor(argv[1], argv[2]);
}
