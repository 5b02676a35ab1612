/*
 * Builds the editor's main window from its page tables, wires the buttons, radio buttons and boxes
 * to their handlers, and moves parameters between the parameter store, the controls and files. The
 * constructor fills the widget registry before it makes the Binding over it and connects handlers,
 * and Form1_Load runs once on first show to load the default town and configuration. A load reads
 * into a copy of the store and replaces the store only when the file gave at least one key. A save
 * first converts every control through the Binding. Start writes fixed-name configuration and
 * house setup files, then looks for the engine and launches it. Messages go to the status log, and
 * warnings and notices also go to a dialog through the injected UserDialogs.
 */
#include "ui/form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QScopedValueRollback>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "io/atomic_file.h"
#include "config/config_file.h"
#include "config/config_loader.h"
#include "config/config_writer.h"
#include "house/house_setup_file.h"
#include "launch/engine_lookup.h"
#include "params/parameter_store.h"
#include "ui/accessibility.h"
#include "ui/form_builder.h"

namespace pellumar::ui {
namespace {

// These are relative names, so they resolve against the current working folder. The two defaults
// are read on first show and by the "load default" buttons.
const char* const kDefaultConfig = "Default_Pellumar.conf";
const char* const kDefaultSetup = "Default_Pellumar.setup";
// Start writes its files under these names into the working folder, and the engine is started in
// that same folder.
const char* const kStartConfig = "Pellumar.conf";
const char* const kStartSetup = "Pellumar.setup";

// A proxy style that changes only the two tool tip delays and passes every other hint to the base
// style. The 20 s display time is set per widget in buildWindow, not here.
class ToolTipTiming : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_ToolTip_WakeUpDelay) return 200;
    if (hint == SH_ToolTip_FallAsleepDelay) return 100;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

// The families are a fallback list: Qt's font matching uses the first family that the system has.
QFont boldFont(const QStringList& families, double points) {
  QFont f;
  f.setFamilies(families);
  f.setPointSizeF(points);
  f.setBold(true);
  return f;
}

}  // namespace

void MarshalString(const QString& source, std::string& destination) {
  // Converts through the local 8-bit encoding. The messages use the same encoding when they turn
  // narrow error reasons back into text with fromLocal8Bit.
  destination = source.toLocal8Bit().toStdString();
}

// The application takes ownership of the style object passed to setStyle.
void installToolTipTiming() { QApplication::setStyle(new ToolTipTiming); }

// A null dialogs or launcher argument is replaced by the desktop implementation, so tests can pass
// fakes and the desktop build can pass nothing.
Form1::Form1(std::unique_ptr<UserDialogs> dialogs, std::unique_ptr<ProcessLauncher> launcher,
             QWidget* parent)
    : QMainWindow(parent),
      dialogs_(dialogs ? std::move(dialogs) : makeDesktopDialogs()),
      launcher_(launcher ? std::move(launcher) : makeDesktopLauncher()) {
  installCaptionedLists();
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Pellumar"));
  buildWindow();
  styleControls();
  // The Binding is made over the registry only after buildWindow has filled it, and the handlers
  // are connected after that, so they can use binding_.
  binding_ = std::make_unique<Binding>(registry_);
  connectHandlers();
  // The pages keep their client area; the status bar comes below it.
  resize(712, 396 + statusLog_->sizeHint().height());
}

Form1::~Form1() = default;

void Form1::buildWindow() {
  // The builder records each control it creates in registry_, and control<W>() and line() look
  // controls up there by name later.
  FormBuilder builder(registry_);
  auto* root = new QWidget(this);
  root->setObjectName(QStringLiteral("Form1_Client"));
  builder.addRoot(QStringLiteral("Form1"), root);
  setCentralWidget(root);
  statusLog_ = new StatusLog(this);
  setStatusBar(statusLog_);
  // The tables are built in this order into the one registry. Repeated captions are named only
  // after every table is built.
  for (PageTable table : {mainTabRows(), generalPageRows(), weatherPageRows(), outputPageRows(),
                          ecologyPageRows(), movementPageRows(), geneDrivePageRows(),
                          houseSetupPageRows(), traditionalPageRows(), wolbachiaPageRows()})
    builder.build(table);
  builder.nameRepeatedCaptions();
  // The main tab widget can be looked up only once the main tab rows have been built. The
  // interlocks use it to enable tabs and to rename them.
  tabControl1_ = control<QTabWidget>(QStringLiteral("tabControl1"));
  // This relies on the builder having given the root widget a layout.
  root->layout()->setContentsMargins(8, 8, 8, 8);
  // Each registered control that has a tool tip keeps it for 20 s, instead of the platform's
  // default display time.
  for (const auto& c : registry_.all())
    if (!c.widget->toolTip().isEmpty()) c.widget->setToolTipDuration(20000);
  // Labels are handled separately because their tool tips are set on the labels themselves, and a
  // label may not be a registered control.
  for (auto* label : findChildren<QLabel*>())
    if (!label->toolTip().isEmpty()) label->setToolTipDuration(20000);
}

