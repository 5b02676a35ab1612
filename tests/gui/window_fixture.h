#pragma once
// A window in a temporary working folder, with dialogs and launcher that the
// test answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFuture>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QStringList>
#include <filesystem>
#include <memory>

#include "test_support.h"
#include "ui/main_window.h"
#include "ui/scripted_services.h"
#include "ui/town_commands.h"

// Readable failures for window texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace pellumar::test {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    for (const char* f : {"Default_Pellumar.conf", "Default_Pellumar.setup"})
      std::filesystem::copy_file(std::string(PELLUMAR_DATA_DIR) + "/" + f, dir.file(f));
  }
  void TearDown() override {
    window.reset();
    std::filesystem::current_path(oldCwd_);
  }

  // Builds the window and runs its load, as when it is first shown.
  ui::MainWindow& open(std::unique_ptr<ui::ProcessLauncher> launcher = nullptr) {
    auto d = std::make_unique<ui::ScriptedDialogs>();
    dialogs = d.get();
    if (!launcher) {
      auto l = std::make_unique<ui::ScriptedLauncher>();
      this->launcher = l.get();
      launcher = std::move(l);
    }
    window = std::make_unique<ui::MainWindow>(std::move(d), std::move(launcher));
    window->loadDefaultFiles();
    return *window;
  }

  // The events run until done says so, or 60 s. Between rounds of events
  // the test sleeps rather than spins: the workers it waits for need the CPU.
  template <class F>
  bool waitFor(F done) {
    return QTest::qWaitFor(done, 60000);
  }

  // The outcome of one of the window's use cases, once it has been said.
  bool outcome(QFuture<bool> f) {
    if (!waitFor([&] { return f.isFinished(); })) return false;
    return f.resultCount() > 0 && f.result();
  }

  QLineEdit* box(const char* name) { return window->control<QLineEdit>(name); }
  QCheckBox* check(const char* name) { return window->control<QCheckBox>(name); }
  QRadioButton* radio(const char* name) { return window->control<QRadioButton>(name); }
  QComboBox* combo(const char* name) { return window->control<QComboBox>(name); }
  QSpinBox* spin(const char* name) { return window->control<QSpinBox>(name); }
  QString status() const { return window->statusLog()->current(); }
  // Presses a button, as the user does.
  void click(const char* name) { window->control<QPushButton>(name)->click(); }
  EditorDocument& doc() { return window->document(); }
  std::vector<Building>& houses() { return doc().town.houses; }
  const GridSize& grid() { return doc().town.grid; }

  // Loads text as a configuration through "Load file".
  void loadText(const std::string& text) {
    writeFile(dir.file("load.conf"), text);
    dialogs->openAnswers << QString::fromStdString(dir.file("load.conf"));
    click("ConfFile_LoadFile_BT");
  }
  // Saves through "Save file" and returns the file's text ("" when not written).
  std::string saveText(const char* name = "saved.conf") {
    std::filesystem::remove(dir.file(name));
    dialogs->saveAnswers << QString::fromStdString(dir.file(name));
    click("ConfFile_SaveFile_BT");
    return std::filesystem::exists(dir.file(name)) ? readFile(dir.file(name)) : std::string();
  }
  static bool hasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\r\n") != std::string::npos;
  }
  // A key line with this value, whatever comment follows it.
  static bool hasValue(const std::string& text, const std::string& key, const std::string& value) {
    const std::string head = "\n" + key + " = " + value;
    for (const char* end : {"\r", " "})
      if (("\n" + text).find(head + end) != std::string::npos) return true;
    return false;
  }

  TempDir dir;
  ui::ScriptedDialogs* dialogs = nullptr;
  ui::ScriptedLauncher* launcher = nullptr;
  std::unique_ptr<ui::MainWindow> window;

 private:
  std::filesystem::path oldCwd_;
};

}  // namespace pellumar::test
