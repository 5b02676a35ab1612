#pragma once
// The window's status bar: the latest message on one line, and every
// message of the session kept in a log the user can open, so that no
// message is lost to the one after it.
#include <QStatusBar>
#include <QStringList>

class QLabel;
class QPushButton;
class QDialog;
class QPlainTextEdit;

namespace pellumar::ui {

class StatusLog : public QStatusBar {
  Q_OBJECT

 public:
  enum class Level { Info, Warning };

  explicit StatusLog(QWidget* parent = nullptr);

  // Shows text on the status line and appends it to the log.
  void post(const QString& text, Level level = Level::Info);

  // The text on the status line now, and the log entries ("12:04:31  text").
  QString current() const;
  // The status line shows a problem (a warning) now.
  bool showsProblem() const { return problem_; }
  const QStringList& entries() const { return entries_; }

 public slots:
  void showLog();

 private:
  QLabel* line_ = nullptr;
  QPushButton* logButton_ = nullptr;
  QDialog* logWindow_ = nullptr;
  QPlainTextEdit* logView_ = nullptr;
  QStringList entries_;
  bool problem_ = false;
};

}  // namespace pellumar::ui
