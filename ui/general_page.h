#pragma once
// The "General" page's configuration commands: "Load default", "Load file"
// and "Save file" of the "Parameters" group, and Start, which writes the
// configuration and the town under fixed names and starts the engine.
#include <QObject>

#include "ui/binding.h"
#include "ui/engine_watch.h"
#include "ui/town_commands.h"
#include "ui/window_context.h"

namespace pellumar::ui {

class GeneralPage : public QObject {
  Q_OBJECT

 public:
  GeneralPage(WindowContext& context, const Binding& binding, TownCommands& town, ProcessLauncher& launcher,
              EngineWatch& engines);

  // Loads a configuration aside and takes it only when the file gave at
  // least one key; says what it took. False when nothing was taken.
  // chosen: the user picked path (a dialog, the recent files), so that
  // Save may go back to it.
  bool loadConfiguration(const QString& path, bool chosen = false);
  // Store to controls; the grid boxes show the town's grid again.
  void showParameters();

 public slots:
  bool loadDefaultConfiguration();
  void loadConfigurationFile();
  // "Save file": always asks where.
  bool saveConfigurationFile();
  // Saves to the file the user last loaded or saved, or asks where; true
  // when saved.
  bool saveConfiguration();
  void start();

 private:
  bool saveTo(const QString& name);
  // Copies the controls into the document's parameters, with what a write
  // adds from them; reports and returns false when one does not convert
  // (outcome ends that message).
  bool takeControls(FromControls& from, const QString& outcome = {});

  WindowContext& ctx_;
  const Binding& binding_;
  TownCommands& town_;
  ProcessLauncher& launcher_;
  EngineWatch& engines_;
};

}  // namespace pellumar::ui
