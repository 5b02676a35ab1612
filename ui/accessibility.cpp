#include "ui/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>

namespace pellumar::ui {
namespace {

class CaptionedList : public QAccessibleWidget {
 public:
  explicit CaptionedList(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return list()->currentText();
    return QAccessibleWidget::text(t);  // Name: the accessible name, else the buddy label
  }
  QStringList actionNames() const override {
    return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action == showMenuAction() || action == pressAction()) list()->showPopup();
    else QAccessibleWidget::doAction(action);
  }

 private:
  QComboBox* list() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* captionedLists(const QString& className, QObject* object) {
  if (className != QLatin1String("QComboBox")) return nullptr;
  // Every list: the name is looked up when asked, and a list can be asked
  // about before its caption is set.
  auto* box = qobject_cast<QComboBox*>(object);
  return box ? new CaptionedList(box) : nullptr;
}

}  // namespace

void installCaptionedLists() {
  static const bool installed = [] {
    QAccessible::installFactory(captionedLists);
    return true;
  }();
  (void)installed;
}

}  // namespace pellumar::ui