void Form1::styleControls() {
  // Each lookup is checked, so a control missing from the tables is skipped instead of being
  // styled.
  if (auto* start = control<QPushButton>(QStringLiteral("StartBT"))) {
    start->setStyleSheet(QStringLiteral("background-color: rgb(176, 196, 222);"));
    start->setFont(boldFont({QStringLiteral("MS Reference Sans Serif"), QStringLiteral("DejaVu Sans"),
                             QStringLiteral("Sans Serif")},
                            12));
    start->setMinimumHeight(34);
  }
  if (auto* place = control<QPushButton>(QStringLiteral("button1"))) {
    place->setStyleSheet(QStringLiteral("background-color: rgb(210, 180, 140);"));
    place->setFont(boldFont({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("DejaVu Sans"),
                             QStringLiteral("Sans Serif")},
                            8.25));
    place->setMinimumHeight(34);
  }
  if (auto* mode = control<QComboBox>(QStringLiteral("comboBox_SimulationMode")))
    mode->setStyleSheet(QStringLiteral("background-color: rgb(224, 224, 224);"));
  if (auto* note = control<QLabel>(QStringLiteral("label313"))) {
    note->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    note->setAutoFillBackground(true);
    note->setBackgroundRole(QPalette::Midlight);
    note->setMargin(6);
  }
}

// Looks up a QLineEdit by its Latin-1 name. Callers in the interlocks use the result directly, so
// those boxes must exist in the tables.
QLineEdit* Form1::line(const char* name) const { return control<QLineEdit>(QString::fromLatin1(name)); }

void Form1::connectHandlers() {
  // A button that is not found is skipped, so its connection is simply not made.
  auto click = [this](const char* name, void (Form1::*slot)()) {
    if (auto* b = control<QPushButton>(QString::fromLatin1(name)))
      connect(b, &QPushButton::clicked, this, slot);
  };
  click("ConfFile_LoadDefault_BT", &Form1::ConfFile_LoadDefault_BT_Click);
  click("ConfFile_LoadFile_BT", &Form1::ConfFile_LoadFile_BT_Click);
  click("ConfFile_SaveFile_BT", &Form1::ConfFile_SaveFile_BT_Click);
  click("StartBT", &Form1::StartBT_Click);
  click("HouseSetup_LoadDefault_BT", &Form1::HouseSetup_LoadDefault_BT_Click);
  // Maps the index 0 to 7 onto button names such as SetYearOneWeatherFile_BT. The handler is given
  // the 1-based year that SetWeatherFile_Click expects.
  const char* years[] = {"One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight"};
  for (int y = 0; y < 8; ++y)
    if (auto* b = control<QPushButton>(QStringLiteral("SetYear%1WeatherFile_BT").arg(years[y])))
      connect(b, &QPushButton::clicked, this, [this, y] { SetWeatherFile_Click(y + 1); });

  // toggled fires both for the button that turns on and for the one that turns off. Each handler
  // therefore reads the checked state again instead of using the signal's argument.
  auto toggled = [this](const char* name, auto handler) {
    if (auto* b = control<QAbstractButton>(QString::fromLatin1(name)))
      connect(b, &QAbstractButton::toggled, this, handler);
  };
  toggled("NeutralRB", [this] { NeutralRB_CheckedChanged(); });
  toggled("IsRescue_CB", [this] { IsRescue_CB_CheckedChanged(); });
  // Both linear choices of a sex go to the same handler, which works out the two boxes' state from
  // both buttons.
  toggled("FemaleAgeDependenceLinear_RB", [this] { applyAgeDependence(true); });
  toggled("FemaleAgeDependenceLinearFromAge_RB", [this] { applyAgeDependence(true); });
  toggled("MaleAgeDependenceLinear_RB", [this] { applyAgeDependence(false); });
  toggled("MaleAgeDependenceLinearFromAge_RB", [this] { applyAgeDependence(false); });
  toggled("OvitrapsPatternRandom_RB", [this] { OvitrapsPatternRandom_RB_CheckedChanged(); });
  toggled("OvitrapsPatternDefine_RB", [this] { OvitrapsPatternDefine_RB_CheckedChanged(); });
  // Typing in a grid box updates the house total and the ovitrap region's upper bounds at once.
  // Changing the town waits until the box loses focus (see eventFilter).
  if (auto* e = line("Rows_TB")) connect(e, &QLineEdit::textChanged, this, &Form1::Rows_TB_TextChanged);
  if (auto* e = line("Columns_TB"))
    connect(e, &QLineEdit::textChanged, this, &Form1::Columns_TB_TextChanged);
  connectHouseSetupPage();
  // The focus signal is application-wide. showCaptionWith ignores focus changes in other windows.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { showCaptionWith(now); });
  // This comes last so that it sees every tab widget the tables created.
  keepDisabledTabsClosed();
}

