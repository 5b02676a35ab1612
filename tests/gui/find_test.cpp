// Find, change marks, the Changes panel and its patch, and the questions
// that keep edits from being lost.
#include <QAction>
#include <cmath>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFrame>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>

#include "config/config_compare.h"
#include "config/config_loader.h"
#include "tests/gui/window_fixture.h"
#include "ui/change_marks.h"
#include "ui/changes_panel.h"
#include "ui/parameter_finder.h"

namespace pellumar::test {
namespace {

using Choice = ui::UserDialogs::SaveChoice;
using ui::ChangeMarks;

class FindTest : public WindowTest {
 protected:
  ui::MainWindow& shown() {
    auto& w = open();
    w.show();
    QApplication::setActiveWindow(&w);
    return w;
  }
  int marks(const char* control) { return window->marks().marksOf(QString::fromLatin1(control)); }
  QTabWidget* tabs() { return window->control<QTabWidget>("tabControl1"); }
  // The title of the tab page holding control, as the tab bar shows it.
  QString tabOf(const char* control) {
    QWidget* w = window->control<QWidget>(QString::fromLatin1(control));
    for (int i = 0; i < tabs()->count(); ++i)
      if (tabs()->widget(i)->isAncestorOf(w)) return tabs()->tabText(i);
    return {};
  }
  const ui::BoundControl& adapter(const char* control) {
    return *window->marks().adapterOf(window->control<QWidget>(QString::fromLatin1(control)));
  }
};

TEST_F(FindTest, SearchRanksAndJumpsToTheControl) {
  auto& w = shown();
  auto& finder = w.finder();
  w.startFind();
  EXPECT_TRUE(w.findDock()->isVisible());
  EXPECT_TRUE(finder.field()->hasFocus());
  QTest::keyClicks(finder.field(), "egg survival");
  ASSERT_GT(finder.hits()->count(), 0);
  QListWidgetItem* first = finder.hits()->item(0);
  EXPECT_EQ(first->data(Qt::UserRole).toString(), "NOMINAL_DAILY_SURVIVAL_EGGS");
  EXPECT_EQ(first->data(Qt::AccessibleTextRole).toString(),
            "Nominal daily survival:, on Ecological Parameters \u203A Eggs, key NOMINAL_DAILY_SURVIVAL_EGGS");
  // Keyboard only: Enter in the field takes the first hit.
  QTest::keyClick(finder.field(), Qt::Key_Return);
  QLineEdit* target = box("EggNominalSurvival_TB");
  EXPECT_TRUE(target->isVisibleTo(&w));
  EXPECT_TRUE(target->hasFocus());
  auto* glow = w.findChild<QFrame*>("findHighlight");
  ASSERT_NE(glow, nullptr);
  EXPECT_TRUE(glow->geometry().contains(QRect(target->mapTo(glow->parentWidget(), QPoint(0, 0)), target->size())));
  EXPECT_EQ(status(), "Found Ecological Parameters \u203A Eggs \u203A Nominal daily survival (NOMINAL_DAILY_SURVIVAL_EGGS).");
  // Down moves into the list; Enter there takes the chosen hit.
  finder.field()->setFocus();
  finder.search("medea_units");
  ASSERT_EQ(finder.hits()->count(), 1);
  QTest::keyClick(finder.field(), Qt::Key_Down);
  EXPECT_TRUE(finder.hits()->hasFocus());
  QTest::keyClick(finder.hits(), Qt::Key_Escape);
  EXPECT_FALSE(w.findDock()->isVisible());
}

// The Find panel and the Experiment page are made when first shown; shown
// any way, they work as if made with the window.
TEST_F(FindTest, PanelsAndPagesAreWholeWhenFirstShownAnyWay) {
  auto& w = shown();
  // The Find panel brought up from the panels' menu, not by the Find command.
  std::unique_ptr<QMenu> panels(w.createPopupMenu());
  ASSERT_NE(panels, nullptr);
  QAction* showFind = nullptr;
  QStringList entries;
  for (QAction* a : panels->actions()) {
    if (a->isSeparator()) continue;
    entries << a->text();
    if (a->text() == "Find") showFind = a;
  }
  EXPECT_EQ(entries, QStringList({"Find", "Changes"}));
  ASSERT_NE(showFind, nullptr);
  showFind->trigger();
  QApplication::processEvents();
  auto* field = w.findDock()->findChild<QLineEdit*>(QStringLiteral("findField"));
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->isVisible());
  EXPECT_GT(field->width(), 0);
  EXPECT_EQ(&w.finder(), field->parentWidget());
  QTest::keyClicks(field, "egg survival");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_TRUE(box("EggNominalSurvival_TB")->hasFocus());

