#pragma once
// A search field over the parameters and the list of its hits, for the
// window's Find panel and for pages that pick a parameter. Enter in the
// field takes the first hit; Down moves into the list; Enter or a click
// there takes that hit; Escape says the user is done.
#include <QWidget>

#include "pages/parameter_search.h"

class QLineEdit;
class QListWidget;
class QLabel;

namespace pellumar::ui {

class ParameterFinder : public QWidget {
  Q_OBJECT

 public:
  explicit ParameterFinder(QWidget* parent = nullptr);

  QLineEdit* field() const { return field_; }
  QListWidget* hits() const { return hits_; }
  // Shows the hits for text as if typed.
  void search(const QString& text);
  // When nothing is found, offer what a typo likely meant ("Did you mean
  // …?") with its hits; off for pickers that take a typed key as it is.
  void setSuggestions(bool on) { suggest_ = on; }

 signals:
  // The user took the hit for key.
  void picked(const QString& key);
  // Escape in the field or the list: the user is done searching.
  void dismissed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void pick(int row);

  ParameterSearch search_;
  QLineEdit* field_;
  QLabel* count_;
  QListWidget* hits_;
  bool suggest_ = false;
};

}  // namespace pellumar::ui
