#pragma once
// A push button named for the tests and the accessibility tree.
#include <QPushButton>
#include <QString>

namespace pellumar::ui {

inline QPushButton* button(const QString& text, const char* name, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

}  // namespace pellumar::ui