  // The Experiment page shown by its tab: laid out and painted at once.
  QWidget* page = tabs()->widget(tabs()->count() - 1);
  ASSERT_EQ(page->objectName(), "Experiment_TP");
  tabs()->setCurrentWidget(page);
  auto* inner = page->findChild<QTabWidget*>(QStringLiteral("Experiment_Tabs"));
  ASSERT_NE(inner, nullptr);
  EXPECT_TRUE(inner->isVisible());
  EXPECT_EQ(inner->geometry(), page->rect());
  auto* name = page->findChild<QLineEdit*>(QStringLiteral("Experiment_Name"));
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(name->isVisible());
  EXPECT_FALSE(page->grab().isNull());
}

TEST_F(FindTest, AControlOnADisabledPageIsShownButNotEnabled) {
  auto& w = shown();
  ASSERT_TRUE(radio("NeutralRB")->isChecked());
  ASSERT_FALSE(tabs()->isTabEnabled(5));
  w.jumpTo("MEDEA_UNITS");
  EXPECT_EQ(tabs()->currentIndex(), 5);
  EXPECT_FALSE(tabs()->isTabEnabled(5));
  EXPECT_FALSE(box("Number_of_Medea_TB")->isEnabled());
  EXPECT_TRUE(box("Number_of_Medea_TB")->isVisibleTo(&w));
  EXPECT_TRUE(status().startsWith("Disabled: choose ")) << status().toStdString();
  EXPECT_TRUE(status().contains("to enable the page \"Gene Drive\"")) << status().toStdString();
  EXPECT_TRUE(status().contains("\"Medea\"")) << status().toStdString();
  EXPECT_TRUE(status().contains("(now \"Neutral\")")) << status().toStdString();
}

// A search that finds nothing offers what was likely meant.
TEST_F(FindTest, ATypoGetsDidYouMean) {
  auto& w = shown();
  w.startFind();
  QTest::keyClicks(w.finder().field(), "temprature");
  EXPECT_EQ(w.findChild<QLabel*>("findCount")->text(), "Nothing found. Did you mean \u201Ctemperature\u201D?");
  ASSERT_GT(w.finder().hits()->count(), 0);
  QTest::keyClick(w.finder().field(), Qt::Key_Return);  // takes the first of them
  EXPECT_TRUE(status().startsWith("Found ")) << status().toStdString();
}

// Every disabled control and tab says, in its tool tip, what enables it.
TEST_F(FindTest, DisabledControlsAndTabsSayWhy) {
  auto& w = shown();
  auto tipAt = [](QWidget* widget, QPoint at) {
    QHelpEvent e(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &e);
    const QString text = QToolTip::text();
    QToolTip::hideText();
    return text;
  };
  QTabBar* bar = tabs()->tabBar();
  const QString tab = tipAt(bar, bar->tabRect(5).center());
  EXPECT_TRUE(tab.startsWith("Disabled: choose ")) << tab.toStdString();
  EXPECT_TRUE(tab.contains("to enable the page \"Gene Drive\"")) << tab.toStdString();
  auto* mode = combo("comboBox_SimulationMode");
  ASSERT_FALSE(mode->isEnabled());
  EXPECT_TRUE(tipAt(mode, mode->rect().center()).contains("Disabled: only a loaded configuration changes the simulation mode"));
  // A control one switch disables, and its caption.
  radio("Medea_RB")->setChecked(true);
  const auto* medea = w.controls().control(QStringLiteral("Number_of_Medea_TB"));
  radio("NeutralRB")->setChecked(true);
  const QString why = tipAt(medea->caption, medea->caption->rect().center());
  EXPECT_TRUE(why.contains("Disabled: choose ")) << why.toStdString();
  // Enabled: the plain tip, no reason.
  EXPECT_FALSE(tipAt(box("DaysTB"), box("DaysTB")->rect().center()).contains("Disabled"));
}

// The title's unsaved mark agrees with the marks: a box that does not
// convert is an edit; the same value written otherwise is not.
TEST_F(FindTest, TheTitleCountsWhatTheMarksShow) {
  auto& w = shown();
  box("ChromNumber_TB")->setText("abc");
  w.marks().refresh();
  EXPECT_TRUE(marks("ChromNumber_TB") & ChangeMarks::Invalid);
  EXPECT_TRUE(w.isWindowModified());
  box("ChromNumber_TB")->setText("4");
  box("EggNominalSurvival_TB")->setText(box("EggNominalSurvival_TB")->text() + "0");
  w.marks().refresh();
  EXPECT_FALSE(w.isWindowModified());
}

// The marks read as well as their captions: at the caption's size, with
// at least the contrast of body text in light, dark and high-contrast
// palettes.
TEST_F(FindTest, MarksAreAsLargeAsTheirCaptionsAndStandOut) {
  open();
  box("EggNominalSurvival_TB")->setText("0.25");
  window->marks().refresh();
  QLabel* caption = window->controls().control(QStringLiteral("EggNominalSurvival_TB"))->caption;
  auto* mark = caption->findChild<QLabel*>("changeMark");
  ASSERT_NE(mark, nullptr);
  EXPECT_FALSE(mark->text().isEmpty());
  EXPECT_EQ(mark->font().pointSizeF(), caption->font().pointSizeF());
  EXPECT_GE(mark->width(), mark->fontMetrics().horizontalAdvance(mark->text()));
  auto luminance = [](QColor c) {
    auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
  };
  auto contrast = [&](QColor a, QColor b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
  };
  for (QColor page : {QColor(239, 239, 239), QColor(255, 255, 255), QColor(53, 53, 53), QColor(0, 0, 0)}) {
    QPalette palette;
    palette.setColor(QPalette::Window, page);
    for (bool invalid : {false, true})
      EXPECT_GE(contrast(ui::markColour(palette, invalid), page), 4.5) << page.name().toStdString() << invalid;
  }
}

// Shift+F10 opens a control's context menu, as the Menu key does.
TEST_F(FindTest, ShiftF10OpensTheContextMenu) {
  auto& w = shown();
  box("DaysTB")->setFocus();
  QTimer::singleShot(0, [&w] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* a : menu->actions()) texts << a->text();
    EXPECT_TRUE(texts.join("|").contains("Reset to built-in default")) << texts.join("|").toStdString();
    menu->close();
    (void)w;
  });
  QTest::keyClick(box("DaysTB"), Qt::Key_F10, Qt::ShiftModifier);
}

