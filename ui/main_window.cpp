#include "ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QFrame>
#include <QIconEngine>
#include <QPointer>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QUndoStack>

#include "experiment/experiment_file.h"
#include "pages/key_places.h"
#include "ui/accessibility.h"
#include "ui/engine_watch.h"
#include "ui/experiment_page.h"
#include "ui/change_marks.h"
#include "ui/changes_panel.h"
#include "ui/parameter_finder.h"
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

// A style icon made when it is first drawn or measured. The menu bar asks
// for its overflow button's icon as it is made, and the button shows only
// when the window is too narrow for the menus; making the icon loads the
// image format plugins, a good part of the window's start.
class IconWhenUsed : public QIconEngine {
 public:
  IconWhenUsed(const QStyle* style, QStyle::StandardPixmap which, const QWidget* widget)
      : style_(style), which_(which), widget_(widget) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().actualSize(size, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().pixmap(size, 1.0, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    return icon().pixmap(size / scale, scale, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return icon().availableSizes(mode, state);
  }
  QString iconName() override { return icon().name(); }
  bool isNull() override { return icon().isNull(); }
  QString key() const override { return QStringLiteral("pellumar.IconWhenUsed"); }
  QIconEngine* clone() const override { return new IconWhenUsed(*this); }

 private:
  const QIcon& icon() {
    if (!made_ && style_) {
      icon_ = style_->standardIcon(which_, nullptr, widget_.data());
      made_ = true;
    }
    return icon_;
  }

  QPointer<const QStyle> style_;
  QStyle::StandardPixmap which_;
  QPointer<const QWidget> widget_;
  QIcon icon_;
  bool made_ = false;
};

// The editor's style: tool tip timing, and icons made when used.
class EditorStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_ToolTip_WakeUpDelay) return 200;
    if (hint == SH_ToolTip_FallAsleepDelay) return 100;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
  QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override {
    if (!option && (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton))
      return QIcon(new IconWhenUsed(baseStyle(), which, widget));
    return QProxyStyle::standardIcon(which, option, widget);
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

QStyle* makeEditorStyle() { return new EditorStyle; }

void installEditorStyle() { QApplication::setStyle(makeEditorStyle()); }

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
  interlocks_ = new Interlocks(registry_, *binding_, this);
  townUndo_ = new TownUndo(*context_);
  town_ = new TownCommands(*context_, *townUndo_);
  engines_ = new EngineWatch(*statusLog_, *this);
  general_ = new GeneralPage(*context_, *binding_, *town_, *launcher_, *engines_);
  weather_ = new WeatherPage(*context_);
  houseSetup_ = new HouseSetupPage(*context_, *townUndo_);
  ovitraps_ = new OvitrapPage(*context_, *townUndo_);
  releases_ = new ReleasePage(*context_, *townUndo_);
  releases_->setMap(houseSetup_->map());
  experiment_ = new ExperimentPage(*context_, *binding_, *general_, *town_);
  control<QTabWidget>(QStringLiteral("tabControl1"))->addTab(experiment_, tr("Experiment"));
  connect(experiment_, &ExperimentPage::keyAsked, this, &MainWindow::jumpTo);
  connect(town_, &TownCommands::townReplaced, houseSetup_, &HouseSetupPage::showTown);
  connect(ovitraps_, &OvitrapPage::housesChanged, houseSetup_, &HouseSetupPage::townEdited);
  connect(releases_, &ReleasePage::housesChanged, houseSetup_, &HouseSetupPage::townEdited);
  connect(townUndo_, &TownUndo::stepped, this, [this](bool gridChanged, int house) {
    if (gridChanged) town_->showGrid();
    houseSetup_->showTown(false);
    if (house >= 0) houseSetup_->selectHouse(house);
  });

  marks_ = new ChangeMarks(*this, *context_, *binding_);
  marks_->addKeyCommands = [this](QMenu& menu, const CatalogueKey& key) { addKeyCommands(menu, key); };
  context_->filesChanged = [this](bool configuration, bool town) { marks_->takeLoaded(configuration, town); };
  context_->mayDropEdits = [this](bool configuration, bool town) { return mayDropEdits(configuration, town); };
  connect(town_, &TownCommands::townReplaced, marks_, &ChangeMarks::townMayHaveChanged);
  connect(ovitraps_, &OvitrapPage::housesChanged, marks_, &ChangeMarks::townMayHaveChanged);
  connect(releases_, &ReleasePage::housesChanged, marks_, &ChangeMarks::townMayHaveChanged);
  connect(townUndo_, &TownUndo::stepped, marks_, &ChangeMarks::townMayHaveChanged);
  buildMenus();

  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { showCaptionWith(now); });
  // Shift+F10 opens the context menu of the control with the focus, as the
  // Menu key does.
  auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
  connect(menuKey, &QShortcut::activated, this, [] {
    QWidget* w = QApplication::focusWidget();
    if (!w) return;
    const QPoint at(w->width() / 2, w->height() / 2);
    QContextMenuEvent e(QContextMenuEvent::Keyboard, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &e);
  });
  keepDisabledTabsClosed();
  // The pages keep their client area; the status bar comes below it.
  resize(712, 396 + statusLog_->sizeHint().height() + menuBar()->sizeHint().height());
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

void MainWindow::ensureDocks() {
  // The panels are hidden at the start: made when first asked for. The Find
  // panel's content waits until the panel is first shown (by the menu, its
  // tab beside Changes, or the dock menu) or used.
  if (findDock_) return;
  findDock_ = new QDockWidget(tr("Find"), this);
  findDock_->setObjectName(QStringLiteral("findDock"));
  addDockWidget(Qt::RightDockWidgetArea, findDock_);
  connect(findDock_, &QDockWidget::visibilityChanged, this, [this](bool shown) {
    if (shown) finder();
  });

  changes_ = new ChangesPanel(*marks_, *context_);
  changesDock_ = new QDockWidget(tr("Changes"), this);
  changesDock_->setObjectName(QStringLiteral("changesDock"));
  changesDock_->setWidget(changes_);
  addDockWidget(Qt::RightDockWidgetArea, changesDock_);
  tabifyDockWidget(findDock_, changesDock_);
  connect(changes_, &ChangesPanel::jump, this, &MainWindow::jumpTo);
  connect(changesDock_, &QDockWidget::visibilityChanged, changes_, [this](bool shown) {
    if (shown) changes_->refresh();
  });
  // Out of the way until asked for: the pages keep the window's width.
  findDock_->hide();
  changesDock_->hide();
}

void MainWindow::buildMenus() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  file->addAction(tr("&Open configuration\u2026"), QKeySequence::Open, general_, &GeneralPage::loadConfigurationFile);
  file->addAction(tr("&Save configuration"), QKeySequence::Save, general_, &GeneralPage::saveConfiguration);
  file->addAction(tr("Save configuration &as\u2026"), QKeySequence::SaveAs, general_, &GeneralPage::saveConfigurationFile);
  QMenu* recentConfigurations = file->addMenu(tr("&Recent configurations"));
  connect(recentConfigurations, &QMenu::aboutToShow, this,
          [this, recentConfigurations] { fillRecentMenu(recentConfigurations, FileKind::Configuration); });
  file->addSeparator();
  file->addAction(tr("Open &town\u2026"), town_, &TownCommands::loadTownFile);
  file->addAction(tr("Save to&wn"), town_, &TownCommands::saveTown);
  QMenu* recentTowns = file->addMenu(tr("Recent to&wns"));
  connect(recentTowns, &QMenu::aboutToShow, this, [this, recentTowns] { fillRecentMenu(recentTowns, FileKind::Town); });
  file->addSeparator();
  file->addAction(tr("&Quit"), QKeySequence::Quit, this, &QWidget::close);