void Form1::showCaptionWith(QWidget* focus) {
  // A null widget (focus leaving the application) or a widget in another window is ignored.
  if (!focus || focus->window() != this) return;
  const BuiltControl* c = registry_.control(focus);
  // The focus can land on an editor inside a registered list, so its parent is looked up as well.
  if (!c && focus->parentWidget()) c = registry_.control(focus->parentWidget());  // a list's editor
  if (!c || !c->caption) return;
  QScrollArea* scroll = nullptr;
  // Walks up to the nearest scroll area. The two rectangles are then mapped into that area's
  // content widget, so they share coordinates.
  for (QWidget* p = c->widget->parentWidget(); p && !scroll; p = p->parentWidget())
    scroll = qobject_cast<QScrollArea*>(p);
  if (!scroll || !scroll->widget()) return;
  const QRect box(c->widget->mapTo(scroll->widget(), QPoint(0, 0)), c->widget->size());
  const QRect caption(c->caption->mapTo(scroll->widget(), QPoint(0, 0)), c->caption->size());
  const QRect both = box.united(caption);
  // ensureVisible takes a point and margins, so the centre of the union with half its size plus 4
  // as margins covers both rectangles. For example, a caption at x 150 to 270 and a box at x 300
  // to 400, both on y 40 to 60, give the centre (275, 50) with margins 129 and 14.
  scroll->ensureVisible(both.center().x(), both.center().y(), both.width() / 2 + 4, both.height() / 2 + 4);
  // Too wide for the page: the box itself wins.
  scroll->ensureWidgetVisible(c->widget, 4, 4);
}

void Form1::keepDisabledTabsClosed() {
  for (auto* tabs : findChildren<QTabWidget*>()) {
    // Holds the tab that was current before the change. It is shared so that every copy of the
    // lambda sees the same value.
    auto last = std::make_shared<int>(tabs->currentIndex());
    connect(tabs, &QTabWidget::currentChanged, this, [this, tabs, last](int index) {
      // A switch to a disabled tab is undone unless showControl is revealing a control, or unless
      // the previous tab was also disabled, which avoids bouncing back to a disabled page. Setting
      // the index back runs this lambda again with the enabled index, which is then recorded. An
      // index of -1 (no tabs) is recorded as it is.
      if (index >= 0 && !tabs->isTabEnabled(index) && !revealing_ && tabs->isTabEnabled(*last)) {
        tabs->setCurrentIndex(*last);
        return;
      }
      *last = index;
    });
  }
}

void Form1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // loaded_ is set at the start of Form1_Load, so showing the window again later does not reload
  // the defaults.
  if (!loaded_) Form1_Load();
}

// --- Interlocks -----------------------------------------------------------

void Form1::NeutralRB_CheckedChanged() {
  const bool neutral = control<QRadioButton>(QStringLiteral("NeutralRB"))->isChecked();
  QWidget* page = registry_.widget(QStringLiteral("GeneDriveParameters_TP"));
  // The page widget sits inside the scroll area that the tab holds, so the tab's index is found
  // from the page's grandparent.
  int index = tabControl1_->indexOf(page->parentWidget()->parentWidget());  // its scroll area
  // The page is disabled together with its tab, so a control on it cannot take focus while Neutral
  // is chosen. The star marks the tab while it is enabled.
  page->setEnabled(!neutral);
  tabControl1_->setTabEnabled(index, !neutral);
  tabControl1_->setTabText(index, neutral ? QStringLiteral("Gene Drive Parameters")
                                          : QStringLiteral("Gene Drive Parameters*"));
}