TEST_F(FindTest, MarksFollowLoadEditRevertAndReset) {
  auto& w = open();
  auto& m = w.marks();
  const char* egg = "EggNominalSurvival_TB";
  const QString loadedText = box(egg)->text();
  m.refresh();
  EXPECT_FALSE(marks(egg) & ChangeMarks::NotLoaded);
  EXPECT_FALSE(w.isWindowModified());
  EXPECT_EQ(w.windowTitle(), "Default_Pellumar.conf[*] \u2014 Pellumar");
  EXPECT_FALSE(tabOf(egg).endsWith(ui::kLoadedMark));

  box(egg)->setText("0.123");
  m.refresh();
  EXPECT_EQ(marks(egg), ChangeMarks::NotDefault | ChangeMarks::NotLoaded);
  EXPECT_TRUE(w.isWindowModified());
  EXPECT_EQ(tabOf(egg), "Ecological Parameters " + ui::kLoadedMark);
  EXPECT_EQ(ui::pagePath(*w.controls().control(QString::fromLatin1(egg))), "Ecological Parameters \u203A Eggs");

  // A box that does not convert shows only its own mark.
  box(egg)->setText("0.1x");
  m.refresh();
  EXPECT_EQ(marks(egg), ChangeMarks::Invalid);

  // The context menu offers both, with their values.
  std::unique_ptr<QMenu> menu(m.contextMenuFor(box(egg)));
  QStringList texts;
  for (QAction* a : menu->actions()) texts << a->text();
  const QString defaultText = QString::fromStdString(valueText(ParameterStore{}, *findKey("NOMINAL_DAILY_SURVIVAL_EGGS")));
  EXPECT_TRUE(texts.contains("Reset to built-in default (" + defaultText + ")")) << texts.join('|').toStdString();
  EXPECT_TRUE(texts.contains("Revert to loaded value (" + loadedText + ")")) << texts.join('|').toStdString();
  for (QAction* a : menu->actions())
    if (a->text().startsWith("Revert to loaded value")) a->trigger();
  EXPECT_EQ(box(egg)->text(), loadedText);
  EXPECT_FALSE(marks(egg) & (ChangeMarks::NotLoaded | ChangeMarks::Invalid));
  EXPECT_FALSE(w.isWindowModified());
  EXPECT_FALSE(tabOf(egg).endsWith(ui::kLoadedMark));

  m.resetToDefault(adapter(egg));
  EXPECT_EQ(box(egg)->text(), defaultText);
  EXPECT_FALSE(marks(egg) & ChangeMarks::NotDefault);
  EXPECT_EQ(bool(marks(egg) & ChangeMarks::NotLoaded), defaultText != loadedText);

  // A radio group carries its marks on the chosen button, by shape in its text.
  radio("Medea_RB")->setChecked(true);
  m.refresh();
  EXPECT_TRUE(radio("Medea_RB")->text().endsWith(ui::kLoadedMark)) << radio("Medea_RB")->text().toStdString();
  EXPECT_EQ(radio("NeutralRB")->text(), "Neutral");
  m.revertToLoaded(adapter("Medea_RB"));
  EXPECT_TRUE(radio("NeutralRB")->isChecked());
  EXPECT_EQ(radio("Medea_RB")->text(), "Medea");
}

