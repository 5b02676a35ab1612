/*
 * Lists each key whose value in ChangeMarks::now differs from a chosen base: the built-in
 * defaults, the loaded file, or another configuration file read on request. Every refresh rebuilds
 * the rows from compareStores. It runs when the marks change while the panel is visible, when the
 * base changes, and before copying. Each row keeps its key, caption and page in item roles, so the
 * copied text and the jump signal never parse display text. The same base also serves the patch
 * that exportPatch writes.
 */
#include "ui/changes_panel.h"

#include <QClipboard>
#include <QResizeEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "config/config_loader.h"
#include "io/atomic_file.h"
#include "pages/key_places.h"

namespace pellumar::ui {
namespace {

// The parameter (caption over its page and key), then the two values: a
// panel beside the pages has room for three columns, not five.
enum Column { ParameterColumn, BeforeColumn, AfterColumn };
// Custom roles on the parameter column, read back by keyOf and text().
enum Role { KeyRole = Qt::UserRole, CaptionRole, PageRole };

// The parameter's lines keep their start when cut; a value (a long file
// name) keeps its start and end.
class ParameterDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  // Eliding on the right here overrides the list's ElideMiddle for the parameter column only, so
  // its lines keep their start.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->textElideMode = Qt::ElideRight;
  }
};

}  // namespace

