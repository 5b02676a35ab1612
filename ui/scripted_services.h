#pragma once
// Dialogs and a launcher with no user behind them: answers come from queues,
// and what the window says is kept. Tests, the off-screen editor helper and
// the benchmarks run the window with them.
#include <QList>
#include <QStringList>

#include "ui/services.h"

namespace pellumar::ui {

struct ScriptedDialogs : UserDialogs {
  QStringList openAnswers, saveAnswers, folderAnswers;  // taken in turn; none left, or "", is Cancel
  QList<bool> yesNoAnswers;              // none left: the question's default, as Enter gives
  // None left: Discard, so that scripts written before the question keep working.
  QList<SaveChoice> saveChoices;
  QStringList saveQuestions;
  QStringList questions, notices, warnings;  // warnings as "title: text"
  QList<Answer> questionDefaults;
  QString lastSaveProposal;
  QString lastOpenFolder, lastSaveFolder;

  QString openFileName(QWidget*, const QString&, const QString& current) override;
  QString saveFileName(QWidget*, const QString&, const QString& current) override;
  QString folderName(QWidget*, const QString&, const QString&) override;
  bool askYesNo(QWidget*, const QString& text, Answer defaultAnswer) override;
  SaveChoice askSaveDiscardCancel(QWidget*, const QString& text) override {
    saveQuestions << text;
    return saveChoices.isEmpty() ? SaveChoice::Discard : saveChoices.takeFirst();
  }
  void inform(QWidget*, const QString& text) override { notices << text; }
  void warn(QWidget*, const QString& title, const QString& text) override { warnings << title + ": " + text; }
};

struct ScriptedLauncher : ProcessLauncher {
  QStringList started;  // "program in folder"
  bool succeed = true;
  QString refusal = QStringLiteral("refused");

  bool startDetached(const QString& program, const QString& folder, QString* error) override;
};

}  // namespace pellumar::ui