TEST_F(FindTest, AValueChangedAndRevertedSavesTheSameBytes) {
  open();
  const std::string before = saveText("before.conf");
  ASSERT_FALSE(before.empty());
  const QString was = box("EggNominalSurvival_TB")->text();
  box("EggNominalSurvival_TB")->setText("0.5");
  box("DaysTB")->setText("17");
  window->marks().refresh();
  box("EggNominalSurvival_TB")->setText(was);
  window->marks().revertToLoaded(adapter("DaysTB"));
  EXPECT_FALSE(window->isWindowModified());
  EXPECT_EQ(saveText("after.conf"), before);
}

TEST_F(FindTest, ChangesPanelAgainstAnotherFileAndItsPatch) {
  auto& w = shown();
  writeFile(dir.file("a.conf"), "NUMBER_OF_DAYS = 100\nNOMINAL_DAILY_SURVIVAL_EGGS = 0.9\nGENETIC_CONTROL_METHOD = 4\nMEDEA_UNITS = 2\n");
  writeFile(dir.file("b.conf"), "NUMBER_OF_DAYS = 200\nNOMINAL_DAILY_SURVIVAL_EGGS = 0.9\nGENETIC_CONTROL_METHOD = 4\nMEDEA_UNITS = 5\n");
  dialogs->openAnswers << QString::fromStdString(dir.file("a.conf"));
  click("ConfFile_LoadFile_BT");
  auto& panel = w.changes();
  ASSERT_TRUE(panel.compareWithFile(QString::fromStdString(dir.file("b.conf"))));
  // The window shows a.conf: against b.conf exactly what config diff says.
  ParameterStore a, b;
  loadConfigFile(a, dir.file("a.conf"));
  loadConfigFile(b, dir.file("b.conf"));
  const auto expected = compareStores(b, w.marks().now());
  ASSERT_EQ(panel.list()->topLevelItemCount(), int(expected.size()));
  QStringList keys;
  for (int i = 0; i < panel.list()->topLevelItemCount(); ++i)
    keys << ui::ChangesPanel::keyOf(panel.list()->topLevelItem(i));
  EXPECT_TRUE(keys.contains("NUMBER_OF_DAYS"));
  EXPECT_TRUE(keys.contains("MEDEA_UNITS"));
  EXPECT_FALSE(keys.contains("NOMINAL_DAILY_SURVIVAL_EGGS"));
  const QString text = panel.text();
  EXPECT_TRUE(text.contains("NUMBER_OF_DAYS: 200 -> 100  (Number of days:, General)")) << text.toStdString();

  // A click jumps, even to a page that is enabled only now.
  QTreeWidgetItem* medea = nullptr;
  for (int i = 0; i < panel.list()->topLevelItemCount(); ++i)
    if (ui::ChangesPanel::keyOf(panel.list()->topLevelItem(i)) == "MEDEA_UNITS") medea = panel.list()->topLevelItem(i);
  ASSERT_NE(medea, nullptr);
  emit panel.list()->itemActivated(medea, 0);
  EXPECT_TRUE(box("Number_of_Medea_TB")->hasFocus());

  // Edits against the loaded file, exported as a patch: a.conf then the
  // patch gives what the window would save.
  box("Number_of_Medea_TB")->setText("7");
  box("EggNominalSurvival_TB")->setText("0.25");
  panel.compareWith(ui::ChangesPanel::Against::Loaded);
  EXPECT_EQ(panel.list()->topLevelItemCount(), 2);
  ASSERT_TRUE(panel.exportPatch(QString::fromStdString(dir.file("changes.conf"))));
  const std::string patch = readFile(dir.file("changes.conf"));
  EXPECT_TRUE(hasLine(patch, "GENETIC_CONTROL_METHOD = 4")) << patch;
  EXPECT_TRUE(hasLine(patch, "MEDEA_UNITS = 7")) << patch;
  // The base is what the window loaded (a.conf over the default file it
  // showed before), read back with the patch over it.
  ParameterStore readBack = w.marks().loaded();
  loadConfigFile(readBack, dir.file("changes.conf"));
  EXPECT_TRUE(compareStores(w.marks().now(), readBack).empty()) << patch;
  ParameterStore saved;
  saveText("whole.conf");
  loadConfigFile(saved, dir.file("whole.conf"));
  EXPECT_TRUE(compareStores(saved, readBack).empty()) << patch;

  EXPECT_FALSE(panel.compareWithFile(QString::fromStdString(dir.file("missing.conf"))));
  EXPECT_EQ(dialogs->warnings.size(), 1);
}

