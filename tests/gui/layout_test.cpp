// Every page is usable at the opening size: no control is squeezed below
// what its text needs, and what does not fit scrolls.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTabWidget>

#include "window_fixture.h"

namespace pellumar::test {
namespace {

// Makes every tab page on the way to w current.
void bringForward(QWidget* w) {
  for (QWidget* child = w; child; child = child->parentWidget()) {
    QWidget* stack = child->parentWidget();
    if (stack && stack->parentWidget())
      if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()))
        if (tabs->indexOf(child) >= 0) tabs->setCurrentWidget(child);
  }
}

TEST_F(WindowTest, NothingIsClippedAtTheOpeningSize) {
  auto& w = open();
  radio("Medea_RB")->setChecked(true);  // a disabled page cannot be brought forward
  w.show();
  QApplication::processEvents();
  EXPECT_EQ(w.centralWidget()->size(), QSize(712, 396));  // the status bar comes below
  int checked = 0;
  for (const auto& c : w.controls().all()) {
    if (c.row->kind == ui::Kind::TabPage || c.row->kind == ui::Kind::TabControl) continue;
    bringForward(c.widget);
    QApplication::processEvents();
    for (QWidget* part : {c.widget, static_cast<QWidget*>(c.caption)}) {
      if (!part || !(qobject_cast<QLabel*>(part) || qobject_cast<QAbstractButton*>(part))) continue;
      ++checked;
      EXPECT_TRUE(part->isVisible()) << c.row->name;
      const QSize need = part->minimumSizeHint();
      EXPECT_GE(part->width(), need.width()) << c.row->name << " " << part->objectName().toStdString();
      EXPECT_GE(part->height(), need.height()) << c.row->name;
    }
  }
  EXPECT_GT(checked, 400);
  // The top-level pages scroll rather than squeeze.
  auto* tabs = w.control<QTabWidget>("tabControl1");
  for (int i = 0; i < tabs->count(); ++i) EXPECT_TRUE(qobject_cast<QScrollArea*>(tabs->widget(i))) << i;
}

}  // namespace
}  // namespace pellumar::test
