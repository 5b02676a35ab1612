#pragma once
// Lays its items out in lines, left to right, as many to a line as the width
// allows, and wraps them again when the width changes; its height follows
// its width, so a page in a scroll area scrolls vertically only.
#include <QLayout>
#include <QList>
#include <QString>

class QBoxLayout;
class QLabel;
class QProgressBar;

namespace pellumar::ui {

class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr);
  ~FlowLayout() override;

  // An item that starts a line and ends it; it takes the line's width when
  // it can grow.
  void addWidget(QWidget* w, bool ownLine);

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;
  void invalidate() override;

 private:
  // Places the items in rect (when apply) and returns the height used.
  int arrange(const QRect& rect, bool apply) const;
  void forget();

  QList<QLayoutItem*> items_;
  QList<bool> ownLine_;
  // Asked over and over while a window is built and shown; what the items
  // report stays the same until the layout is invalidated.
  mutable QSize hint_;
  mutable int heightWidth_ = -1;
  mutable int height_ = 0;
};

// A caption and its box as one item of the flow, so they never part;
// returns what holds the pair (to show or hide both).
QWidget* addLabelled(FlowLayout* flow, QWidget* parent, const QString& caption, QWidget* box);

// A tab's progress: a bar, hidden until there is work to count, and the line
// that says what is going on beside it. Named NAME_Progress and
// NAME_ProgressText for tests and the accessibility tree.
struct ProgressLine {
  QProgressBar* bar;
  QLabel* text;
};
ProgressLine addProgressLine(QBoxLayout* into, QWidget* parent, const QString& name, const QString& barMeaning,
                             const QString& message);

}  // namespace pellumar::ui