TEST_F(FindTest, LoadingOverEditsAsksToSaveDiscardOrCancel) {
  auto& w = open();
  // Nothing edited: no question.
  click("ConfFile_LoadDefault_BT");
  EXPECT_TRUE(dialogs->saveQuestions.isEmpty());

  box("DaysTB")->setText("42");
  dialogs->saveChoices << Choice::Cancel;
  click("ConfFile_LoadDefault_BT");
  ASSERT_EQ(dialogs->saveQuestions.size(), 1);
  EXPECT_TRUE(dialogs->saveQuestions[0].startsWith("The configuration \"Default_Pellumar.conf\" has edits that are not saved."));
  EXPECT_EQ(box("DaysTB")->text(), "42");

  // Save over a default file asks where: never written silently over it.
  const std::string defaultBefore = readFile(dir.file("Default_Pellumar.conf"));
  dialogs->saveChoices << Choice::Save;
  dialogs->saveAnswers << QString::fromStdString(dir.file("mine.conf"));
  click("ConfFile_LoadDefault_BT");
  EXPECT_TRUE(hasLine(readFile(dir.file("mine.conf")), "NUMBER_OF_DAYS = 42"));
  EXPECT_EQ(readFile(dir.file("Default_Pellumar.conf")), defaultBefore);
  EXPECT_NE(box("DaysTB")->text(), "42");  // the default was loaded after the save
  EXPECT_EQ(ui::WindowContext::recentFiles(ui::FileKind::Configuration).value(0), QString::fromStdString(dir.file("mine.conf")));

  // Once the user chose a file, Save goes back to it without asking where.
  dialogs->openAnswers << QString::fromStdString(dir.file("mine.conf"));
  click("ConfFile_LoadFile_BT");
  EXPECT_EQ(box("DaysTB")->text(), "42");
  EXPECT_EQ(w.windowTitle(), "mine.conf[*] \u2014 Pellumar");
  click("ConfFile_SaveFile_BT");  // "Save file" proposes the loaded file
  EXPECT_EQ(dialogs->lastSaveProposal, "mine.conf");
  box("DaysTB")->setText("43");
  dialogs->saveChoices << Choice::Save;
  const int asked = dialogs->saveAnswers.size();
  click("ConfFile_LoadDefault_BT");
  EXPECT_EQ(dialogs->saveAnswers.size(), asked);
  EXPECT_TRUE(hasLine(readFile(dir.file("mine.conf")), "NUMBER_OF_DAYS = 43"));

  // Discard loads over the edits; Start does not ask.
  box("DaysTB")->setText("44");
  dialogs->saveChoices << Choice::Discard;
  click("ConfFile_LoadDefault_BT");
  EXPECT_NE(box("DaysTB")->text(), "44");
  const int questions = dialogs->saveQuestions.size();
  box("DaysTB")->setText("45");
  click("StartBT");
  EXPECT_EQ(dialogs->saveQuestions.size(), questions);
  // After Start, "loaded" is the file Start wrote; a save dialog then
  // proposes no file the engine reads.
  EXPECT_EQ(w.windowTitle(), "Pellumar.conf[*] \u2014 Pellumar");
  click("ConfFile_SaveFile_BT");
  EXPECT_EQ(dialogs->lastSaveProposal, "Untitled.conf");
  click("HouseSetup_SaveFile_BT");
  EXPECT_EQ(dialogs->lastSaveProposal, "Untitled.setup");
  EXPECT_FALSE(w.isWindowModified());
  EXPECT_FALSE(marks("DaysTB") & ChangeMarks::NotLoaded);

  // Each kind of dialog reopens in its own last folder, from one window to the next.
  std::filesystem::create_directories(dir.file("sub"));
  writeFile(dir.file("sub/x.conf"), "NUMBER_OF_DAYS = 50\n");
  dialogs->saveChoices << Choice::Discard;
  dialogs->openAnswers << QString::fromStdString(dir.file("sub/x.conf"));
  click("ConfFile_LoadFile_BT");
  open();
  click("ConfFile_LoadFile_BT");
  EXPECT_EQ(dialogs->lastOpenFolder, QString::fromStdString(dir.file("sub")));
  click("HouseSetup_LoadFile_BT");
  EXPECT_NE(dialogs->lastOpenFolder, QString::fromStdString(dir.file("sub")));
  EXPECT_EQ(ui::WindowContext::recentFiles(ui::FileKind::Configuration).mid(0, 2),
            QStringList({QString::fromStdString(dir.file("sub/x.conf")), QString::fromStdString(dir.file("mine.conf"))}));

  // The folders and recent files stay out of the user's own settings.
  EXPECT_FALSE(QSettings().fileName().startsWith(QDir::homePath() + "/.config")) << QSettings().fileName().toStdString();
}