void Form1::IsRescue_CB_CheckedChanged() {
  const bool rescue = control<QCheckBox>(QStringLiteral("IsRescue_CB"))->isChecked();
  for (const char* name : {"RescueFitnessCost_TB", "RescueFitnessCostDominance_TB"}) {
    // The two fitness boxes follow the check box, and so do their captions, so that a greyed box
    // is not shown under a live caption.
    line(name)->setEnabled(rescue);
    if (auto* c = registry_.control(QString::fromLatin1(name)); c && c->caption)
      c->caption->setEnabled(rescue);
  }
}

void Form1::applyAgeDependence(bool female) {
  const QString sex = female ? QStringLiteral("Female") : QStringLiteral("Male");
  // Maximum age is enabled for either linear choice, and senescence age only for linear from an
  // age. For example, Linear checked gives maximum age on and senescence off.
  const bool linear = control<QRadioButton>(sex + "AgeDependenceLinear_RB")->isChecked();
  const bool fromAge = control<QRadioButton>(sex + "AgeDependenceLinearFromAge_RB")->isChecked();
  control<QLineEdit>(sex + "AdultMaximumAge_TB")->setEnabled(linear || fromAge);
  control<QLineEdit>(sex + "AdultSenescenceAge_TB")->setEnabled(fromAge);
}

void Form1::OvitrapsPatternRandom_RB_CheckedChanged() {
  const bool on = control<QRadioButton>(QStringLiteral("OvitrapsPatternRandom_RB"))->isChecked();
  line("OvitrapsPatternRandomProba_TB")->setEnabled(on);
  // The probability box's caption is a plain label found by its object name, not a registered
  // caption.
  if (auto* l = findChild<QLabel*>(QStringLiteral("label295"))) l->setEnabled(on);
}

void Form1::OvitrapsPatternDefine_RB_CheckedChanged() {
  const bool on = control<QRadioButton>(QStringLiteral("OvitrapsPatternDefine_RB"))->isChecked();
  for (const char* name : {"OvitrapsPatternDefine_RowLo_TB", "OvitrapsPatternDefine_RowHi_TB",
                           "OvitrapsPatternDefine_ColLo_TB", "OvitrapsPatternDefine_ColHi_TB"})
    line(name)->setEnabled(on);
  // The four region boxes' captions are plain labels, and each one is skipped if it is not found.
  for (const char* name : {"label296", "label297", "label298", "label299"})
    if (auto* l = findChild<QLabel*>(QString::fromLatin1(name))) l->setEnabled(on);
}

// The total and the ovitrap region's upper bound follow the grid boxes; a
// negative box leaves the total blank rather than show a negative town.
void Form1::Rows_TB_TextChanged() {
  int rows = 0, columns = 0;
  // Rows that do not parse change nothing. Columns that do not parse still let RowHi follow the
  // rows but blank the total.
  if (!Binding::toWholeNumber(line("Rows_TB")->text(), &rows)) return;
  const bool both = Binding::toWholeNumber(line("Columns_TB")->text(), &columns);
  // The product is formed in 64 bits so that a large grid cannot overflow an int. For example, 3
  // rows and 4 columns give 12.
  line("HousesTB")->setText(both && rows >= 0 && columns >= 0 ? QString::number(qint64(rows) * columns) : QString());
  // RowHi is the last zero-based row, so 10 rows give 9 and 0 rows give -1.
  if (rows >= 0) line("OvitrapsPatternDefine_RowHi_TB")->setText(QString::number(qint64(rows) - 1));
}

void Form1::Columns_TB_TextChanged() {
  int rows = 0, columns = 0;
  if (!Binding::toWholeNumber(line("Columns_TB")->text(), &columns)) return;
  const bool both = Binding::toWholeNumber(line("Rows_TB")->text(), &rows);
  line("HousesTB")->setText(both && rows >= 0 && columns >= 0 ? QString::number(qint64(rows) * columns) : QString());
  // Mirrors the rows handler: ColHi becomes columns - 1, and the total is blank unless both boxes
  // hold whole numbers of 0 or more.
  if (columns >= 0) line("OvitrapsPatternDefine_ColHi_TB")->setText(QString::number(qint64(columns) - 1));
}

// --- Store and controls ---------------------------------------------------

void Form1::UpdateTextboxes() {
  // The grid boxes are filled from the town's globals, not from the store. Their setText fires the
  // TextChanged handlers, which refresh the house total and the region's upper bounds.
  binding_->updateControls(parameters());
  line("Rows_TB")->setText(QString::number(NUMBER_OF_ROWS));
  line("Columns_TB")->setText(QString::number(NUMBER_OF_COLUMNS));
}

