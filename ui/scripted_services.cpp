#include "ui/scripted_services.h"

namespace pellumar::ui {

QString ScriptedDialogs::openFileName(QWidget*, const QString& folder, const QString&) {
  lastOpenFolder = folder;
  return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
}

QString ScriptedDialogs::saveFileName(QWidget*, const QString& folder, const QString& current) {
  lastSaveFolder = folder;
  lastSaveProposal = current;
  return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
}

QString ScriptedDialogs::folderName(QWidget*, const QString&, const QString&) {
  return folderAnswers.isEmpty() ? QString() : folderAnswers.takeFirst();
}

bool ScriptedDialogs::askYesNo(QWidget*, const QString& text, Answer defaultAnswer) {
  questions << text;
  questionDefaults << defaultAnswer;
  return yesNoAnswers.isEmpty() ? defaultAnswer == Answer::Yes : yesNoAnswers.takeFirst();
}

bool ScriptedLauncher::startDetached(const QString& program, const QString& folder, QString* error) {
  started << program + " in " + folder;
  if (!succeed && error) *error = refusal;
  return succeed;
}

}  // namespace pellumar::ui
