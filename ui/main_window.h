#pragma once
// The editor's one window: the tab tree built from the page tables, the
// document it edits, and the page classes that carry its commands. Its Qt
// object name stays "Form1", as tools and tests know it.
#include <QMainWindow>
#include <QString>
#include <memory>

#include "document/editor_document.h"
#include "ui/binding.h"
#include "ui/services.h"
#include "ui/status_log.h"
#include "ui/widget_registry.h"

class QTabWidget;

namespace pellumar::ui {

class WindowContext;
class Interlocks;
class GeneralPage;
class WeatherPage;
class TownCommands;
class HouseSetupPage;
class OvitrapPage;
class ReleasePage;
class TownUndo;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Without arguments the real desktop dialogs and launcher are used.
  explicit MainWindow(std::unique_ptr<UserDialogs> dialogs = nullptr,
                      std::unique_ptr<ProcessLauncher> launcher = nullptr, QWidget* parent = nullptr);
  ~MainWindow() override;

  const WidgetRegistry& controls() const { return registry_; }
  template <class W>
  W* control(const QString& name) const {
    return registry_.get<W>(name);
  }

  // Reads the default town and configuration of the working folder, as when
  // the window is first shown; public for tests and tools. Without a default
  // configuration the controls show the built-in defaults.
  void loadDefaultFiles();
  // Store to controls.
  void showParameters();

  EditorDocument& document() { return document_; }
  GeneralPage& general() { return *general_; }
  TownCommands& town() { return *town_; }
  HouseSetupPage& houseSetup() { return *houseSetup_; }
  ReleasePage& releases() { return *releases_; }
  TownUndo& townUndo() { return *townUndo_; }
  // The file name the shared save dialog proposes next (Start sets it).
  QString saveDialogFile() const;
  StatusLog* statusLog() const { return statusLog_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void buildWindow();
  void styleControls();
  // Keyboard focus on a captioned box scrolls its page so that the caption
  // shows with the box, not only the box.
  void showCaptionWith(QWidget* focus);
  // A disabled tab stays closed, also when a screen reader presses it.
  void keepDisabledTabsClosed();

  std::unique_ptr<UserDialogs> dialogs_;
  std::unique_ptr<ProcessLauncher> launcher_;
  EditorDocument document_;
  WidgetRegistry registry_;
  StatusLog* statusLog_ = nullptr;
  std::unique_ptr<Binding> binding_;
  std::unique_ptr<WindowContext> context_;
  Interlocks* interlocks_ = nullptr;
  TownCommands* town_ = nullptr;
  GeneralPage* general_ = nullptr;
  WeatherPage* weather_ = nullptr;
  HouseSetupPage* houseSetup_ = nullptr;
  OvitrapPage* ovitraps_ = nullptr;
  ReleasePage* releases_ = nullptr;
  TownUndo* townUndo_ = nullptr;
  bool loaded_ = false;
};

// Tool tips appear 200 ms after the pointer rests and stay 20 s.
void installToolTipTiming();

}  // namespace pellumar::ui