bool Form1::ProcessInputs(InputNotes* notes, const QString& outcome) {
  // The grid is not copied: it belongs to the town, and the writers check
  // that the boxes show the town's grid before they write anything.
  try {
    // The Binding throws ConversionFailure for the first control that does not convert.
    binding_->processInputs(parameters(), notes);
    return true;
  } catch (const ConversionFailure& failure) {
    // The failure is shown to the user, and outcome ends the message.
    reportConversionFailure(failure, outcome);
    return false;
  }
}

void Form1::showControl(QWidget* w) {
  // Bring every tab page on the way to the control to the front.
  const QScopedValueRollback<bool> revealing(revealing_, true);
  for (QWidget* child = w; child; child = child->parentWidget()) {
    // A tab page's parent is the tab widget's internal stack, so a page is recognised when its
    // grandparent is a QTabWidget that lists it. Every tab level on the way up is brought to the
    // front.
    QWidget* stack = child->parentWidget();
    if (stack && stack->parentWidget())
      if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()))
        if (tabs->indexOf(child) >= 0) tabs->setCurrentWidget(child);
  }
  // Each enclosing scroll area scrolls, the innermost first, so the control is visible even inside
  // nested scroll areas.
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (auto* scroll = qobject_cast<QScrollArea*>(p)) scroll->ensureWidgetVisible(w);
  w->setFocus(Qt::OtherFocusReason);
  // The bad text is selected, so typing replaces it.
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
}

void Form1::warnUser(const QString& title, const QString& text) {
  // Warnings are logged with the title and at warning level before the dialog appears.
  statusLog_->post(title + QStringLiteral(": ") + text, StatusLog::Level::Warning);
  dialogs_->warn(this, title, text);
}

void Form1::informUser(const QString& text) {
  statusLog_->post(text);
  dialogs_->inform(this, text);
}

void Form1::reportConversionFailure(const ConversionFailure& failure, const QString& outcome) {
  showControl(failure.control->widget);
  // A box the page blanked holds " ": it is empty to the user.
  const QString holds = failure.text.trimmed().isEmpty() ? tr("is empty")
                                                         : tr("holds \"%1\"").arg(failure.text);
  // The message reads like: path holds "abc", but it needs a whole number, and then outcome. An
  // empty outcome falls back to "Nothing was saved."
  warnUser(tr("Cannot use this value"),
           tr("%1 %2, but it needs %3.\n\n%4")
               .arg(controlPath(*failure.control), holds, failure.expected,
                    outcome.isEmpty() ? tr("Nothing was saved.") : outcome));
}

bool Form1::SaveConfigFile(const QString& path, InputNotes* notes, const QString& outcome) {
  // All controls are converted before anything is written, so a bad box stops the save with the
  // store and the file untouched.
  if (!ProcessInputs(notes, outcome)) return false;
  // The weather file names are taken from the Binding after the conversion and passed to the
  // writer with the store.
  const WeatherTexts weather = binding_->weatherTexts();
  std::string file;
  MarshalString(path, file);
  try {
    // saveConfigFile reports failure by throwing SaveError, whose reason is narrow text.
    saveConfigFile(parameters(), file, &weather);
  } catch (const SaveError& e) {
    warnUser(tr("Configuration not saved"),
             tr("The configuration could not be saved to \"%1\": %2.\nThe file was left as it was.")
                 .arg(path, QString::fromLocal8Bit(e.reason.c_str())));
    return false;
  }
  // Runs only after a successful save. Each of the eight years whose name contains '#' raises its
  // own notice.
  for (int year = 0; year < 8; ++year)
    if (weather[year].find('#') != std::string::npos)
      informUser(tr("The weather file name for year %1 contains \"#\". It was saved as typed, "
                    "but the engine will read it only up to the \"#\".")
                     .arg(year + 1));
  return true;
}

// --- Loading --------------------------------------------------------------

GridSize Form1::writtenGrid() const {
  // The header counts the house blocks that follow it: a count taken from
  // the grid boxes would make the file misread when the two differ.
  return GridSize{static_cast<int>(House.size()), NUMBER_OF_ROWS, NUMBER_OF_COLUMNS};
}

