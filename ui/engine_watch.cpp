/*
 * Keeps a list of launched engines, each with its folder. Those still running are polled by
 * check(). A one-second timer drives check, and so does a socket notifier wherever an engine gives
 * a wait descriptor. When an engine has ended, check posts how it ended to the status log, adding
 * the last line of the folder's engine.err on failure, and drops its entry. A status-bar label
 * shows how many engines run and for how long the latest has run. A flat button opens the tail of
 * the latest folder's engine.err in a window. The timer runs only while at least one engine is
 * listed.
 */
#include "ui/engine_watch.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>

namespace pellumar::ui {

// One watched engine: the folder where its engine.err is read, and the optional notifier, which is
// destroyed with the entry when check erases it.
struct EngineWatch::Watched {
  std::unique_ptr<StartedEngine> engine;
  QString folder;
  std::unique_ptr<QSocketNotifier> ends;
};

// Parented to the window, so this object and its widgets are deleted along with the window.
EngineWatch::EngineWatch(StatusLog& log, QWidget& window) : QObject(&window), log_(log), window_(window) {
  timer_ = new QTimer(this);
  // The timer also keeps the elapsed time on the label current, since check ends by calling
  // showRunning.
  timer_->setInterval(1000);  // the elapsed time, and engines without an end notice
  connect(timer_, &QTimer::timeout, this, &EngineWatch::check);

  // Both widgets belong to the status log, so they stay in the status bar after the engines end.
  running_ = new QLabel(&log_);
  running_->setObjectName(QStringLiteral("EngineRunning_LB"));
  running_->hide();
  log_.insertPermanentWidget(1, running_);  // after the status line
  errButton_ = new QPushButton(tr("engine.err"), &log_);
  errButton_->setObjectName(QStringLiteral("EngineErr_BT"));
  errButton_->setToolTip(tr("What the engine started last wrote to its error stream"));
  errButton_->setFlat(true);
  errButton_->hide();
  connect(errButton_, &QPushButton::clicked, this, &EngineWatch::showEngineErr);
  log_.insertPermanentWidget(2, errButton_);
}

EngineWatch::~EngineWatch() = default;

void EngineWatch::watch(std::unique_ptr<StartedEngine> engine, const QString& folder) {
  auto w = std::make_unique<Watched>();
  w->folder = folder;
  // A negative descriptor means no end notice: such an engine is found ended only by the timer, at
  // most about a second late.
  if (engine->waitFd() >= 0) {
    w->ends = std::make_unique<QSocketNotifier>(engine->waitFd(), QSocketNotifier::Read);
    connect(w->ends.get(), &QSocketNotifier::activated, this, &EngineWatch::check);
  }
  w->engine = std::move(engine);
  // The newest engine sits at the back; latestSeconds, latestPid and the label's time all read the
  // back entry.
  engines_.push_back(std::move(w));
  lastFolder_ = folder;
  // The button is only ever shown here, never hidden, so engine.err stays reachable after the last
  // engine ends.
  errButton_->show();
  timer_->start();
  showRunning();
}

double EngineWatch::latestSeconds() const { return engines_.empty() ? 0 : engines_.back()->engine->secondsRunning(); }

long long EngineWatch::latestPid() const { return engines_.empty() ? 0 : engines_.back()->engine->pid(); }

void EngineWatch::check() {
  // erase returns the next entry, so the loop neither skips an engine nor uses an invalidated
  // iterator.
  for (auto it = engines_.begin(); it != engines_.end();) {
    const std::optional<EngineEnd> end = (*it)->engine->ended();
    if (!end) {
      ++it;
      continue;
    }
    const QString err = QDir((*it)->folder).filePath(QString::fromLatin1(kEngineErrFile));
    // engine.err is read only when the run failed; a success is reported without it.
    const std::string line = end->succeeded() ? std::string() : lastLineOf(err.toLocal8Bit().toStdString());
    log_.post(QString::fromLocal8Bit(engineEndText(*end, line).c_str()),
              end->succeeded() ? StatusLog::Level::Info : StatusLog::Level::Warning);
    it = engines_.erase(it);
  }
  // The timer is stopped once nothing is left to poll; the next watch starts it again.
  if (engines_.empty()) timer_->stop();
  showRunning();
}

void EngineWatch::showRunning() {
  if (engines_.empty()) {
    running_->hide();
    return;
  }
  const QString time = QString::fromStdString(durationText(latestSeconds()));
  running_->setText(engines_.size() == 1 ? tr("Engine running (%1)").arg(time)
                                         : tr("%1 engines running (the latest for %2)").arg(engines_.size()).arg(time));
  running_->show();
}

void EngineWatch::showEngineErr() {
  const QString path = QDir(lastFolder_).filePath(QString::fromLatin1(kEngineErrFile));
  QFile file(path);
  QString text;
  if (file.open(QIODevice::ReadOnly)) {
    // The end of a long log is what says why the engine stopped.
    const qint64 keep = 200000;
    // Only the last 200000 bytes are read: a file of 1000000 bytes is read from offset 800000, so
    // the text may begin mid-line.
    if (file.size() > keep) file.seek(file.size() - keep);
    text = QString::fromLocal8Bit(file.readAll());
    // An empty file and an unreadable file give different messages, so the window is never blank.
    if (text.isEmpty()) text = tr("%1 is empty.").arg(path);
  } else {
    text = tr("%1 cannot be read: %2").arg(path, file.errorString());
  }
  auto* dialog = new QDialog(&window_);
  // The dialog is not modal and deletes itself when closed, so several such windows can be open at
  // once.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName(QStringLiteral("EngineErr_Window"));
  dialog->setWindowTitle(tr("engine.err \u2014 %1").arg(lastFolder_));
  auto* v = new QVBoxLayout(dialog);
  auto* view = new QPlainTextEdit(dialog);
  view->setObjectName(QStringLiteral("EngineErr_View"));
  view->setAccessibleName(tr("engine.err"));
  view->setReadOnly(true);
  view->setPlainText(text);
  // The cursor is moved to the end so the view opens on the last lines, where the reason for a
  // stop is found.
  view->moveCursor(QTextCursor::End);
  v->addWidget(view);
  auto* close = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
  connect(close, &QDialogButtonBox::rejected, dialog, &QDialog::close);
  v->addWidget(close);
  dialog->resize(640, 360);
  dialog->show();
}

}  // namespace pellumar::ui

#include "ui/moc_engine_watch.cpp"
