#pragma once
// The editor's one window: the tab tree built from the page tables, the
// document it edits, and the page classes that carry its commands. Its Qt
// object name stays "Form1", as tools and tests know it.
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <memory>

#include "document/editor_document.h"
#include "ui/binding.h"
#include "ui/services.h"
#include "ui/status_log.h"
#include "ui/widget_registry.h"

class QMenu;
class QStyle;
class QTabWidget;
class QDockWidget;

namespace pellumar::ui {

class WindowContext;
enum class FileKind;
class Interlocks;
class GeneralPage;
class WeatherPage;
class TownCommands;
class HouseSetupPage;
class OvitrapPage;
class ExperimentPage;
class ReleasePage;
class TownUndo;
class ChangeMarks;
class ChangesPanel;
class ParameterFinder;
class EngineWatch;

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
  ExperimentPage& experiment() { return *experiment_; }
  // The context menu of a bound control: its own entries (a text box's
  // editing commands), then the window's commands on its key.
  std::unique_ptr<QMenu> controlMenu(QWidget* control);
  TownCommands& town() { return *town_; }
  HouseSetupPage& houseSetup() { return *houseSetup_; }
  ReleasePage& releases() { return *releases_; }
  TownUndo& townUndo() { return *townUndo_; }
  // The file name the configuration's save dialog proposes next.
  QString saveDialogFile() const;
  StatusLog* statusLog() const { return statusLog_; }
  ChangeMarks& marks() { return *marks_; }
  EngineWatch& engines() { return *engines_; }
  ParameterFinder& finder();
  ChangesPanel& changes();
  QDockWidget* findDock();
  QDockWidget* changesDock();

  // Shows the control of key: opens its pages (enabling nothing), scrolls
  // it into view, focuses and briefly highlights it, and says when it is
  // disabled and why.
  void jumpTo(const QString& key);
  // Shows the Find panel with the focus in its field.
  void startFind();
  // Before edits could be lost: asks to save, discard or cancel when the
  // configuration (or the town) has edits not saved; true to go on.
  bool mayDropEdits(bool configuration, bool town);
  // The menu of the panels (a right click on the menu bar or a panel).
  QMenu* createPopupMenu() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildWindow();
  void buildMenus();
  void ensureDocks();
  void fillRecentMenu(QMenu* menu, FileKind kind);
  void showDock(QDockWidget* dock);
  int panelWidth() const;
  void styleControls();
  // Keyboard focus on a captioned box scrolls its page so that the caption
  // shows with the box, not only the box.
  void showCaptionWith(QWidget* focus);
  // A disabled tab stays closed, also when a screen reader presses it.
  void keepDisabledTabsClosed();
  // The window's commands on the key of a bound control, one place for all.
  void addKeyCommands(QMenu& menu, const CatalogueKey& key);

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
  ExperimentPage* experiment_ = nullptr;
  ReleasePage* releases_ = nullptr;
  TownUndo* townUndo_ = nullptr;
  ChangeMarks* marks_ = nullptr;
  EngineWatch* engines_ = nullptr;
  ParameterFinder* finder_ = nullptr;
  ChangesPanel* changes_ = nullptr;
  QDockWidget* findDock_ = nullptr;
  QDockWidget* changesDock_ = nullptr;
  QPointer<QWidget> beforeFind_;  // where Escape in Find goes back to
  bool loaded_ = false;
};

// The application's style: tool tips appear 200 ms after the pointer rests
// and stay 20 s; the menu bar's overflow icon is made when it shows.
QStyle* makeEditorStyle();
void installEditorStyle();

}  // namespace pellumar::ui
