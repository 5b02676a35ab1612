#pragma once
// What the user changed: marks beside every bound control (differs from the
// built-in default, differs from the file last loaded or saved, does not
// convert), marks on the tab titles, the window title's unsaved mark, and
// the context menu that resets or reverts one control.
#include <QColor>
#include <QHash>
#include <QPalette>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "house/house_model.h"

#include "params/parameter_store.h"
#include "ui/binding.h"
#include "ui/window_context.h"

class QAbstractButton;
class QLabel;
class QMainWindow;
class QMenu;
class QTabWidget;

namespace pellumar::ui {

// The marks, told apart by shape as well as colour.
inline const QString kDefaultMark = QStringLiteral("\u25C6");  // ◆
inline const QString kLoadedMark = QStringLiteral("\u270E");   // ✎
inline const QString kInvalidMark = QStringLiteral("\u26A0");  // ⚠
QString marksLegend();
// The colour of the marks on a page of this palette.
QColor markColour(const QPalette& palette, bool invalid);

// A value as the user reads it: a choice's label with its code.
QString shownValue(const CatalogueKey& key, const std::string& text);

class ChangeMarks : public QObject {
  Q_OBJECT

 public:
  enum Mark { NotDefault = 1, NotLoaded = 2, Invalid = 4 };

  ChangeMarks(QMainWindow& window, WindowContext& context, const Binding& binding);

  // Compares now instead of after the short pause that edits wait for.
  void refresh();
  // The document's configuration or town was loaded or saved: it is what
  // "loaded" means from now on.
  void takeLoaded(bool configuration, bool town);

  const ParameterStore& defaults() const { return defaults_; }
  const ParameterStore& loaded() const { return ctx_.document.loadedParameters(); }
  // What a save would write now.
  const ParameterStore& now() const { return now_; }
  // The loaded file's name, "" before any.
  QString loadedName() const;
  bool configurationEdited() const { return configurationEdited_; }
  bool townEdited() { return ctx_.document.townEdited(); }

  // The marks of the control with this object name (for any button of a radio group).
  int marksOf(const QString& control) const;
  // The control that shows key, the checked button for a radio group.
  QWidget* widgetOf(std::string_view key) const;
  const BoundControl* adapterOf(const QWidget* w) const { return adapters_.value(w); }

  void resetToDefault(const BoundControl& b);
  void revertToLoaded(const BoundControl& b);
  // The context menu of a bound control: a text box's own actions, then
  // reset and revert with the values they give. The caller owns it.
  QMenu* contextMenuFor(QWidget* w);
  // The window's further commands on a bound control's key, after reset
  // and revert.
  std::function<void(QMenu&, const CatalogueKey&)> addKeyCommands;
  // Pages or buttons may have changed the town.
  void townMayHaveChanged() {
    ctx_.document.townMayHaveChanged();
    schedule();
  }

 signals:
  void changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void schedule() { timer_.start(); }
  // Compares the controls with the defaults and the loaded file; with
  // takeAsLoaded, what they hold becomes the loaded file first.
  void compare(bool takeAsLoaded);
  void showMarks(const BoundControl& b, int marks);
  void markTabs();
  void showTitle();

  QMainWindow& window_;
  WindowContext& ctx_;
  const Binding& binding_;
  const ParameterStore defaults_{};
  ParameterStore now_;
  QHash<const QWidget*, const BoundControl*> adapters_;
  QHash<const BoundControl*, int> marks_;
  QHash<const BoundControl*, QLabel*> markLabels_;  // beside captions
  QHash<const BoundControl*, QList<QAbstractButton*>> buttons_;  // uncaptioned: the group's buttons, or the check box
  QList<QTabWidget*> tabWidgets_;  // the window's tab controls, whose titles carry marks
  bool configurationEdited_ = false;
  QTimer timer_;
};

}  // namespace pellumar::ui
