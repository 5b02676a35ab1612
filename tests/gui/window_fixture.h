#pragma once
// A window in a temporary working folder, with dialogs and launcher that the
// test answers.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStringList>
#include <filesystem>
#include <memory>

#include "house/house_model.h"
#include "params/parameter_store.h"
#include "test_support.h"
#include "ui/form1.h"

// Readable failures for window texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace pellumar::test {

struct FakeDialogs : ui::UserDialogs {
  QStringList openAnswers, saveAnswers;  // "" answers Cancel
  QList<bool> yesNoAnswers;  // when empty, a question takes its default (Enter)
  QStringList questions, notices, warnings;
  QList<Answer> questionDefaults;
  QString lastSaveProposal;

  QString openFileName(QWidget*, const QString&, const QString&) override {
    return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
  }
  QString saveFileName(QWidget*, const QString&, const QString& current) override {
    lastSaveProposal = current;
    return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
  }
  bool askYesNo(QWidget*, const QString& text, Answer defaultAnswer) override {
    questions << text;
    questionDefaults << defaultAnswer;
    return yesNoAnswers.isEmpty() ? defaultAnswer == Answer::Yes : yesNoAnswers.takeFirst();
  }
  void inform(QWidget*, const QString& text) override { notices << text; }
  void warn(QWidget*, const QString& title, const QString& text) override {
    warnings << title + ": " + text;
  }
};

struct FakeLauncher : ui::ProcessLauncher {
  QStringList started;
  bool succeed = true;
  bool startDetached(const QString& program, const QString& folder, QString* error) override {
    started << program + " in " + folder;
    if (!succeed && error) *error = "refused";
    return succeed;
  }
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    for (const char* f : {"Default_Pellumar.conf", "Default_Pellumar.setup"})
      std::filesystem::copy_file(std::string(PELLUMAR_DATA_DIR) + "/" + f, dir.file(f));
    parameters() = ParameterStore{};
    House.clear();
    itHouse = 0;
    NUMBER_OF_HOUSES = NUMBER_OF_ROWS = NUMBER_OF_COLUMNS = 1;
    ConfigFileName.clear();
    HouseSetupFileName.clear();
  }
  void TearDown() override {
    window.reset();
    std::filesystem::current_path(oldCwd_);
  }

  // Builds the window and runs its load, as when it is first shown.
  ui::Form1& open(std::unique_ptr<ui::ProcessLauncher> launcher = nullptr) {
    auto d = std::make_unique<FakeDialogs>();
    dialogs = d.get();
    if (!launcher) {
      auto l = std::make_unique<FakeLauncher>();
      this->launcher = l.get();
      launcher = std::move(l);
    }
    window = std::make_unique<ui::Form1>(std::move(d), std::move(launcher));
    window->Form1_Load();
    return *window;
  }

  QLineEdit* box(const char* name) { return window->control<QLineEdit>(name); }
  QCheckBox* check(const char* name) { return window->control<QCheckBox>(name); }
  QRadioButton* radio(const char* name) { return window->control<QRadioButton>(name); }
  QComboBox* combo(const char* name) { return window->control<QComboBox>(name); }
  QSpinBox* spin(const char* name) { return window->control<QSpinBox>(name); }
  QString status() const { return window->statusLog()->current(); }

  // Loads text as a configuration through "Load file".
  void loadText(const std::string& text) {
    writeFile(dir.file("load.conf"), text);
    dialogs->openAnswers << QString::fromStdString(dir.file("load.conf"));
    window->ConfFile_LoadFile_BT_Click();
  }
  // Saves through "Save file" and returns the file's text ("" when not written).
  std::string saveText(const char* name = "saved.conf") {
    std::filesystem::remove(dir.file(name));
    dialogs->saveAnswers << QString::fromStdString(dir.file(name));
    window->ConfFile_SaveFile_BT_Click();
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
  FakeDialogs* dialogs = nullptr;
  FakeLauncher* launcher = nullptr;
  std::unique_ptr<ui::Form1> window;

 private:
  std::filesystem::path oldCwd_;
};

}  // namespace pellumar::test
