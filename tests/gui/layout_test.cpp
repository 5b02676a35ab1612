// Every page is usable at the opening size: no control is squeezed below
// what its text needs, and what does not fit scrolls, vertically only, at
// the opening size and maximised.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QMenuBar>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

#include <map>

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

// What scrolls on a top-level page: the page itself, or the first scroll area
// inside it (the Experiment page's design).
QScrollArea* pageScroll(QWidget* page) {
  if (auto* s = qobject_cast<QScrollArea*>(page)) return s;
  // A page of tabs: the scroll area of the tab shown.
  const auto all = page->findChildren<QScrollArea*>();
  for (QScrollArea* s : all)
    if (s->isVisible()) return s;
  return all.isEmpty() ? nullptr : all.front();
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
  // The top-level pages scroll rather than squeeze (the Experiment page's
  // design, in a tab of its own).
  auto* tabs = w.control<QTabWidget>("tabControl1");
  for (int i = 0; i < tabs->count(); ++i) {
    tabs->setCurrentIndex(i);  // a page may make its content when first shown
    EXPECT_TRUE(pageScroll(tabs->widget(i))) << i;
  }
}

// The group boxes flow into as many columns as the width allows: no page
// needs a horizontal scroll bar, and a wider window needs no more height.
TEST_F(WindowTest, PagesReflowAndScrollVerticallyOnly) {
  auto& w = open();
  radio("Medea_RB")->setChecked(true);  // every page open
  w.show();
  auto* tabs = w.control<QTabWidget>("tabControl1");
  std::map<int, int> heightAtOpening;  // page -> height of its content
  for (QSize client : {QSize(712, 396), QSize(1280, 900), QSize(1920, 1080)}) {
    w.resize(client + QSize(0, w.statusLog()->sizeHint().height()));
    for (int i = 0; i < tabs->count(); ++i) {
      tabs->setCurrentIndex(i);
      QApplication::processEvents();
      auto* scroll = pageScroll(tabs->widget(i));
      ASSERT_TRUE(scroll) << i;
      SCOPED_TRACE(tabs->tabText(i).toStdString() + " at " + std::to_string(client.width()));
      EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
      EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
      const int height = scroll->widget()->layout()->heightForWidth(scroll->widget()->width());
      if (client.width() == 712) {
        heightAtOpening[i] = height;
      } else {
        EXPECT_LE(height, heightAtOpening[i]);
      }
    }
  }
  // Maximised, the ecological pages stand side by side, not below each other.
  auto* eggs = w.control<QWidget>("EggEnzymeKineticsGB");
  auto* hatch = w.control<QWidget>("EggHatch_GB");
  bringForward(eggs);
  QApplication::processEvents();
  EXPECT_EQ(eggs->y(), hatch->y());
}

// A side panel (Find, Changes) never widens the window: the pages reflow
// into the width it leaves, at every size from the opening one up, and
// nothing needs a horizontal scroll bar.
TEST_F(WindowTest, PagesReflowBesideAnOpenPanel) {
  auto& w = open();
  radio("Medea_RB")->setChecked(true);  // every page open
  w.show();
  const int bar = w.statusLog()->sizeHint().height() + w.menuBar()->sizeHint().height();
  for (QSize client : {QSize(712, 396), QSize(712, 442), QSize(1600, 1000)}) {
    w.resize(client + QSize(0, bar));
    QApplication::processEvents();
    for (QDockWidget* panel : {w.findDock(), w.changesDock()}) {
      const QSize before = w.size();
      if (panel == w.findDock()) w.startFind();
      else w.findChild<QAction*>("ViewChanges_Action")->trigger();
      QApplication::processEvents();
      SCOPED_TRACE(panel->objectName().toStdString() + " at " + std::to_string(client.width()) + " x " +
                   std::to_string(client.height()));
      EXPECT_EQ(w.size(), before);
      EXPECT_TRUE(panel->isVisible());
      EXPECT_GT(w.centralWidget()->width(), client.width() / 2);
      // Every page, nested ones too, as the user brings it forward.
      for (const auto& c : w.controls().all()) {
        if (c.row->kind != ui::Kind::TabPage) continue;
        bringForward(c.widget);
        QApplication::processEvents();
        for (auto* scroll : w.centralWidget()->findChildren<QScrollArea*>()) {
          if (scroll->isVisible()) {
            EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << c.row->name;
          }
        }
        // Nor does any box reach past the edge of what holds it.
        for (const auto& inner : w.controls().all()) {
          QWidget* box = inner.widget;
          if (inner.row->kind == ui::Kind::TabPage || !box->isVisible() || !c.widget->isAncestorOf(box)) continue;
          for (QWidget* holder = box->parentWidget(); holder && holder != c.widget; holder = holder->parentWidget()) {
            const QRect at(box->mapTo(holder, QPoint(0, 0)), box->size());
            EXPECT_LE(at.right(), holder->rect().right()) << inner.row->name << " in " << holder->objectName().toStdString();
          }
        }
      }
      panel->hide();
      QApplication::processEvents();
    }
  }
  // Opened on a large window, a panel narrows with the window made small.
  w.resize(QSize(1600, 1000) + QSize(0, bar));
  w.startFind();
  QApplication::processEvents();
  w.resize(QSize(712, 396) + QSize(0, bar));
  QApplication::processEvents();
  EXPECT_TRUE(w.findDock()->isVisible());
  EXPECT_GT(w.centralWidget()->width(), 712 / 2);
  w.control<QTabWidget>("tabControl1")->setCurrentWidget(w.control<QWidget>("HouseSetup_TP"));
  QApplication::processEvents();
  for (auto* scroll : w.centralWidget()->findChildren<QScrollArea*>()) {
    if (scroll->isVisible()) {
      EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    }
  }
}

}  // namespace
}  // namespace pellumar::test