  // The town's undo history. In a text box Ctrl+Z and Ctrl+Shift+Z undo
  // and redo the typing, as text boxes do; the menu's entries still reach
  // the town.
  QMenu* edit = menuBar()->addMenu(tr("&Edit"));
  QAction* undo = townUndo_->stack().createUndoAction(this, tr("&Undo"));
  undo->setObjectName(QStringLiteral("TownUndo_Action"));
  undo->setShortcut(QKeySequence::Undo);
  edit->addAction(undo);
  QAction* redo = townUndo_->stack().createRedoAction(this, tr("&Redo"));
  redo->setObjectName(QStringLiteral("TownRedo_Action"));
  redo->setShortcuts({QKeySequence(tr("Ctrl+Shift+Z")), QKeySequence(tr("Ctrl+Y"))});
  edit->addAction(redo);

  QMenu* view = menuBar()->addMenu(tr("&View"));
  view->addAction(tr("&Find a parameter"), QKeySequence::Find, this, &MainWindow::startFind);
  view->addAction(tr("&Changes"), QKeySequence(tr("Ctrl+Shift+C")), this, [this] { showDock(changesDock()); })
      ->setObjectName(QStringLiteral("ViewChanges_Action"));
}

QMenu* MainWindow::createPopupMenu() {
  ensureDocks();  // their entries show and hide the panels
  return QMainWindow::createPopupMenu();
}

