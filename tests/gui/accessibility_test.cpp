// What a screen reader and the keyboard get from the window: a name for
// every input, told apart on its page, and focus that shows the caption
// with the box.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <map>

#include "window_fixture.h"

namespace pellumar::test {
namespace {

// The control kinds treated as inputs: each of them must have a spoken name, and only they are
// walked when focus is checked; tab pages, labels and other kinds are left out.
bool isInput(ui::Kind k) {
  return k == ui::Kind::TextBox || k == ui::Kind::ComboBox || k == ui::Kind::SpinBox ||
         k == ui::Kind::CheckBox || k == ui::Kind::RadioButton;
}

// The innermost tab page holding w.
QWidget* pageOf(QWidget* w) {
  // The walk starts at w itself. A QTabWidget keeps its pages in an inner stack widget, so a
  // page's parent is that stack and the stack's parent is the tab widget. indexOf confirms that p
  // is one of the tab widget's pages and not some other child. Walking upward, the first match is
  // the innermost page, so a control inside nested tabs gets its inner page.
  for (QWidget* p = w; p; p = p->parentWidget()) {
    QWidget* stack = p->parentWidget();
    if (stack && stack->parentWidget())
      if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()); tabs && tabs->indexOf(p) >= 0) return p;
  }
  // The widget lies on no tab page.
  return nullptr;
}

// Gives the Name a screen reader is told. If Qt has no accessible interface for w, the result is
// an empty string, which the naming test reports as a missing name.
QString spokenName(QWidget* w) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  return a ? a->text(QAccessible::Name) : QString();
}

TEST_F(WindowTest, EveryInputHasANameOfItsOwnOnItsPage) {
  auto& w = open();
  // Keyed by page and spoken name, so the same name may appear on two different pages but not
  // twice on one page. The value keeps the row name of the control that claimed the pair first,
  // for the failure message.
  std::map<std::pair<QWidget*, QString>, std::string> seen;
  for (const auto& c : w.controls().all()) {
    if (!isInput(c.row->kind)) continue;
    SCOPED_TRACE(std::string(c.row->name));
    const QString name = spokenName(c.widget);
    EXPECT_FALSE(name.trimmed().isEmpty());
    // A spoken name equal to the control's internal row name counts as no real name.
    EXPECT_NE(name, QString::fromUtf8(c.row->name));
    EXPECT_EQ(ui::captionText(c), c.widget->accessibleName());  // messages say what the reader says
    // emplace leaves fresh false when this page already has the name, and it then points at the
    // earlier owner.
    auto [it, fresh] = seen.emplace(std::pair{pageOf(c.widget), name}, std::string(c.row->name));
    EXPECT_TRUE(fresh) << "\"" << name.toStdString() << "\" also names " << it->second;
  }
}

TEST_F(WindowTest, ListsAreAnnouncedByTheirCaption) {
  auto& w = open();
  for (const char* name : {"comboBox_SimulationMode", "comboBox_ReproductionMode", "comboBox_FoodInput",
                           "comboBox_FCStage"}) {
    SCOPED_TRACE(name);
    // These four lists are checked through their line edits too, so the editor part speaks the
    // caption as well as the box.
    auto* box = w.control<QComboBox>(name);
    const QString caption = w.controls().control(name)->caption->text();
    EXPECT_EQ(spokenName(box), caption);
    EXPECT_EQ(spokenName(box->lineEdit()), caption);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
    // The Value a reader announces must be the item currently shown.
    EXPECT_EQ(a->text(QAccessible::Value), box->currentText());
  }
}

TEST_F(WindowTest, ADisabledTabCannotBeOpenedByAScreenReader) {
  auto& w = open();
  w.show();
  auto* tabs = w.control<QTabWidget>("tabControl1");
  // Tab 5 is the gene drive page, which is disabled with the approach the opening file selects.
  ASSERT_FALSE(tabs->isTabEnabled(5));
  QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(tabs->tabBar());
  QAccessibleInterface* geneDrive = bar->child(5);
  ASSERT_TRUE(geneDrive && geneDrive->actionInterface());
  // The press comes through the accessibility action, not a mouse click. On a disabled tab it must
  // leave the current page at 0.
  geneDrive->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(tabs->currentIndex(), 0);
  // Enabled, it opens.
  radio("Medea_RB")->setChecked(true);
  geneDrive->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(tabs->currentIndex(), 5);
}

// Tab through every page at the opening size: each box that takes the focus
// is shown together with its caption.
TEST_F(WindowTest, FocusShowsTheCaptionWithTheBox) {
  auto& w = open();
  w.show();
  // The window is made active and events are processed so that setFocus and the Tab key presses
  // below take effect.
  QApplication::setActiveWindow(&w);
  QApplication::processEvents();
  // Counts the captioned controls whose caption and box were both measured inside a scroll area.
  int checked = 0;
  for (const auto& c : w.controls().all()) {
    if (c.row->kind != ui::Kind::TabPage || !c.widget->isEnabled()) continue;
    // Bring the page forward and focus its first input.
    QWidget* first = nullptr;
    // The first enabled, captioned input on this page, taken in the order the controls list gives.
    for (const auto& d : w.controls().all())
      if (isInput(d.row->kind) && pageOf(d.widget) == c.widget && d.widget->isEnabled() && d.caption) {
        first = d.widget;
        break;
      }
    if (!first) continue;
    // Selects the page in its tab widget and each enclosing page in theirs. This uses the same
    // stack test as pageOf, so a nested page becomes visible through all of its outer tabs.
    for (QWidget* p = c.widget; p; p = p->parentWidget())
      if (QWidget* stack = p->parentWidget(); stack && stack->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()); tabs && tabs->indexOf(p) >= 0)
          tabs->setCurrentWidget(p);
    QApplication::processEvents();
    first->setFocus(Qt::TabFocusReason);
    // At most 60 Tab presses per page. The walk also stops when focus leaves the page or nothing
    // has focus, so a focus chain that cycles inside the page cannot loop forever.
    for (int step = 0; step < 60; ++step) {
      QWidget* focus = QApplication::focusWidget();
      if (!focus || pageOf(focus) != c.widget) break;
      const ui::BuiltControl* b = w.controls().control(focus);
      // An editable list's inner line edit takes the focus but is not a registered control; its
      // parent, the list, is.
      if (!b && focus->parentWidget()) b = w.controls().control(focus->parentWidget());  // a list's editor
      if (b && b->caption) {
        QScrollArea* scroll = nullptr;
        // Finds the nearest enclosing scroll area. A focused control outside any scroll area is
        // neither measured nor counted.
        for (QWidget* p = focus; p && !scroll; p = p->parentWidget()) scroll = qobject_cast<QScrollArea*>(p);
        if (scroll) {
          const QRect view = scroll->viewport()->rect();
          for (QWidget* part : {static_cast<QWidget*>(b->caption), b->widget}) {
            // The part's rectangle in viewport coordinates. The caption and the box must each lie
            // wholly inside the visible viewport.
            const QRect r(part->mapTo(scroll->viewport(), QPoint(0, 0)), part->size());
            EXPECT_TRUE(view.contains(r)) << b->row->name << " " << part->objectName().toStdString() << " " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << " in " << view.width() << "x" << view.height();
          }
          ++checked;
        }
      }
      QTest::keyClick(focus, Qt::Key_Tab);
      QApplication::processEvents();
    }
  }
  // More than 100 measured controls shows the Tab walk really reached the pages' inputs.
  EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace pellumar::test
