#pragma once
// The editor's one window: the tab tree built from the page tables, the
// commands of the "Parameters" and "House Setup" groups, the weather
// pickers and Start, and a status bar whose messages are kept in a log.
#include <QMainWindow>
#include <QString>
#include <memory>

#include "house/house_model.h"
#include "ui/binding.h"
#include "ui/services.h"
#include "ui/status_log.h"
#include "ui/widget_registry.h"

class QTabWidget;
class QLineEdit;

namespace pellumar::ui {

class Form1 : public QMainWindow {
  Q_OBJECT

 public:
  // Without arguments the real desktop dialogs and launcher are used.
  explicit Form1(std::unique_ptr<UserDialogs> dialogs = nullptr,
                 std::unique_ptr<ProcessLauncher> launcher = nullptr, QWidget* parent = nullptr);
  ~Form1() override;

  const WidgetRegistry& controls() const { return registry_; }
  template <class W>
  W* control(const QString& name) const {
    return registry_.get<W>(name);
  }

  // Runs once when the window is first shown; public for tests and tools.
  void Form1_Load();

  // Store to controls and back. ProcessInputs reports a control that does
  // not convert and returns false; the store is then unchanged.
  void UpdateTextboxes();
  // outcome ends the message about a control that does not convert.
  bool ProcessInputs(InputNotes* notes = nullptr, const QString& outcome = {});
  // Copies the controls into the store and writes the configuration to
  // path; reports and returns false on any failure.
  bool SaveConfigFile(const QString& path, InputNotes* notes = nullptr, const QString& outcome = {});

  // The number in a text box, in the user's format; throws ConversionFailure.
  int wholeNumberIn(const char* box) const;
  double decimalIn(const char* box) const;

  // The file name the shared save dialog holds (Start sets it).
  QString saveDialogFile() const { return saveDialogFile_; }

  StatusLog* statusLog() const { return statusLog_; }

 public slots:
  void ConfFile_LoadDefault_BT_Click();
  void ConfFile_LoadFile_BT_Click();
  void ConfFile_SaveFile_BT_Click();
  void SetWeatherFile_Click(int year);  // 1 to 8
  void StartBT_Click();
  void HouseSetup_LoadDefault_BT_Click();

  // "House Setup" group, grid size and the "House Setup" page.
  void HouseSetup_LoadFile_BT_Click();
  void HouseSetup_SaveFile_BT_Click();
  void ColumnsTB_or_RowsTB_Validated();
  void AddContainer_House_nUD_ValueChanged();
  void AddContainer_Container_nUD_ValueChanged();
  void Eggs_nUD_ValueChanged();
  void Refresh_House_Container();
  void Refresh_Container_EggCohorts();
  void AddContainer_BT_Click();
  void Container_SaveChanges_TB_Click();
  void Container_Remove_BT_Click();
  void AddNewEggsCohort_BT_Click();
  void Eggs_SaveChanges_BT_Click();
  void Eggs_Remove_BT_Click();
  // Ovitrap placement ("Traditional" › "Ovitraps").
  void button1_Click();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildWindow();
  void connectHandlers();
  void styleControls();

  // Interlocks.
  void NeutralRB_CheckedChanged();
  void IsRescue_CB_CheckedChanged();
  void applyAgeDependence(bool female);
  void OvitrapsPatternRandom_RB_CheckedChanged();
  void OvitrapsPatternDefine_RB_CheckedChanged();
  void Rows_TB_TextChanged();
  void Columns_TB_TextChanged();

  // Loading and showing.
  bool loadConfiguration(const QString& path);
  bool loadHouseSetup(const QString& path);
  GridSize writtenGrid() const;
  void showHouseSetup();

  // The grid the boxes ask for; throws ConversionFailure naming the box
  // when it is not a whole number from 1 up or the town would be too big.
  GridSize gridInBoxes() const;
  // Before anything is written: the grid boxes must show the town's own
  // grid, or the file's header would contradict its houses. Reports and
  // returns false otherwise; outcome says what did not happen.
  bool gridBoxesMatchTown(const QString& outcome);

  void connectHouseSetupPage();
  int selectedHouse() const;      // the house spin box, as an index (0 for 0 or less)
  int selectedContainer() const;  // the container spin box
  int selectedEggCohort() const;  // the egg cohort spin box
  void showHouseCounts(int house);

  void reportConversionFailure(const ConversionFailure& failure, const QString& outcome = {});
  // Every message goes to the status log; warnings and notices also to a box.
  void warnUser(const QString& title, const QString& text);
  void informUser(const QString& text);
  void showControl(QWidget* w);
  // Keyboard focus on a captioned box scrolls its page so that the caption
  // shows with the box, not only the box.
  void showCaptionWith(QWidget* focus);
  // A disabled tab stays closed, also when a screen reader presses it.
  void keepDisabledTabsClosed();
  QLineEdit* line(const char* name) const;

  std::unique_ptr<UserDialogs> dialogs_;
  std::unique_ptr<ProcessLauncher> launcher_;
  WidgetRegistry registry_;
  std::unique_ptr<Binding> binding_;
  QTabWidget* tabControl1_ = nullptr;
  StatusLog* statusLog_ = nullptr;
  QString openDialogFile_;
  QString saveDialogFile_;
  bool loaded_ = false;
  bool askingAboutGrid_ = false;
  bool revealing_ = false;  // showControl may open a disabled page to show bad text
};

// Converts window text to the narrow text that file names are kept in.
void MarshalString(const QString& source, std::string& destination);

// Tool tips appear 200 ms after the pointer rests and stay 20 s.
void installToolTipTiming();

}  // namespace pellumar::ui
