// pellumar-resave-as-editor IN OUT: the work of `pellumar-cli config resave
// --as-editor`, kept in its own program so pellumar-cli itself loads no Qt.
// What the editor writes for IN: the window built off-screen on the built-in
// defaults, then its own "Load file" of IN and "Save file" to OUT. Speaks as
// pellumar-cli, whose command this is, and exits with its codes.
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
#include <iostream>

#include "app/cli_commands.h"
#include "ui/general_page.h"
#include "ui/main_window.h"
#include "ui/scripted_services.h"

namespace pellumar::cli {

void error(const std::string& message) { std::cerr << "pellumar-cli: " << message << '\n'; }

namespace {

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
  // The helper's loads and saves are no files the user chose: its recent
  // files and folders go to a folder of its own that vanishes with it.
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  // The dialogs answer with the command's files; nothing is started.
  auto dialogs = std::make_unique<ui::ScriptedDialogs>();
  ui::ScriptedDialogs* answers = dialogs.get();
  answers->openAnswers << QString::fromLocal8Bit(in.c_str());
  answers->saveAnswers << QString::fromLocal8Bit(out.c_str());
  auto launcher = std::make_unique<ui::ScriptedLauncher>();
  launcher->succeed = false;
  ui::MainWindow window(std::move(dialogs), std::move(launcher));
  window.showParameters();  // the built-in defaults, as a window load without a default file
  window.general().loadConfigurationFile();
  if (answers->warnings.isEmpty()) window.general().saveConfigurationFile();
  for (const QString& f : answers->warnings) error(QString(f).replace('\n', ' ').toStdString());
  return answers->warnings.isEmpty() ? kOk : kUnusable;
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
