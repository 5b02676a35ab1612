#pragma once
// What the window asks of the desktop: file dialogs, message boxes and
// starting a program. Tests answer these with their own implementations.
#include <QString>
#include <memory>
#include <optional>

#include "launch/engine_run.h"

class QWidget;

namespace pellumar::ui {

class UserDialogs {
 public:
  virtual ~UserDialogs() = default;
  // An empty result means Cancel.
  virtual QString openFileName(QWidget* parent, const QString& folder, const QString& current) = 0;
  virtual QString saveFileName(QWidget* parent, const QString& folder, const QString& current) = 0;
  // A folder, existing or made in the dialog.
  virtual QString folderName(QWidget* parent, const QString& title, const QString& current) = 0;
  // Yes or No; Enter (and Escape) take defaultAnswer, so a question whose
  // Yes destroys something defaults to No. details, below the question,
  // says what each answer does.
  enum class Answer { Yes, No };
  virtual bool askYesNo(QWidget* parent, const QString& text, Answer defaultAnswer, const QString& details = {}) = 0;
  // Save, discard or cancel, for edits that are about to be lost; Enter
  // takes Save, Escape Cancel.
  enum class SaveChoice { Save, Discard, Cancel };
  virtual SaveChoice askSaveDiscardCancel(QWidget* parent, const QString& text) = 0;
  virtual void inform(QWidget* parent, const QString& text) = 0;
  virtual void warn(QWidget* parent, const QString& title, const QString& text) = 0;
};

// An engine Start launched. Letting go of it leaves the engine running.
class StartedEngine {
 public:
  virtual ~StartedEngine() = default;
  virtual long long pid() const = 0;
  // Readable once the engine has ended; -1: ask ended() now and then.
  virtual int waitFd() const { return -1; }
  // How it ended, once it has; never waits.
  virtual std::optional<EngineEnd> ended() = 0;
  virtual double secondsRunning() const = 0;
};

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Starts program without arguments in workingFolder, in a session of its
  // own, its output in engine.out and engine.err there; nullptr and *error
  // when it cannot.
  virtual std::unique_ptr<StartedEngine> startEngine(const QString& program, const QString& workingFolder,
                                                     QString* error) = 0;
};

std::unique_ptr<UserDialogs> makeDesktopDialogs();
std::unique_ptr<ProcessLauncher> makeDesktopLauncher();

}  // namespace pellumar::ui
