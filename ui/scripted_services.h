#pragma once
// Dialogs and a launcher with no user behind them: answers come from queues,
// and what the window says is kept. Tests, the off-screen editor helper and
// the benchmarks run the window with them.
#include <QList>
#include <QStringList>
#include <memory>

#include "ui/services.h"

namespace pellumar::ui {

struct ScriptedDialogs : UserDialogs {
  QStringList openAnswers, saveAnswers, folderAnswers;  // taken in turn; none left, or "", is Cancel
  QList<bool> yesNoAnswers;              // none left: the question's default, as Enter gives
  // None left: Discard, so that scripts written before the question keep working.
  QList<SaveChoice> saveChoices;
  QStringList saveQuestions;
  QStringList questions, notices, warnings;  // warnings as "title: text"
  QStringList questionDetails;
  QList<Answer> questionDefaults;
  QString lastSaveProposal;
  QString lastOpenFolder, lastSaveFolder;

  QString openFileName(QWidget*, const QString&, const QString& current) override;
  QString saveFileName(QWidget*, const QString&, const QString& current) override;
  QString folderName(QWidget*, const QString&, const QString&) override;
  bool askYesNo(QWidget*, const QString& text, Answer defaultAnswer, const QString& details = {}) override;
  SaveChoice askSaveDiscardCancel(QWidget*, const QString& text) override {
    saveQuestions << text;
    return saveChoices.isEmpty() ? SaveChoice::Discard : saveChoices.takeFirst();
  }
  void inform(QWidget*, const QString& text) override { notices << text; }
  void warn(QWidget*, const QString& title, const QString& text) override { warnings << title + ": " + text; }
};

// An engine that runs until its script says how it ended.
struct ScriptedEngine : StartedEngine {
  struct State {
    std::optional<EngineEnd> end;  // set it to end the engine
    double seconds = 0;            // how long it has run
  };
  std::shared_ptr<State> state = std::make_shared<State>();
  long long id = 0;

  long long pid() const override { return id; }
  std::optional<EngineEnd> ended() override { return state->end; }
  double secondsRunning() const override { return state->end ? state->end->seconds : state->seconds; }
};

struct ScriptedLauncher : ProcessLauncher {
  QStringList started;  // "program in folder"
  bool succeed = true;
  QString refusal = QStringLiteral("refused");
  // Each engine started, to end it from the test.
  QList<std::shared_ptr<ScriptedEngine::State>> engines;

  std::unique_ptr<StartedEngine> startEngine(const QString& program, const QString& folder, QString* error) override;
};

}  // namespace pellumar::ui
