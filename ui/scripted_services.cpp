/*
 * Plays back queued answers in place of the desktop dialogs and the process launcher. Each call
 * records what the window passed (folders, proposals, questions, started programs) and takes the
 * next answer off the front of its queue. When a queue is empty it falls back to Cancel, to the
 * question's default, or to a refusal. A test fills the queues before acting and reads the records
 * afterwards.
 */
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

bool ScriptedDialogs::askYesNo(QWidget*, const QString& text, Answer defaultAnswer, const QString& details) {
  questions << text;
  questionDetails << details;
  questionDefaults << defaultAnswer;
  return yesNoAnswers.isEmpty() ? defaultAnswer == Answer::Yes : yesNoAnswers.takeFirst();
}

std::unique_ptr<StartedEngine> ScriptedLauncher::startEngine(const QString& program, const QString& folder,
                                                             QString* error) {
  started << program + " in " + folder;
  if (!succeed) {
    if (error) *error = refusal;
    return nullptr;
  }
  auto engine = std::make_unique<ScriptedEngine>();
  // Ids count up from 1001 with each start attempt, refused ones included, because started grows
  // before succeed is checked.
  engine->id = 1000 + started.size();
  engines << engine->state;
  return engine;
}

}  // namespace pellumar::ui