QDockWidget* MainWindow::findDock() {
  ensureDocks();
  return findDock_;
}

QDockWidget* MainWindow::changesDock() {
  ensureDocks();
  return changesDock_;
}

ChangesPanel& MainWindow::changes() {
  ensureDocks();
  return *changes_;
}

ParameterFinder& MainWindow::finder() {
  if (finder_) return *finder_;
  ensureDocks();
  finder_ = new ParameterFinder;
  finder_->setSuggestions(true);
  findDock_->setWidget(finder_);
  if (findDock_->isVisible()) finder_->show();
  connect(finder_, &ParameterFinder::picked, this, &MainWindow::jumpTo);
  connect(finder_, &ParameterFinder::dismissed, this, [this] {
    findDock_->hide();
    // Back where the user was before Find, else to the tabs.
    QWidget* back = beforeFind_ ? beforeFind_.data() : control<QWidget>(QStringLiteral("tabControl1"));
    if (back) back->setFocus(Qt::ShortcutFocusReason);
  });
  return *finder_;
}

void MainWindow::fillRecentMenu(QMenu* menu, FileKind kind) {
  menu->clear();
  const QStringList files = WindowContext::recentFiles(kind);
  if (files.isEmpty()) menu->addAction(tr("(none yet)"))->setEnabled(false);
  const bool configuration = kind == FileKind::Configuration;
  for (const QString& f : files)
    menu->addAction(QFileInfo(f).fileName() + QStringLiteral("  \u2014  ") + QFileInfo(f).absolutePath(), this,
                    [this, f, configuration] {
                      if (!mayDropEdits(configuration, !configuration)) return;
                      if (configuration) general_->loadConfiguration(f, true);
                      else town_->loadTown(f, true);
                    });
}

void MainWindow::showDock(QDockWidget* dock) {
  ensureDocks();
  const bool opening = !findDock_->isVisible() && !changesDock_->isVisible();
  dock->show();
  dock->raise();
  // The window keeps its size: the pages reflow into the width the panel
  // leaves them, which at the opening width is most of it.
  if (opening) resizeDocks({dock}, {panelWidth()}, Qt::Horizontal);
}

int MainWindow::panelWidth() const { return std::clamp(width() / 3, 200, 420); }

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // A panel sized for a larger window would leave the pages too little to
  // reflow into once the window is made smaller: it narrows with it.
  for (QDockWidget* dock : {findDock_, changesDock_})
    if (dock && dock->isVisible() && !dock->isFloating() && dock->width() > panelWidth()) {
      resizeDocks({dock}, {panelWidth()}, Qt::Horizontal);
      break;
    }
}

void MainWindow::startFind() {
  QWidget* focus = QApplication::focusWidget();
  ParameterFinder& f = finder();  // before the panel's width is asked
  if (focus && !findDock_->isAncestorOf(focus)) beforeFind_ = focus;
  showDock(findDock_);
  f.field()->setFocus(Qt::ShortcutFocusReason);
  f.field()->selectAll();
}

void MainWindow::jumpTo(const QString& key) {
  const std::string name = key.toStdString();
  QWidget* w = marks_->widgetOf(name);
  const BuiltControl* c = w ? registry_.control(w) : nullptr;
  if (!c) {
    context_->post(tr("%1 is not shown in the window: every save sets it.").arg(key), StatusLog::Level::Warning);
    return;
  }
  context_->showControl(w);
  // A frame around the control and its caption for a moment, drawn over
  // the whole page so that no box of the page clips it.
  QWidget* host = w->parentWidget();
  for (QWidget* p = host; p; p = p->parentWidget())
    if (auto* scroll = qobject_cast<QScrollArea*>(p); scroll && scroll->widget() && scroll->widget()->isAncestorOf(w)) {
      host = scroll->widget();
      break;
    }
  if (host) {
    auto* glow = new QFrame(host);
    glow->setObjectName(QStringLiteral("findHighlight"));
    glow->setAttribute(Qt::WA_TransparentForMouseEvents);
    glow->setStyleSheet(QStringLiteral("#findHighlight { border: 3px solid #E69F00; border-radius: 3px; background: transparent; }"));
    QRect area(w->mapTo(host, QPoint(0, 0)), w->size());
    if (c->caption) area = area.united(QRect(c->caption->mapTo(host, QPoint(0, 0)), c->caption->size()));
    glow->setGeometry(area.adjusted(-4, -3, 4, 3));
    glow->show();
    glow->raise();
    QTimer::singleShot(1600, glow, &QObject::deleteLater);
  }
  QString path = controlPath(*c);
  if (path.endsWith(':')) path.chop(1);
  const QString why = w->isEnabled() ? QString() : interlocks_->whyDisabled(w);
  if (!w->isEnabled())
    context_->post(tr("Disabled: %1 Nothing was enabled (%2).").arg(why.isEmpty() ? tr("another control enables it.") : why, path),
                   StatusLog::Level::Warning);
  else
    context_->post(tr("Found %1 (%2).").arg(path, key));
}

