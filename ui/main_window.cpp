#include "ui/main_window.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTabWidget>

#include "ui/accessibility.h"
#include "ui/form_builder.h"
#include "ui/general_page.h"
#include "ui/house_setup_page.h"
#include "ui/interlocks.h"
#include "ui/ovitrap_page.h"
#include "ui/release_page.h"
#include "ui/town_undo.h"
#include "ui/town_commands.h"
#include "ui/weather_page.h"
#include "ui/window_context.h"

namespace pellumar::ui {
namespace {

class ToolTipTiming : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_ToolTip_WakeUpDelay) return 200;
    if (hint == SH_ToolTip_FallAsleepDelay) return 100;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

// Buttons with a colour and a bold font of their own.
struct ButtonLook {
  const char* button;
  const char* colour;
  const char* family;
  double points;
};
const ButtonLook kButtonLooks[] = {
    {"StartBT", "rgb(176, 196, 222)", "MS Reference Sans Serif", 12},
    {"button1", "rgb(210, 180, 140)", "Microsoft Sans Serif", 8.25},
    {"ReleasePlace_BT", "rgb(210, 180, 140)", "Microsoft Sans Serif", 8.25},
};

}  // namespace

void installToolTipTiming() { QApplication::setStyle(new ToolTipTiming); }

MainWindow::MainWindow(std::unique_ptr<UserDialogs> dialogs, std::unique_ptr<ProcessLauncher> launcher,
                       QWidget* parent)
    : QMainWindow(parent),
      dialogs_(dialogs ? std::move(dialogs) : makeDesktopDialogs()),
      launcher_(launcher ? std::move(launcher) : makeDesktopLauncher()) {
  installCaptionedLists();
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Pellumar"));
  buildWindow();
  styleControls();
  binding_ = std::make_unique<Binding>(registry_);
  for (const auto& c : registry_.all())
    if (!c.widget->toolTip().isEmpty()) c.widget->setToolTipDuration(20000);
  for (auto* label : findChildren<QLabel*>())
    if (!label->toolTip().isEmpty()) label->setToolTipDuration(20000);

  context_ = std::make_unique<WindowContext>(*this, document_, registry_, *dialogs_, *statusLog_);
  interlocks_ = new Interlocks(registry_, this);
  townUndo_ = new TownUndo(*context_);
  town_ = new TownCommands(*context_, *townUndo_);
  general_ = new GeneralPage(*context_, *binding_, *town_, *launcher_);
  weather_ = new WeatherPage(*context_);
  houseSetup_ = new HouseSetupPage(*context_, *townUndo_);
  ovitraps_ = new OvitrapPage(*context_, *townUndo_);
  releases_ = new ReleasePage(*context_, *townUndo_);
  releases_->setMap(houseSetup_->map());
  connect(town_, &TownCommands::townReplaced, houseSetup_, &HouseSetupPage::showTown);
  connect(ovitraps_, &OvitrapPage::housesChanged, houseSetup_, &HouseSetupPage::townEdited);
  connect(releases_, &ReleasePage::housesChanged, houseSetup_, &HouseSetupPage::townEdited);
  // Ctrl+Z takes back the last bulk operation on the town; in a text box it
  // undoes the typing, as text boxes do.
  auto* undoKey = new QShortcut(QKeySequence::Undo, this);
  connect(undoKey, &QShortcut::activated, townUndo_, &TownUndo::undoLast);
  connect(townUndo_, &TownUndo::undone, this, [this](bool gridChanged) {
    if (gridChanged) town_->showGrid();
    houseSetup_->showTown(false);
  });

  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { showCaptionWith(now); });
  keepDisabledTabsClosed();
  // The pages keep their client area; the status bar comes below it.
  resize(712, 396 + statusLog_->sizeHint().height());
}

MainWindow::~MainWindow() {
  // The controls go first, while what their handlers use still exists; the
  // handlers that focus changes run while they go (leaving a grid box, the
  // caption scroller) are gone before them.
  disconnect(qApp, nullptr, this, nullptr);
  delete town_;
  delete centralWidget();
}

void MainWindow::buildWindow() {
  FormBuilder builder(registry_);
  auto* root = new QWidget(this);
  root->setObjectName(QStringLiteral("Form1_Client"));
  builder.addRoot(QStringLiteral("Form1"), root);
  setCentralWidget(root);
  statusLog_ = new StatusLog(this);
  setStatusBar(statusLog_);
  for (PageTable table : windowTables()) builder.build(table);
  builder.finish();
  root->layout()->setContentsMargins(8, 8, 8, 8);
}

void MainWindow::styleControls() {
  for (const ButtonLook& look : kButtonLooks)
    if (auto* b = control<QPushButton>(QString::fromLatin1(look.button))) {
      b->setStyleSheet(QStringLiteral("background-color: %1;").arg(QLatin1String(look.colour)));
      QFont f;
      f.setFamilies({QString::fromLatin1(look.family), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
      f.setPointSizeF(look.points);
      f.setBold(true);
      b->setFont(f);
      b->setMinimumHeight(34);
    }
  if (auto* mode = control<QComboBox>(QStringLiteral("comboBox_SimulationMode")))
    mode->setStyleSheet(QStringLiteral("background-color: rgb(224, 224, 224);"));
}

void MainWindow::showCaptionWith(QWidget* focus) {
  if (!focus || focus->window() != this) return;
  const BuiltControl* c = registry_.control(focus);
  if (!c && focus->parentWidget()) c = registry_.control(focus->parentWidget());  // a list's editor
  if (!c || !c->caption) return;
  QScrollArea* scroll = nullptr;
  for (QWidget* p = c->widget->parentWidget(); p && !scroll; p = p->parentWidget())
    scroll = qobject_cast<QScrollArea*>(p);
  if (!scroll || !scroll->widget()) return;
  const QRect box(c->widget->mapTo(scroll->widget(), QPoint(0, 0)), c->widget->size());
  const QRect caption(c->caption->mapTo(scroll->widget(), QPoint(0, 0)), c->caption->size());
  const QRect both = box.united(caption);
  scroll->ensureVisible(both.center().x(), both.center().y(), both.width() / 2 + 4, both.height() / 2 + 4);
  // Too wide for the page: the box itself wins.
  scroll->ensureWidgetVisible(c->widget, 4, 4);
}

void MainWindow::keepDisabledTabsClosed() {
  for (auto* tabs : findChildren<QTabWidget*>()) {
    auto last = std::make_shared<int>(tabs->currentIndex());
    connect(tabs, &QTabWidget::currentChanged, this, [this, tabs, last](int index) {
      if (index >= 0 && !tabs->isTabEnabled(index) && !context_->revealing() && tabs->isTabEnabled(*last)) {
        tabs->setCurrentIndex(*last);
        return;
      }
      *last = index;
    });
  }
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!loaded_) loadDefaultFiles();
}

void MainWindow::loadDefaultFiles() {
  loaded_ = true;
  town_->loadDefaultTown();
  if (!general_->loadDefaultConfiguration()) showParameters();
}

void MainWindow::showParameters() { general_->showParameters(); }

QString MainWindow::saveDialogFile() const { return context_->saveDialogFile; }

}  // namespace pellumar::ui