namespace {

// "1 key", "3 keys".
QString counted(qsizetype n, const char* one, const char* many) {
  // The singular wording is chosen only for exactly 1, so counted(0, ...) and counted(3, "key
  // taken", "keys taken") give "0 keys taken" and "3 keys taken".
  return QStringLiteral("%1 %2").arg(n).arg(QObject::tr(n == 1 ? one : many));
}

// Up to a few names, then how many more.
QString someOf(const QStringList& names) {
  const int shown = 4;
  QString text = QStringList(names.mid(0, shown)).join(QStringLiteral(", "));
  // For six names this gives "a, b, c, d and 2 more".
  if (names.size() > shown) text += QObject::tr(" and %1 more").arg(names.size() - shown);
  return text;
}

// The figures of a configuration load, as "config check" counts them.
QString describeLoad(const LoadReport& report) {
  QStringList noNumber, partly, unknown;
  // A value that is not usable goes to the "no number" list. A usable value whose conversion was
  // not Clean goes to "partly". Clean values are only counted.
  for (const auto& t : report.taken) {
    const QString item = QStringLiteral("%1 = \"%2\"").arg(QString::fromStdString(t.fileKey),
                                                          QString::fromStdString(t.text).trimmed());
    if (!usable(t.status)) noNumber << item;
    else if (t.status != Conversion::Clean) partly << item;
  }
  for (const auto& k : report.unknown) unknown << QString::fromStdString(k);
  // The count of taken keys always comes first. The other parts are added only when they are not
  // empty, so a clean load reads only "N keys taken".
  QStringList parts{counted(report.taken.size(), "key taken", "keys taken")};
  if (!unknown.isEmpty())
    parts << counted(unknown.size(), "unknown key", "unknown keys") + QStringLiteral(" (%1)").arg(someOf(unknown));
  if (!noNumber.isEmpty())
    parts << counted(noNumber.size(), "value carried no number and the old value was kept",
                     "values carried no number and the old values were kept") +
                 QStringLiteral(" (%1)").arg(someOf(noNumber));
  if (!partly.isEmpty())
    parts << counted(partly.size(), "value read only up to the end of the number",
                     "values read only up to the end of their numbers") +
                 QStringLiteral(" (%1)").arg(someOf(partly));
  if (!report.oldSpellings.empty())
    parts << counted(report.oldSpellings.size(), "old key spelling", "old key spellings") +
                 QObject::tr("; saving writes the new ones");
  return parts.join(QStringLiteral(", "));
}

}  // namespace

bool Form1::loadConfiguration(const QString& path) {
  std::string file;
  MarshalString(path, file);
  // Loaded aside: a file that yields nothing must not cost the user's edits.
  ParameterStore loaded = parameters();
  LoadReport report;
  try {
    // Only a file that cannot be read is caught here. Any other result, including a file with no
    // known keys, comes back through the report.
    loadConfigFile(loaded, file, &report);
  } catch (const ConfigFile::file_not_found& e) {
    warnUser(tr("Configuration not loaded"),
             tr("The configuration \"%1\" could not be read: %2.\nThe parameters were left as they were.")
                 .arg(path, QString::fromLocal8Bit(e.reason.c_str())));
    return false;
  }
  // No key taken means the file is not treated as a configuration. The copy is dropped, so the
  // store and the edits in the controls are kept.
  if (report.taken.empty()) {
    QStringList unknown;
    for (const auto& k : report.unknown) unknown << QString::fromStdString(k);
    warnUser(tr("Configuration not loaded"),
             tr("\"%1\" holds no configuration key%2; it is not a configuration file.\n"
                "The parameters and your edits were left as they were.")
                 .arg(path, unknown.isEmpty() ? QString() : tr(" (only unknown keys: %1)").arg(someOf(unknown))));
    return false;
  }
  // Only here is the loaded copy committed, and ConfigFileName holds the narrow name used to open
  // it. The controls are then refreshed from the new store.
  parameters() = loaded;
  ConfigFileName = file;
  UpdateTextboxes();
  // The status line is at warning level as soon as there is one unknown key, one old spelling or
  // one value that was not Clean.
  bool clean = report.unknown.empty() && report.oldSpellings.empty();
  for (const auto& t : report.taken) clean = clean && t.status == Conversion::Clean;
  statusLog_->post(tr("Loaded \"%1\": %2.").arg(QFileInfo(path).fileName(), describeLoad(report)),
                   clean ? StatusLog::Level::Info : StatusLog::Level::Warning);
  return true;
}

