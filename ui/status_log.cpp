/*
 * Builds a status bar with one elided message line and a Messages button, and keeps every posted
 * message with its time in entries_. post() sets the line, its warning colour and the problem
 * flag, then appends the entry to entries_ and, once the log window exists, to its view. showLog()
 * builds the log window on its first call, fills it from entries_, and reuses it afterwards.
 */
#include "ui/status_log.h"

#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>

namespace pellumar::ui {
namespace {

// One line, cut with "…" where the bar ends; the whole text is in the tool
// tip, wrapped to a readable width.
class ElidedLine : public QLabel {
 public:
  using QLabel::QLabel;
  void setLine(const QString& text) {
    full_ = text;
    setText(text);
    // The tool tip holds the HTML-escaped text in a pre-wrap paragraph, so its line breaks stay
    // and a long message wraps.
    setToolTip(text.isEmpty() ? QString()
                              : QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(text.toHtmlEscaped()));
  }
  const QString& line() const { return full_; }

 protected:
  // Paints the text itself, collapsed to one line by simplified() and cut with an ellipsis at the
  // contents width, instead of using the label's own painting.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect r = contentsRect();
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(full_.simplified(), Qt::ElideRight, r.width()));
  }

 private:
  QString full_;
};

}  // namespace

StatusLog::StatusLog(QWidget* parent) : QStatusBar(parent) {
  setObjectName(QStringLiteral("StatusLog"));
  setSizeGripEnabled(false);
  line_ = new ElidedLine(this);
  line_->setObjectName(QStringLiteral("StatusLog_Line"));
  line_->setAccessibleName(tr("Status"));
  line_->setTextFormat(Qt::PlainText);
  // A long message must not widen the window: it is cut on the line and
  // whole in the tool tip and the log.
  line_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  line_->setMinimumWidth(0);
  addWidget(line_, 1);
  logButton_ = new QPushButton(tr("Messages"), this);
  logButton_->setObjectName(QStringLiteral("StatusLog_Show_BT"));
  logButton_->setToolTip(tr("Every message of this session"));
  logButton_->setFlat(true);
  addPermanentWidget(logButton_);
  connect(logButton_, &QPushButton::clicked, this, &StatusLog::showLog);
}

void StatusLog::post(const QString& text, Level level) {
  static_cast<ElidedLine*>(line_)->setLine(text);
  // Warnings turn the line dark red; any other level clears the style sheet, so the colour lasts
  // only until the next post.
  line_->setStyleSheet(level == Level::Warning ? QStringLiteral("color: #a00000;") : QString());
  problem_ = level == Level::Warning;
  const QString entry = QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") +
                        (level == Level::Warning ? tr("Problem: ") : QString()) + text;
  entries_ << entry;
  logButton_->setText(tr("Messages (%1)").arg(entries_.size()));
  // Only a log window that is already open gets the entry here; a view built later is filled from
  // entries_ in showLog().
  if (logView_) logView_->appendPlainText(entry + '\n');
}

// Returns the posted text with its whitespace collapsed, as the line paints it.
QString StatusLog::current() const { return static_cast<ElidedLine*>(line_)->line().simplified(); }

void StatusLog::showLog() {
  if (!logWindow_) {
    // Parented to the top-level window, so one dialog is kept between openings and Qt deletes it
    // with that window.
    logWindow_ = new QDialog(window());
    logWindow_->setObjectName(QStringLiteral("StatusLog_Window"));
    logWindow_->setWindowTitle(tr("Messages"));
    auto* layout = new QVBoxLayout(logWindow_);
    logView_ = new QPlainTextEdit(logWindow_);
    logView_->setObjectName(QStringLiteral("StatusLog_View"));
    logView_->setAccessibleName(tr("Messages"));
    logView_->setReadOnly(true);
    layout->addWidget(logView_);
    auto* close = new QPushButton(tr("Close"), logWindow_);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, logWindow_, &QDialog::close);
    layout->addWidget(close, 0, Qt::AlignRight);
    logWindow_->resize(640, 320);
    for (const QString& e : entries_) logView_->appendPlainText(e + '\n');
  }
  logWindow_->show();
  logWindow_->raise();
  logWindow_->activateWindow();
}

}  // namespace pellumar::ui

#include "ui/moc_status_log.cpp"
