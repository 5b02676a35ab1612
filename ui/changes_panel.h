#pragma once
// The "Changes" panel: every key whose value differs from the built-in
// defaults, the loaded file or another configuration file, compared as
// `config diff` compares two files; copied as text or exported as a
// configuration patch.
#include <QWidget>

#include "config/config_compare.h"
#include "ui/change_marks.h"
#include "ui/window_context.h"

class QComboBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace pellumar::ui {

class ChangesPanel : public QWidget {
  Q_OBJECT

 public:
  enum class Against { Defaults, Loaded, OtherFile };

  ChangesPanel(ChangeMarks& marks, WindowContext& context, QWidget* parent = nullptr);

  // Compares with another file, loaded over the built-in defaults; false
  // (and a warning) when it cannot be read.
  bool compareWithFile(const QString& path);
  void compareWith(Against against);
  QTreeWidget* list() const { return list_; }
  // The key a row of the list shows.
  static QString keyOf(const QTreeWidgetItem* item);
  // What "Copy" puts on the clipboard: "KEY: old -> new  (caption, page)" lines.
  QString text() const;
  // Writes the patch that takes the base to the window's values.
  bool exportPatch(const QString& path);

 public slots:
  void refresh();
  void copy();
  void exportPatchAsked();

 signals:
  void jump(const QString& key);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fitValueColumns();
  const ParameterStore& base() const;
  QString baseName() const;

  ChangeMarks& marks_;
  WindowContext& ctx_;
  Against against_ = Against::Loaded;
  ParameterStore other_;
  QString otherFile_;
  QComboBox* against_box_;
  QTreeWidget* list_;
  std::vector<KeyChange> changes_;
};

}  // namespace pellumar::ui