bool Form1::loadHouseSetup(const QString& path) {
  std::string file;
  MarshalString(path, file);
  try {
    // readHouseSetupFile throws HouseSetupError before any assignment. The town and its globals
    // therefore change only after a complete read.
    HouseSetup setup = readHouseSetupFile(file);
    House = std::move(setup.houses);
    NUMBER_OF_HOUSES = setup.grid.houses;
    NUMBER_OF_ROWS = setup.grid.rows;
    NUMBER_OF_COLUMNS = setup.grid.columns;
    HouseSetupFileName = file;
    std::size_t containers = 0;
    // Counts the containers actually held by the houses, for the status message.
    for (const auto& b : House) containers += b.Containers.size();
    statusLog_->post(tr("Loaded the town \"%1\": %2 houses on %3 x %4, %5 containers.")
                         .arg(QFileInfo(path).fileName())
                         .arg(House.size())
                         .arg(setup.grid.rows)
                         .arg(setup.grid.columns)
                         .arg(containers));
    // The product is formed in 64 bits. A header whose rows times columns differs from its house
    // count is reported, but the houses are kept.
    if (qint64(setup.grid.rows) * setup.grid.columns != setup.grid.houses)
      informUser(tr("\"%1\" describes %2 houses on a grid of %3 rows and %4 columns. "
                    "The houses are kept as the file has them; saving writes all %2.")
                     .arg(path)
                     .arg(setup.grid.houses)
                     .arg(setup.grid.rows)
                     .arg(setup.grid.columns));
    if (setup.warningCount > 0) {
      QStringList lines;
      for (const std::string& w : setup.warnings) lines << QString::fromLocal8Bit(w.c_str());
      // warningCount can be larger than the number of warnings kept. The rest are summarised as
      // "... and N more".
      if (setup.warningCount > setup.warnings.size())
        lines << tr("... and %1 more").arg(setup.warningCount - setup.warnings.size());
      informUser(tr("\"%1\" was loaded, but some keys differ from the house setup layout:\n%2")
                     .arg(path, lines.join('\n')));
    }
  } catch (const HouseSetupError& e) {
    warnUser(tr("House setup not loaded"),
             tr("%1\nThe house setup was left as it was.").arg(QString::fromLocal8Bit(e.what())));
    return false;
  }
  // Reached only after a successful load. It refreshes the grid boxes and the House Setup page.
  showHouseSetup();
  return true;
}


void Form1::Form1_Load() {
  // Set first, so a show event raised by a dialog during loading cannot run the load again.
  loaded_ = true;
  // The town is loaded first. The UpdateTextboxes that follows a configuration load then writes
  // this town's grid into the grid boxes.
  loadHouseSetup(QString::fromLatin1(kDefaultSetup));
  // If the default configuration fails, the controls are still filled from the current store.
  if (!loadConfiguration(QString::fromLatin1(kDefaultConfig))) UpdateTextboxes();
}

// --- Commands -------------------------------------------------------------

namespace {

// What a write did beyond the visible values, for the status line.
QString describeNotes(const InputNotes& notes) {
  // An empty result adds nothing. Otherwise the text starts with a space and ends with a period,
  // so it can be appended to a status message.
  QStringList parts;
  if (!notes.rewritten.isEmpty())
    parts << QObject::tr("Keys the window does not show were set as every save sets them: %1")
                 .arg(notes.rewritten.join(QStringLiteral(", ")));
  if (!notes.grouped.isEmpty())
    parts << QObject::tr("Read with a group separator: %1").arg(notes.grouped.join(QStringLiteral("; ")));
  return parts.isEmpty() ? QString() : QStringLiteral(" ") + parts.join(QStringLiteral(". ")) + '.';
}

}  // namespace

void Form1::ConfFile_LoadDefault_BT_Click() { loadConfiguration(QString::fromLatin1(kDefaultConfig)); }

void Form1::ConfFile_LoadFile_BT_Click() {
  // The last chosen file is remembered in openDialogFile_, which is shared by the configuration,
  // weather and house setup open dialogs. A cancelled dialog returns an empty name.
  const QString name = dialogs_->openFileName(this, QDir::currentPath(), openDialogFile_);
  if (name.isEmpty()) return;
  openDialogFile_ = name;
  loadConfiguration(QFileInfo(name).absoluteFilePath());
}

void Form1::ConfFile_SaveFile_BT_Click() {
  // The grid check comes before the dialog, so a mismatch stops the save before a file name is
  // asked for.
  if (!gridBoxesMatchTown(tr("Nothing was saved."))) return;
  const QString name = dialogs_->saveFileName(this, QDir::currentPath(), saveDialogFile_);
  if (name.isEmpty()) return;
  saveDialogFile_ = name;
  InputNotes notes;
  if (SaveConfigFile(name, &notes))
    statusLog_->post(tr("Saved the configuration \"%1\".").arg(QFileInfo(name).fileName()) + describeNotes(notes));
}

