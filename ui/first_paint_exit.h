#pragma once
// For start-up benchmarks: with PELLUMAR_EXIT_AFTER_FIRST_PAINT set, the
// program prints "widgets N" (the window's widget count) and ends as soon as
// its window has been painted for the first time.
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace pellumar::ui {

class FirstPaintExit : public QObject {
 public:
  explicit FirstPaintExit(QWidget* window) : QObject(window), window_(window) { window->installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The paint event comes before the children's paints and the flush of
    // the same update; the queued call runs once all of that is done.
    if (watched == window_ && event->type() == QEvent::Paint && !fired_) {
      fired_ = true;
      QTimer::singleShot(0, window_, [this] {
        std::printf("widgets %lld\n", static_cast<long long>(window_->findChildren<QWidget*>().size()) + 1);
        std::fflush(stdout);
        std::_Exit(0);
      });
    }
    return false;
  }

 private:
  QWidget* window_;
  bool fired_ = false;
};

inline void exitAfterFirstPaintWhenAsked(QWidget* window) {
  if (std::getenv("PELLUMAR_EXIT_AFTER_FIRST_PAINT")) new FirstPaintExit(window);
}

}  // namespace pellumar::ui