ChangesPanel::ChangesPanel(ChangeMarks& marks, WindowContext& context, QWidget* parent)
    : QWidget(parent), marks_(marks), ctx_(context), against_box_(new QComboBox(this)), list_(new QTreeWidget(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* top = new QHBoxLayout;
  auto* label = new QLabel(tr("Compare with:"), this);
  label->setBuddy(against_box_);
  against_box_->setObjectName(QStringLiteral("changesAgainst"));
  // The item indexes are cast to and from Against, so their order must follow that enum; index 1
  // starts the panel on the loaded file.
  against_box_->addItems({tr("Built-in defaults"), tr("Loaded file"), tr("Another file\u2026")});
  against_box_->setCurrentIndex(1);
  top->addWidget(label);
  top->addWidget(against_box_, 1);
  layout->addLayout(top);

  list_->setObjectName(QStringLiteral("changesList"));
  list_->setAccessibleName(tr("Changed parameters"));
  list_->setRootIsDecorated(false);
  list_->setHeaderLabels({tr("Parameter"), tr("Was"), tr("Now")});
  list_->setUniformRowHeights(false);
  list_->setTextElideMode(Qt::ElideMiddle);  // a long file name keeps its start and end
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setItemDelegateForColumn(ParameterColumn, new ParameterDelegate(list_));
  list_->header()->setStretchLastSection(false);
  // The parameter column takes whatever the value columns leave, and fitValueColumns sets their
  // widths.
  list_->header()->setSectionResizeMode(ParameterColumn, QHeaderView::Stretch);
  list_->header()->setSectionResizeMode(BeforeColumn, QHeaderView::Interactive);
  list_->header()->setSectionResizeMode(AfterColumn, QHeaderView::Interactive);
  layout->addWidget(list_, 1);

  auto* legend = new QLabel(marksLegend(), this);
  legend->setWordWrap(true);
  legend->setObjectName(QStringLiteral("marksLegend"));
  layout->addWidget(legend);

  auto* buttons = new QHBoxLayout;
  auto* copyButton = new QPushButton(tr("Copy as text"), this);
  auto* patchButton = new QPushButton(tr("Export patch\u2026"), this);
  patchButton->setToolTip(tr("Writes the changed keys, with the switches their loading depends on, as a "
                             "configuration file to load over the file compared with."));
  buttons->addWidget(copyButton);
  buttons->addWidget(patchButton);
  buttons->addStretch();
  layout->addLayout(buttons);

  connect(copyButton, &QPushButton::clicked, this, &ChangesPanel::copy);
  connect(patchButton, &QPushButton::clicked, this, &ChangesPanel::exportPatchAsked);
  // Only a user's choice arrives here. Index 2 asks for a file, starting from the last
  // configuration folder; a cancelled dialog or an unreadable file puts the box back on the base
  // in use.
  connect(against_box_, &QComboBox::activated, this, [this](int index) {
    if (index != 2) return compareWith(static_cast<Against>(index));
    const QString name = ctx_.dialogs.openFileName(window(), WindowContext::lastFolder(FileKind::Configuration), otherFile_);
    if (!name.isEmpty()) WindowContext::rememberFolder(FileKind::Configuration, name);
    if (name.isEmpty() || !compareWithFile(name)) against_box_->setCurrentIndex(static_cast<int>(against_));
  });
  connect(list_, &QTreeWidget::itemActivated, this,
          [this](QTreeWidgetItem* item) { emit jump(keyOf(item)); });
  // A hidden panel skips the rebuild.
  connect(&marks_, &ChangeMarks::changed, this, [this] {
    if (isVisible()) refresh();
  });
}

bool ChangesPanel::compareWithFile(const QString& path) {
  // Reading into a fresh store means a file that fails leaves the previous other file and its
  // values as they were.
  ParameterStore other;
  try {
    loadConfigFile(other, localFileName(path));
  } catch (const ConfigFile::Unreadable& e) {
    ctx_.warn(tr("Cannot compare"), tr("The configuration \"%1\" could not be read: %2.")
                                        .arg(path, QString::fromLocal8Bit(e.reason.c_str())));
    return false;
  }
  other_ = other;
  otherFile_ = path;
  // The third item takes the file's name, so the box says which file is compared with.
  against_box_->setItemText(2, tr("File %1").arg(QFileInfo(path).fileName()));
  against_box_->setCurrentIndex(2);
  against_ = Against::OtherFile;
  refresh();
  return true;
}

void ChangesPanel::compareWith(Against against) {
  // Choosing the other file before any has been read is ignored.
  if (against == Against::OtherFile && otherFile_.isEmpty()) return;
  against_ = against;
  against_box_->setCurrentIndex(static_cast<int>(against));
  refresh();
}

const ParameterStore& ChangesPanel::base() const {
  switch (against_) {
    case Against::Defaults: return marks_.defaults();
    case Against::Loaded: return marks_.loaded();
    case Against::OtherFile: break;
  }
  return other_;
}

QString ChangesPanel::baseName() const {
  switch (against_) {
    case Against::Defaults: return tr("the built-in defaults");
    // With no file loaded, the loaded values are named as the built-in defaults, as in the window
    // title.
    case Against::Loaded: return marks_.loadedName().isEmpty() ? tr("the built-in defaults") : marks_.loadedName();
    case Against::OtherFile: break;
  }
  return QFileInfo(otherFile_).fileName();
}

void ChangesPanel::refresh() {
  {
    // The marks are brought up to date first, so now() includes edits still waiting for the marks'
    // timer.
    const QSignalBlocker quiet(&marks_);  // its changed() would come back here
    marks_.refresh();
  }
  changes_ = compareStores(base(), marks_.now());
  list_->clear();
  for (const KeyChange& c : changes_) {
    // A key placed on no page gets its own name as caption and a note in place of the page.
    const KeyPlace* place = placeOf(c.key->name);
    auto* item = new QTreeWidgetItem(list_);
    const QString key = tableText(c.key->name);
    const QString caption = place ? tableText(place->caption) : key;
    const QString page = place ? tableText(place->page) : tr("(not shown: every save sets it)");
    item->setData(ParameterColumn, KeyRole, key);
    item->setData(ParameterColumn, CaptionRole, caption);
    item->setData(ParameterColumn, PageRole, page);
    // Two lines per row: the caption, then page and key; this is why uniform row heights are off.
    item->setText(ParameterColumn, QStringLiteral("%1\n%2 \u00B7 %3").arg(caption, page, key));
    item->setText(BeforeColumn, shownValue(*c.key, c.before));
    item->setText(AfterColumn, shownValue(*c.key, c.after));
    // Whatever a narrow column cuts, the tip has whole.
    const QString about = QStringLiteral("%1 (%2)\n%3").arg(caption, key, tableText(c.key->meaning));
    item->setToolTip(ParameterColumn, about);
    item->setToolTip(BeforeColumn, item->text(BeforeColumn) + QStringLiteral("\n\n") + about);
    item->setToolTip(AfterColumn, item->text(AfterColumn) + QStringLiteral("\n\n") + about);
  }
  // The header's wording and tip follow the base in use.
  const QString was = against_ == Against::Defaults ? tr("Default") : against_ == Against::Loaded ? tr("Loaded") : tr("In file");
  list_->setHeaderLabels({tr("Parameter"), was, tr("Now")});
  list_->headerItem()->setToolTip(BeforeColumn, tr("The value in %1").arg(baseName()));
  fitValueColumns();
}

void ChangesPanel::fitValueColumns() {
  // The values as wide as they are, but each at most 30 % of the list: the
  // parameter keeps the rest, and a longer value is cut in the middle.
  const int most = std::max(80, list_->viewport()->width() * 3 / 10);
  for (int column : {BeforeColumn, AfterColumn}) {
    list_->resizeColumnToContents(column);
    if (list_->columnWidth(column) > most) list_->setColumnWidth(column, most);
  }
}

// A new width changes the 30 % limit, so the value columns are fitted again.
void ChangesPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitValueColumns();
}