TEST_F(FindTest, ClosingAsksAboutTheConfigurationAndTheTown) {
  auto& w = shown();
  EXPECT_TRUE(w.close());  // nothing edited
  EXPECT_TRUE(dialogs->saveQuestions.isEmpty());
  w.show();

  // An edit of the town alone.
  houses()[0] = houses()[1 % houses().size()];
  houses().push_back(Building{});
  w.marks().townMayHaveChanged();
  dialogs->saveChoices << Choice::Cancel;
  EXPECT_FALSE(w.close());
  ASSERT_EQ(dialogs->saveQuestions.size(), 1);
  EXPECT_TRUE(dialogs->saveQuestions[0].startsWith("The town \"Default_Pellumar.setup\" has edits")) << dialogs->saveQuestions[0].toStdString();
  EXPECT_TRUE(w.isVisible());

  box("DaysTB")->setText("9");
  dialogs->saveChoices << Choice::Save;
  dialogs->saveAnswers << QString::fromStdString(dir.file("c.conf")) << QString::fromStdString(dir.file("t.setup"));
  EXPECT_TRUE(w.close());
  EXPECT_TRUE(dialogs->saveQuestions[1].contains("and the town")) << dialogs->saveQuestions[1].toStdString();
  // The town's dialog proposes a town's name, and never a default file's.
  EXPECT_EQ(dialogs->lastSaveProposal, "Untitled.setup");
  EXPECT_TRUE(hasLine(readFile(dir.file("c.conf")), "NUMBER_OF_DAYS = 9"));
  EXPECT_TRUE(std::filesystem::exists(dir.file("t.setup")));
}

}  // namespace
}  // namespace pellumar::test
