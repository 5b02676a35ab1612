// The window's commands through its own object names.
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QTabWidget>
#include <chrono>
#include <thread>

#include "config/config_loader.h"
#include "params/catalogue.h"
#include "house/house_setup_file.h"
#include "ui/engine_watch.h"
#include "window_fixture.h"

namespace pellumar::test {
namespace {

TEST_F(WindowTest, TabTreeAndTitles) {
  auto& w = open();
  // windowTitle returns the title as set, so Qt's "[*]" modified-marker placeholder is part of the
  // expected text.
  EXPECT_EQ(w.windowTitle(), "Default_Pellumar.conf[*] \u2014 Pellumar");
  auto* tabs = w.control<QTabWidget>("tabControl1");
  QStringList texts;
  for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i);
  EXPECT_EQ(texts, QStringList({"General", "Weather Files", "Output Options", "Ecological Parameters",
                                "Movement", "Gene Drive", "House Setup", "Traditional", "Wolbachia", "Experiment"}));
  // Index 5 is "Gene Drive" in the list above; it starts disabled right after open.
  EXPECT_FALSE(tabs->isTabEnabled(5));
  auto* ecology = w.control<QTabWidget>("EcologyTC");
  EXPECT_EQ(ecology->tabText(6), "Male Larvae");
  // The trailing space is part of the caption, so the comparison is exact.
  EXPECT_EQ(w.control<QTabWidget>("HouseAdd_TC")->tabText(2), "Add male adult cohort ");
  // Every caption label names its control for screen readers.
  for (const auto& c : w.controls().all())
    if (c.caption) {
      // Streaming the row's name makes a failure say which caption lost its buddy.
      EXPECT_EQ(c.caption->buddy(), c.widget) << c.row->name;
    }
}

// The icon the editor's style makes only when used looks as its base
// style's own, at every size and scale.
TEST(EditorStyle, TheMenuBarOverflowIconIsTheBaseStylesOwn) {
  // The editor style owns its base style through QProxyStyle; the unique_ptr deletes the editor
  // style when the test ends.
  std::unique_ptr<QStyle> style(ui::makeEditorStyle());
  const QStyle* base = static_cast<QProxyStyle*>(style.get())->baseStyle();
  for (auto which : {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
    const QIcon ours = style->standardIcon(which);
    const QIcon theirs = base->standardIcon(which);
    // Stop here if the icon is null, since two null icons would compare equal and pass every check
    // below.
    ASSERT_FALSE(ours.isNull());
    EXPECT_EQ(ours.availableSizes(), theirs.availableSizes());
    // Three sizes times two scales gives six pixmap comparisons for each of the two icons.
    for (int size : {12, 16, 32})
      for (qreal scale : {1.0, 2.0}) {
        EXPECT_EQ(ours.actualSize(QSize(size, size)), theirs.actualSize(QSize(size, size)));
        // The pixmaps are compared as QImage, which has operator==; QPixmap has none.
        EXPECT_EQ(ours.pixmap(QSize(size, size), scale).toImage(), theirs.pixmap(QSize(size, size), scale).toImage())
            << size << " at " << scale;
        // The disabled-mode pixmap is checked too, so the greyed look matches the base style's as
        // well.
        EXPECT_EQ(ours.pixmap(size, QIcon::Disabled).toImage(), theirs.pixmap(size, QIcon::Disabled).toImage());
      }
  }
}

TEST_F(WindowTest, StartUpFillsControlsFromTheDefaultFile) {
  // This overwrites the copied default file with just two keys before the window reads it.
  writeFile(dir.file("Default_Pellumar.conf"), "NUMBER_OF_DAYS = 730\nDISPERSAL_MODE = 1\n");
  open();
  EXPECT_EQ(box("DaysTB")->text(), "730");
  // DISPERSAL_MODE = 1 selects the Bounce radio button.
  EXPECT_TRUE(radio("BounceRB")->isChecked());
  EXPECT_EQ(box("ChromNumber_TB")->text(), "4");  // built-in default for keys the file lacks
  // The box mirrors the document's grid, whatever its value is.
  EXPECT_EQ(box("Rows_TB")->text(), QString::number(grid().rows));
  EXPECT_FALSE(houses().empty());
  // The file exists and reads, so start-up raises no dialog.
  EXPECT_TRUE(dialogs->warnings.isEmpty());
}

TEST_F(WindowTest, MissingDefaultFileOpensOnBuiltInDefaults) {
  std::filesystem::remove(dir.file("Default_Pellumar.conf"));
  open();
  // A single warning names the missing file, and the controls then show the built-in values.
  ASSERT_EQ(dialogs->warnings.size(), 1);
  EXPECT_TRUE(dialogs->warnings[0].contains("Default_Pellumar.conf"));
  EXPECT_EQ(box("DaysTB")->text(), "365");
  EXPECT_EQ(box("EggDHA_TB")->text(), "10798.18");
}

TEST_F(WindowTest, EditSaveAndLoadDefault) {
  open();
  box("DaysTB")->setText("1000");
  box("EggNominalSurvival_TB")->setText("0.97");
  // saveText deletes the target first, so an empty result means nothing was written.
  std::string saved = saveText();
  // hasLine needs "\r\n" after the line, so saved files end lines with CRLF.
  EXPECT_TRUE(hasLine(saved, "NUMBER_OF_DAYS = 1000"));
  EXPECT_TRUE(hasLine(saved, "NOMINAL_DAILY_SURVIVAL_EGGS = 0.97"));
  box("DaysTB")->setText("5");
  // Load default rereads Default_Pellumar.conf from the working folder that SetUp chose, so 5
  // becomes the file's 365.
  click("ConfFile_LoadDefault_BT");
  EXPECT_EQ(box("DaysTB")->text(), "365");  // the edit is discarded
  // Cancel changes nothing.
  click("ConfFile_LoadFile_BT");
  // No open answer was queued, so the dialog returns no path and the box keeps 365.
  EXPECT_EQ(box("DaysTB")->text(), "365");
}

TEST_F(WindowTest, UnreadableFileKeepsEverything) {
  open();
  box("DaysTB")->setText("77");
  // nope.conf is never created, so reading it fails.
  dialogs->openAnswers << QString::fromStdString(dir.file("nope.conf"));
  click("ConfFile_LoadFile_BT");
  ASSERT_EQ(dialogs->warnings.size(), 1);
  EXPECT_TRUE(dialogs->warnings[0].contains("nope.conf"));
  EXPECT_EQ(box("DaysTB")->text(), "77");
  // The box edit has not reached doc().parameters, and the failed load left both the box and the
  // document as they were.
  EXPECT_EQ(doc().parameters.NUMBER_OF_DAYS, 365);
}

// Every load says what it took; a file that yields no key changes nothing.
TEST_F(WindowTest, LoadingSaysWhatItDidAndAFileWithoutKeysChangesNothing) {
  open();
  // The first status after open is the report of loading the default file.
  EXPECT_TRUE(status().startsWith("Loaded \"Default_Pellumar.conf\": ")) << status().toStdString();
  box("DaysTB")->setText("77");  // an unsaved edit
  std::string noise;
  // The bytes come from a fixed formula, so every run loads the same 4096 bytes; with an odd
  // multiplier each byte value appears 16 times.
  for (int i = 0; i < 4096; ++i) noise += static_cast<char>((i * 7919 + 13) % 256);
  loadText(noise);
  ASSERT_EQ(dialogs->warnings.size(), 1);
  EXPECT_TRUE(dialogs->warnings[0].contains("load.conf\" holds no configuration key")) << dialogs->warnings[0].toStdString();
  EXPECT_EQ(box("DaysTB")->text(), "77");
  EXPECT_EQ(doc().parameters.NUMBER_OF_DAYS, 365);
  // A load that yields no key does not rename the document either.
  EXPECT_EQ(doc().configurationFile, "Default_Pellumar.conf");
  EXPECT_TRUE(window->statusLog()->entries().last().contains("holds no configuration key"));

  // Of the four lines, three name known keys and count as taken. NUMBER_OF_DAYS keeps its old
  // value, LOG_PER_HOUSE is read as 1, and NUMBER_OF_DAYZ is unknown.
  loadText("NUMBER_OF_DAYS = abc\nCHROM_NUMBER = 2\nNUMBER_OF_DAYZ = 5\nLOG_PER_HOUSE = 1 yes\n");
  // These problems go to the status line, not to a dialog, so the warning count stays at 1.
  EXPECT_EQ(dialogs->warnings.size(), 1);
  EXPECT_EQ(status(), "Loaded \"load.conf\": 3 keys taken, 1 unknown key (NUMBER_OF_DAYZ), "
                      "1 value carried no number and the old value was kept (NUMBER_OF_DAYS = \"abc\"), "
                      "1 value read only up to the end of the number (LOG_PER_HOUSE = \"1 yes\").")
      << status().toStdString();
  // The load replaces the unsaved 77 with the document's kept value of 365.
  EXPECT_EQ(box("DaysTB")->text(), "365");
  EXPECT_EQ(box("ChromNumber_TB")->text(), "2");
  // The log keeps what the status line no longer shows.
  EXPECT_GE(window->statusLog()->entries().size(), 3);
}

// Editable lists take only their items' texts.
TEST_F(WindowTest, ListTextThatNamesNoItemIsRefused) {
  open();
  combo("comboBox_ReproductionMode")->setEditText("abc");
  // Start checks the controls first, so a bad list text stops it before any file is written.
  click("StartBT");
  ASSERT_EQ(dialogs->warnings.size(), 1);
  EXPECT_TRUE(dialogs->warnings[0].contains("General \u203A Reproduction mode: holds \"abc\", but it needs one of "
                                            "\"Calculation\", \"Sampling\""))
      << dialogs->warnings[0].toStdString();
  // Neither the configuration is written nor the engine launched.
  EXPECT_FALSE(std::filesystem::exists(dir.file("Pellumar.conf")));
  EXPECT_TRUE(launcher->started.isEmpty());
  // An item's text, typed in any case, is that item.
  combo("comboBox_ReproductionMode")->setEditText(" sampling");
  combo("comboBox_FoodInput")->setEditText("Fixed (every 3 days)");
  const std::string saved = saveText();
  // hasValue accepts a "\r" or a space after the value, so a trailing comment on the line still
  // matches.
  EXPECT_TRUE(hasValue(saved, "REPRODUCTION_MODE", "1"));
  EXPECT_TRUE(hasValue(saved, "FOOD_INPUT_METHOD", "3"));
}

// The keys Start sets without a control are named when they change a loaded value.
TEST_F(WindowTest, StartSaysWhichHiddenKeysItChanged) {
  open();
  // These keys have no control, so only Start's own rules can change them.
  loadText("DEVELOPMENT_MODE = 1\nFEMALE_MAXIMUM_AGE_1 = 30\nFEMALE_MAXIMUM_AGE_2 = 45\nNUMBER_OF_DAYS = 400\n");
  click("StartBT");
  const QString after = window->statusLog()->entries().join("\n");
  EXPECT_TRUE(after.contains("DEVELOPMENT_MODE 1 \u2192 0")) << after.toStdString();
  // Here the new value 30 equals the one loaded for FEMALE_MAXIMUM_AGE_1.
  EXPECT_TRUE(after.contains("FEMALE_MAXIMUM_AGE_2 45 \u2192 30")) << after.toStdString();
  EXPECT_FALSE(after.contains("NOPUPATION")) << after.toStdString();  // unchanged: not worth a word
  EXPECT_TRUE(hasValue(readFile(dir.file("Pellumar.conf")), "DEVELOPMENT_MODE", "0"));
  // Remember the log's size so that only the second Start's entries are checked.
  const int entries = window->statusLog()->entries().size();
  click("StartBT");
  // The first Start already set the hidden keys, so the second changes none of them and must not
  // name DEVELOPMENT_MODE.
  for (int i = entries; i < window->statusLog()->entries().size(); ++i)
    EXPECT_FALSE(window->statusLog()->entries()[i].contains("DEVELOPMENT_MODE"));
}

TEST_F(WindowTest, BadTextIsReportedAndNothingIsWritten) {
  auto& w = open();
  // The old content shows that a failed check leaves an existing file untouched, not truncated.
  writeFile(dir.file("saved.conf"), "old");
  box("EggDHA_TB")->setText("abc");
  dialogs->saveAnswers << QString::fromStdString(dir.file("saved.conf"));
  click("ConfFile_SaveFile_BT");
  EXPECT_EQ(readFile(dir.file("saved.conf")), "old");
  ASSERT_EQ(dialogs->warnings.size(), 1);
  EXPECT_TRUE(dialogs->warnings[0].contains("Ecological Parameters \u203A Eggs \u203A DHA:")) << dialogs->warnings[0].toStdString();
  EXPECT_TRUE(dialogs->warnings[0].contains("\"abc\""));
  EXPECT_TRUE(dialogs->warnings[0].contains("a decimal number"));
  EXPECT_EQ(w.control<QTabWidget>("EcologyTC")->currentIndex(), 0);
  // Index 3 is "Ecological Parameters" in the tab list, so the window turns to the tab holding the
  // bad box.
  EXPECT_EQ(w.control<QTabWidget>("tabControl1")->currentIndex(), 3);
  // The whole bad text is selected, ready to be typed over.
  EXPECT_EQ(box("EggDHA_TB")->selectedText(), "abc");

  // An integer box rejects fractions; Start then writes nothing and starts nothing.
  box("EggDHA_TB")->setText("1");
  // DHA is fixed again, so only the fractional day count can fail.
  box("DaysTB")->setText("2.5");
  click("StartBT");
  EXPECT_FALSE(std::filesystem::exists(dir.file("Pellumar.conf")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("Pellumar.setup")));
  EXPECT_TRUE(launcher->started.isEmpty());
  // warnings.last() is the newest dialog, the one raised by Start.
  EXPECT_TRUE(dialogs->warnings.last().contains("General \u203A Number of days:"));
  EXPECT_TRUE(dialogs->warnings.last().contains("a whole number"));
}

TEST_F(WindowTest, WeatherPickersAndHashNotice) {
  open();
  // The picker only takes the answered path; the file need not exist.
  dialogs->openAnswers << QString::fromStdString(dir.file("year3.dly"));
  click("SetYearThreeWeatherFile_BT");
  EXPECT_EQ(box("YearThreeWeatherFile_TB")->text().toStdString(), dir.file("year3.dly"));
  // A name holding '#' draws a single notice naming year 2, yet it is saved exactly as typed.
  box("YearTwoWeatherFile_TB")->setText("C:/w#1.dly");
  std::string saved = saveText();
  EXPECT_TRUE(hasLine(saved, "WEATHER_YEAR_THREE = " + dir.file("year3.dly")));
  EXPECT_TRUE(hasLine(saved, "WEATHER_YEAR_TWO = C:/w#1.dly"));
  ASSERT_EQ(dialogs->notices.size(), 1);
  EXPECT_TRUE(dialogs->notices[0].contains("year 2"));
  // The store's copy of the name changes only by loading.
  EXPECT_EQ(doc().parameters.WEATHER_YEAR_THREE, "");
  click("ConfFile_LoadDefault_BT");
  // Loading the default resets the box to the store's empty value.
  EXPECT_EQ(box("YearThreeWeatherFile_TB")->text(), "");
}

TEST_F(WindowTest, StartWritesBothFilesAndStartsTheEngine) {
  // Vantrel.exe is the name Start looks for; here it is the program built as PELLUMAR_STANDIN.
  std::filesystem::copy_file(PELLUMAR_STANDIN, dir.file("Vantrel.exe"));
  // A launcher is passed in, so open() leaves the fixture's launcher pointer null and this test
  // must not use it.
  open(ui::makeDesktopLauncher());
  box("DaysTB")->setText("400");
  click("StartBT");
  EXPECT_TRUE(dialogs->warnings.isEmpty()) << dialogs->warnings.join("\n").toStdString();
  const std::string log = dir.file("engine-standin.log");
  // Poll for up to 100 × 50 ms, i.e. 5 s, until the launched program has written its log.
  for (int i = 0; i < 100 && readFile(log).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string line = readFile(log);
  // The stand-in read a complete configuration and the whole town.
  EXPECT_NE(line.find("conf_lines=848 "), std::string::npos) << line;
  EXPECT_NE(line.find("houses=" + std::to_string(houses().size())), std::string::npos) << line;
  EXPECT_NE(line.find("days=400"), std::string::npos) << line;
  // The window hears how it ended, without waiting for it.
  for (int i = 0; i < 200 && !status().startsWith("Engine finished after"); ++i) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(status().startsWith("Engine finished after ")) << status().toStdString();
  // After the run, both output files exist in the working folder.
  EXPECT_TRUE(std::filesystem::exists(dir.file("engine.out")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("engine.err")));
}

// The engine's fate: the status bar shows that it runs, the status line and
// the log say how it ended, a second Start asks first, and closing the
// window leaves it running and says so.
TEST_F(WindowTest, StartSaysHowTheEngineEndedAndAsksBeforeASecond) {
  // A file named Vantrel.exe must exist for Start to find an engine; the scripted launcher records
  // the start.
  writeFile(dir.file("Vantrel.exe"), "#!/bin/sh\n");
  // owner_all replaces the file's permissions, making it readable, writable and executable by its
  // owner.
  std::filesystem::permissions(dir.file("Vantrel.exe"), std::filesystem::perms::owner_all);
  auto& w = open();
  click("StartBT");
  ASSERT_EQ(launcher->engines.size(), 1);
  EXPECT_TRUE(status().startsWith("Started Vantrel.exe")) << status().toStdString();
  auto* running = w.findChild<QLabel*>("EngineRunning_LB");
  // 125 s is 2 × 60 + 5, which the label shows as "2 min 5 s".
  launcher->engines[0]->seconds = 125;
  // check() is called directly, so the test decides when the window looks at its engines.
  w.engines().check();
  EXPECT_EQ(running->text(), "Engine running (2 min 5 s)");
  EXPECT_FALSE(running->isHidden());

  // A second Start asks, and No (the default, as Enter gives) writes nothing.
  std::filesystem::remove(dir.file("Pellumar.conf"));
  click("StartBT");
  ASSERT_EQ(dialogs->questions.size(), 1);
  EXPECT_TRUE(dialogs->questions[0].startsWith("The engine started 2 min 5 s ago is still running. Start another one?"));
  EXPECT_EQ(dialogs->questionDefaults[0], ui::UserDialogs::Answer::No);
  EXPECT_FALSE(std::filesystem::exists(dir.file("Pellumar.conf")));
  EXPECT_EQ(launcher->started.size(), 1);

  // The status quotes "cannot read weather file", the second of the two lines written here.
  writeFile(dir.file("engine.err"), "reading Pellumar.conf\ncannot read weather file\n");
  launcher->engines[0]->end = EngineEnd{3, 0, 130};
  w.engines().check();
  EXPECT_EQ(status(), "Engine failed (exit code 3): cannot read weather file");
  EXPECT_TRUE(window->statusLog()->entries().last().contains("Problem: Engine failed (exit code 3)"));
  // The running label hides once the engine has ended.
  EXPECT_TRUE(running->isHidden());
  // engine.err is a click away.
  w.findChild<QPushButton*>("EngineErr_BT")->click();
  auto* view = w.findChild<QPlainTextEdit*>("EngineErr_View");
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->toPlainText().contains("cannot read weather file"));

  // Ended: Start no longer asks; a success says how long it took.
  click("StartBT");
  // The first engine has ended, so no second question is asked and a second engine is started.
  EXPECT_EQ(dialogs->questions.size(), 1);
  ASSERT_EQ(launcher->engines.size(), 2);
  // The third field, 192 s, is 3 × 60 + 12, which gives "3 min 12 s".
  launcher->engines[1]->end = EngineEnd{0, 0, 192};
  w.engines().check();
  EXPECT_EQ(status(), "Engine finished after 3 min 12 s");

  click("StartBT");
  // A third engine is still running when the window closes; closing does not wait for it but posts
  // a notice.
  w.close();
  ASSERT_FALSE(dialogs->notices.isEmpty());
  EXPECT_TRUE(dialogs->notices.last().contains("still running; it runs on after the editor closes"))
      << dialogs->notices.last().toStdString();
}

TEST_F(WindowTest, MissingEngineSaysWhereItLooked) {
  open();
  // No Vantrel.exe is in the folder, so the search fails after both files were written.
  click("StartBT");
  ASSERT_EQ(dialogs->warnings.size(), 1);
  EXPECT_TRUE(dialogs->warnings[0].contains("Vantrel.exe"));
  EXPECT_TRUE(dialogs->warnings[0].contains(QString::fromStdString(dir.path().string())));
  EXPECT_TRUE(dialogs->warnings[0].contains("PATH"));
  // Both files exist, so the files are written before the engine is looked for.
  EXPECT_TRUE(std::filesystem::exists(dir.file("Pellumar.conf")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("Pellumar.setup")));
}

TEST_F(WindowTest, StartStopsWhenTheConfigurationCannotBeSaved) {
  open();
  std::filesystem::create_directory(dir.file("Pellumar.conf"));  // a folder in the way
  std::filesystem::copy_file(PELLUMAR_STANDIN, dir.file("Vantrel.exe"));
  // This open() used the scripted launcher, so the copied program is never actually run.
  click("StartBT");
  ASSERT_EQ(dialogs->warnings.size(), 1);
  EXPECT_TRUE(dialogs->warnings[0].contains("Pellumar.conf"));
  // The setup file is missing, so the configuration is written first and a failure there stops
  // Start at once.
  EXPECT_FALSE(std::filesystem::exists(dir.file("Pellumar.setup")));
  EXPECT_TRUE(launcher->started.isEmpty());
}

TEST_F(WindowTest, DecimalCommaLocale) {
  // QLocale::setDefault is process-wide, so each test that changes it sets it back.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  open();
  // The value is shown with the locale's decimal comma.
  EXPECT_EQ(box("EggDHA_TB")->text(), "10798,18");
  box("EggNominalSurvival_TB")->setText("0,97");
  std::string saved = saveText();
  // The locale is restored before the checks, so a failing check still leaves later tests on a
  // decimal point.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  // Saved files always use a decimal point, whatever the locale.
  EXPECT_TRUE(hasLine(saved, "NOMINAL_DAILY_SURVIVAL_EGGS = 0.97"));
  EXPECT_TRUE(hasLine(saved, "DHA_EMBRYONATION = 10798.18"));
}

// Under a decimal comma the message names the separator, and a group
// separator that changed a number's size is shown after Start.
TEST_F(WindowTest, DecimalCommaMessagesAndGroupSeparators) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  open();
  box("EggNominalSurvival_TB")->setText("0.6");
  click("StartBT");
  // The locale must be restored before the ASSERT below, because a failing ASSERT returns at once
  // and would leave German set for the rest of the run.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  ASSERT_EQ(dialogs->warnings.size(), 1);
  EXPECT_TRUE(dialogs->warnings[0].contains("holds \"0.6\", but it needs a decimal number, written with \",\" as "
                                            "the decimal separator"))
      << dialogs->warnings[0].toStdString();
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  box("EggNominalSurvival_TB")->setText("0,6");
  // Under German, "1.000" uses the group separator and is read as 1000; Start logs this and saves
  // 1000.
  box("EggDHA_TB")->setText("1.000");
  click("StartBT");
  const QString log = window->statusLog()->entries().join("\n");
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_TRUE(log.contains("Ecological Parameters \u203A Eggs \u203A DHA: \"1.000\" read as 1000")) << log.toStdString() << dialogs->warnings.join("\n").toStdString();
  EXPECT_TRUE(hasValue(readFile(dir.file("Pellumar.conf")), "DHA_EMBRYONATION", "1000"));
}

// Long values show from their start in boxes wide enough for them.
TEST_F(WindowTest, ValuesShowFromTheirStartAndFit) {
  auto& w = open();
  // The window is shown so the boxes get real widths.
  w.show();
  loadText("DHA_EMBRYONATION = 1.54112127254201\nADULTICIDE_EFFICACY = -1.23456789012345E-05\n");
  QApplication::processEvents();
  for (const auto& c : w.controls().all()) {
    auto* e = qobject_cast<QLineEdit*>(c.widget);
    if (!e || c.row->bind != ui::Bind::Number) continue;
    SCOPED_TRACE(std::string(c.row->name));
    // A cursor at position 0 makes a long value show from its first character.
    EXPECT_EQ(e->cursorPosition(), 0);
    const bool whole = findKey(c.row->key)->type == ValueType::Int;
    // Whole-number boxes must fit the smallest 32-bit int; decimal boxes must fit the long value
    // loaded above.
    const QString widest = whole ? "-2147483648" : "-1.23456789012345E-05";
    // An 8-pixel margin is kept beyond the text's width.
    EXPECT_GE(e->contentsRect().width() - 8, e->fontMetrics().horizontalAdvance(widest));
  }
  // The display keeps all the digits that were loaded.
  EXPECT_EQ(box("EggDHA_TB")->text(), "1.54112127254201");
}

// A long message is cut on the status line, not the window widened; the
// tool tip holds it whole, wrapped (rich text wraps; plain text runs off).
TEST_F(WindowTest, ALongStatusIsCutAndWholeInItsTip) {
  auto& w = open();
  w.show();
  // Twenty repeats of the phrase make the text far wider than the window.
  const QString longText = QString("Engine failed (exit code 3): ") + QString("cannot read weather file ").repeated(20);
  w.statusLog()->post(longText, ui::StatusLog::Level::Warning);
  QApplication::processEvents();
  // A long status must not push the window wider than its 712 pixels.
  EXPECT_EQ(w.width(), 712);
  // The status line holds the simplified text, with runs of spaces and the trailing space gone.
  EXPECT_EQ(status(), longText.simplified());
  auto* line = w.findChild<QLabel*>("StatusLog_Line");
  ASSERT_NE(line, nullptr);
  // Qt wraps a rich-text tool tip, so the full message stays readable.
  EXPECT_TRUE(Qt::mightBeRichText(line->toolTip()));
  EXPECT_TRUE(line->toolTip().contains("cannot read weather file cannot read"));
  EXPECT_LE(line->width(), w.width());
}

TEST_F(WindowTest, NumberDisplay) {
  open();
  loadText("ADULTICIDE_EFFICACY = 0.00001\nDHH_EMBRYONATION = 1E15\nTHALF_EMBRYONATION = 14184.50\n");
  // 0.00001 shows as 1E-05, with a signed exponent of two digits, and 14184.50 loses its trailing
  // zero.
  EXPECT_EQ(box("Insecticide_Efficiency_TB")->text(), "1E-05");
  EXPECT_EQ(box("EggDHH_TB")->text(), "1E+15");
  EXPECT_EQ(box("EggThalf_TB")->text(), "14184.5");
  std::string saved = saveText();
  // The save writes the same form as the display.
  EXPECT_TRUE(hasLine(saved, "ADULTICIDE_EFFICACY = 1E-05"));
  EXPECT_TRUE(hasLine(saved, "DHH_EMBRYONATION = 1E+15"));
}

}  // namespace
}  // namespace pellumar::test