QString ChangesPanel::keyOf(const QTreeWidgetItem* item) { return item->data(ParameterColumn, KeyRole).toString(); }

// Built from the rows as shown, so it reflects the last refresh; it ends with a newline.
QString ChangesPanel::text() const {
  QStringList lines;
  lines << tr("Changes against %1:").arg(baseName());
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list_->topLevelItem(i);
    lines << QStringLiteral("%1: %2 -> %3  (%4, %5)")
                 .arg(keyOf(item), item->text(BeforeColumn), item->text(AfterColumn),
                      item->data(ParameterColumn, CaptionRole).toString(),
                      item->data(ParameterColumn, PageRole).toString());
  }
  return lines.join('\n') + '\n';
}

void ChangesPanel::copy() {
  refresh();
  QGuiApplication::clipboard()->setText(text());
  // "%n" with the count picks the singular or plural wording.
  ctx_.post(tr("Copied %n change(s) as text.", nullptr, list_->topLevelItemCount()));
}

bool ChangesPanel::exportPatch(const QString& path) {
  // The patch is built from now(), so the marks are refreshed first to include pending edits.
  marks_.refresh();
  try {
    writeFileAtomically(localFileName(path), configPatch(base(), marks_.now(), baseName().toStdString()));
  } catch (const std::exception& e) {
    ctx_.warn(tr("Patch not saved"),
              tr("The patch could not be saved to \"%1\": %2.\nThe file was left as it was.").arg(path, QString::fromLocal8Bit(e.what())));
    return false;
  }
  ctx_.post(tr("Exported the changes against %1 as the patch \"%2\".").arg(baseName(), QFileInfo(path).fileName()));
  return true;
}

// A cancelled dialog does nothing; the folder is remembered before writing, so it is kept even
// when the write fails.
void ChangesPanel::exportPatchAsked() {
  const QString name = ctx_.dialogs.saveFileName(window(), WindowContext::lastFolder(FileKind::Patch), QStringLiteral("changes.conf"));
  if (name.isEmpty()) return;
  WindowContext::rememberFolder(FileKind::Patch, name);
  exportPatch(name);
}

}  // namespace pellumar::ui

#include "ui/moc_changes_panel.cpp"
