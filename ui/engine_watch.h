#pragma once
// The engines Start launched, watched without waiting: the status bar shows
// that one runs and for how long, and when one ends the status line and the
// message log say how, with engine.err a click away. The engines are not
// this object's: it lets go of them when the window closes, and they run on.
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "ui/services.h"
#include "ui/status_log.h"

class QLabel;
class QPushButton;
class QSocketNotifier;
class QTimer;

namespace pellumar::ui {

class EngineWatch : public QObject {
  Q_OBJECT

 public:
  EngineWatch(StatusLog& log, QWidget& window);
  ~EngineWatch() override;

  // Watches an engine started in folder.
  void watch(std::unique_ptr<StartedEngine> engine, const QString& folder);
  // Engines started here that have not ended yet.
  int running() const { return static_cast<int>(engines_.size()); }
  // How long the engine started last has run, while one runs.
  double latestSeconds() const;
  long long latestPid() const;
  QString latestFolder() const { return lastFolder_; }

 public slots:
  // Looks whether an engine ended; the timer and the end notices call it.
  void check();
  // engine.err of the engine started last, in a window.
  void showEngineErr();

 private:
  struct Watched;
  void showRunning();

  StatusLog& log_;
  QWidget& window_;
  std::vector<std::unique_ptr<Watched>> engines_;
  QTimer* timer_;
  QLabel* running_;
  QPushButton* errButton_;
  QString lastFolder_;
};

}  // namespace pellumar::ui