// year is 1 to 8. Only the box text changes here; the name reaches the store at the next
// conversion.
void Form1::SetWeatherFile_Click(int year) {
  const QString name = dialogs_->openFileName(this, QDir::currentPath(), openDialogFile_);
  if (name.isEmpty()) return;
  openDialogFile_ = name;
  const char* years[] = {"One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight"};
  control<QLineEdit>(QStringLiteral("Year%1WeatherFile_TB").arg(years[year - 1]))
      ->setText(QFileInfo(name).absoluteFilePath());
}

void Form1::HouseSetup_LoadDefault_BT_Click() { loadHouseSetup(QString::fromLatin1(kDefaultSetup)); }

// The house setup is opened by its absolute path, like a configuration.
void Form1::HouseSetup_LoadFile_BT_Click() {
  const QString name = dialogs_->openFileName(this, QDir::currentPath(), openDialogFile_);
  if (name.isEmpty()) return;
  openDialogFile_ = name;
  loadHouseSetup(QFileInfo(name).absoluteFilePath());
}

// The save dialog's file name is shared with the configuration save and with Start.
void Form1::HouseSetup_SaveFile_BT_Click() {
  if (!gridBoxesMatchTown(tr("Nothing was saved."))) return;
  const QString name = dialogs_->saveFileName(this, QDir::currentPath(), saveDialogFile_);
  if (name.isEmpty()) return;
  saveDialogFile_ = name;
  std::string file;
  MarshalString(name, file);
  try {
    saveHouseSetupFile(file, writtenGrid(), House);
    // HouseSetupFileName changes only when the write succeeded.
    HouseSetupFileName = file;
    statusLog_->post(tr("Saved the town \"%1\": %2 houses.").arg(QFileInfo(name).fileName()).arg(House.size()));
  } catch (const SaveError& e) {
    warnUser(tr("House setup not saved"),
             tr("The house setup could not be saved to \"%1\": %2.\nThe file was left as it was.")
                 .arg(name, QString::fromLocal8Bit(e.reason.c_str())));
  }
}

// The order is: grid check, configuration, house setup, engine search, launch. Each step that
// fails reports and stops before the next.
void Form1::StartBT_Click() {
  if (!gridBoxesMatchTown(tr("Nothing was written and the engine was not started."))) return;
  // Start's configuration name is left in the save dialog, so a later Save proposes it.
  saveDialogFile_ = QString::fromLatin1(kStartConfig);
  InputNotes notes;
  if (!SaveConfigFile(saveDialogFile_, &notes, tr("Nothing was written and the engine was not started."))) return;

  HouseSetupFileName = kStartSetup;
  try {
    // The house header comes from writtenGrid, so its house count equals the number of house
    // blocks written.
    saveHouseSetupFile(HouseSetupFileName, writtenGrid(), House);
  } catch (const SaveError& e) {
    warnUser(tr("House setup not saved"),
             tr("The house setup could not be saved to \"%1\": %2.\nThe engine was not started.")
                 .arg(QString::fromLatin1(kStartSetup), QString::fromLocal8Bit(e.reason.c_str())));
    return;
  }
  const QString written = tr("Wrote %1 and %2.").arg(QString::fromLatin1(kStartConfig),
                                                     QString::fromLatin1(kStartSetup));

  const QString here = QDir::currentPath();
  // The engine is searched for in the working folder and in the application's own folder.
  // describeSearch lists where it looked.
  const EngineSearch engine = findEngine(here.toStdString(), QCoreApplication::applicationDirPath().toStdString());
  const QString program = QString::fromStdString(engine.found);
  if (program.isEmpty()) {
    // Even when the engine is missing, the status log records the files that were written.
    statusLog_->post(written + describeNotes(notes));
    warnUser(tr("Engine not found"),
             tr("\"%1\" was not found. Looked in %2.\n\n%3 and %4 were written to the working folder.")
                 .arg(QString::fromLatin1(kEngineFileName), QString::fromStdString(describeSearch(engine)),
                      QString::fromLatin1(kStartConfig), QString::fromLatin1(kStartSetup)));
    return;
  }
  QString error;
  // The engine is started detached in the working folder, where the two files were just written.
  if (!launcher_->startDetached(program, here, &error)) {
    statusLog_->post(written + describeNotes(notes));
    warnUser(tr("Engine not started"),
             tr("\"%1\" could not be started: %2.\n\n%3 and %4 were written to the working folder.")
                 .arg(program, error, QString::fromLatin1(kStartConfig), QString::fromLatin1(kStartSetup)));
    return;
  }
  statusLog_->post(tr("Started %1. ").arg(QFileInfo(program).fileName()) + written + describeNotes(notes));
}

}  // namespace pellumar::ui