bool MainWindow::mayDropEdits(bool configuration, bool town) {
  if (town) marks_->townMayHaveChanged();  // whatever changed it, it is compared now
  if (configuration) marks_->refresh();
  const bool c = configuration && marks_->configurationEdited();
  const bool t = town && marks_->townEdited();
  if (!c && !t) return true;
  const QString conf = marks_->loadedName().isEmpty() ? tr("The configuration") : tr("The configuration \"%1\"").arg(marks_->loadedName());
  const QString townName = QFileInfo(QString::fromLocal8Bit(document_.townFile.c_str())).fileName();
  const QString twn = townName.isEmpty() ? tr("The town") : tr("The town \"%1\"").arg(townName);
  const QString what = c && t ? tr("%1 and %2 have edits that are not saved.").arg(conf, twn.at(0).toLower() + twn.mid(1))
                       : c    ? tr("%1 has edits that are not saved.").arg(conf)
                              : tr("%1 has edits that are not saved.").arg(twn);
  switch (dialogs_->askSaveDiscardCancel(this, what + QStringLiteral("\n\n") + tr("Save them first?"))) {
    case UserDialogs::SaveChoice::Save: return (!c || general_->saveConfiguration()) && (!t || town_->saveTown());
    case UserDialogs::SaveChoice::Discard: return true;
    case UserDialogs::SaveChoice::Cancel: break;
  }
  return false;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Runs going here end with the window: asked first, Cancel the default;
  // then any other work of the Experiment page.
  if (!experiment_->mayStopRuns(tr("close"))) {
    event->ignore();
    return;
  }
  if (const QString work = experiment_->activeWork(); !work.isEmpty() &&
      !dialogs_->askYesNo(this, tr("Still at work: %1.\n\nClose the window anyway?").arg(work), UserDialogs::Answer::No)) {
    event->ignore();
    return;
  }
  if (!mayDropEdits(true, true)) {
    event->ignore();
    return;
  }
  event->accept();
  // The engine is a program of its own with its own files: it runs on.
  engines_->check();
  if (engines_->running() > 0)
    context_->inform(tr("The engine started %1 ago (process %2) is still running; it runs on after the editor "
                        "closes, writing engine.out and engine.err in %3.")
                         .arg(QString::fromStdString(durationText(engines_->latestSeconds())))
                         .arg(engines_->latestPid())
                         .arg(QDir::toNativeSeparators(engines_->latestFolder())));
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
    // The tab bar's scroll arrows are no stops for Tab: the arrow keys on
    // the tab bar scroll it as they move from tab to tab.
    for (auto* arrow : tabs->tabBar()->findChildren<QToolButton*>()) arrow->setFocusPolicy(Qt::NoFocus);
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

std::unique_ptr<QMenu> MainWindow::controlMenu(QWidget* w) {
  // One menu per control: the box's own edit entries, reset and revert, then
  // the window's commands on the key (added through the marks' hook).
  return std::unique_ptr<QMenu>(marks_->contextMenuFor(w));
}

void MainWindow::addKeyCommands(QMenu& menu, const CatalogueKey& key) {
  const QString name = tableText(key.name);
  QAction* vary = menu.addAction(tr("Vary in experiment…"), this, [this, name] { experiment_->vary(name); });
  vary->setObjectName(QStringLiteral("VaryInExperiment"));
  vary->setEnabled(whyNotSettable(key).empty());
  // Only keys of amounts have a prior; the page says why another has not.
  if (key.type == ValueType::Text) return;
  QAction* calibrate = menu.addAction(tr("Calibrate…"), this, [this, name] { experiment_->calibrate(name); });
  calibrate->setObjectName(QStringLiteral("CalibrateInExperiment"));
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

QString MainWindow::saveDialogFile() const { return context_->proposedSaveName(FileKind::Configuration); }

}  // namespace pellumar::ui

#include "ui/moc_main_window.cpp"
