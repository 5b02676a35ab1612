#include "ui/changes_panel.h"

#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "config/config_loader.h"
#include "io/atomic_file.h"
#include "pages/key_places.h"

namespace pellumar::ui {
namespace {

// What the user reads first comes first; the key last.
enum Column { CaptionColumn, BeforeColumn, AfterColumn, PageColumn, KeyColumn };

}  // namespace

ChangesPanel::ChangesPanel(ChangeMarks& marks, WindowContext& context, QWidget* parent)
    : QWidget(parent), marks_(marks), ctx_(context), against_box_(new QComboBox(this)), list_(new QTreeWidget(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* top = new QHBoxLayout;
  auto* label = new QLabel(tr("Compare with:"), this);
  label->setBuddy(against_box_);
  against_box_->setObjectName(QStringLiteral("changesAgainst"));
  against_box_->addItems({tr("Built-in defaults"), tr("Loaded file"), tr("Another file\u2026")});
  against_box_->setCurrentIndex(1);
  top->addWidget(label);
  top->addWidget(against_box_, 1);
  layout->addLayout(top);

  list_->setObjectName(QStringLiteral("changesList"));
  list_->setAccessibleName(tr("Changed parameters"));
  list_->setRootIsDecorated(false);
  list_->setHeaderLabels({tr("Caption"), tr("Was"), tr("Now"), tr("Page"), tr("Key")});
  list_->header()->setSectionResizeMode(QHeaderView::Interactive);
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
  connect(against_box_, &QComboBox::activated, this, [this](int index) {
    if (index != 2) return compareWith(static_cast<Against>(index));
    const QString name = ctx_.dialogs.openFileName(window(), WindowContext::lastFolder(FileKind::Configuration), otherFile_);
    if (!name.isEmpty()) WindowContext::rememberFolder(FileKind::Configuration, name);
    if (name.isEmpty() || !compareWithFile(name)) against_box_->setCurrentIndex(static_cast<int>(against_));
  });
  connect(list_, &QTreeWidget::itemActivated, this,
          [this](QTreeWidgetItem* item) { emit jump(item->text(KeyColumn)); });
  connect(&marks_, &ChangeMarks::changed, this, [this] {
    if (isVisible()) refresh();
  });
}

bool ChangesPanel::compareWithFile(const QString& path) {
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
  against_box_->setItemText(2, tr("File %1").arg(QFileInfo(path).fileName()));
  against_box_->setCurrentIndex(2);
  against_ = Against::OtherFile;
  refresh();
  return true;
}

void ChangesPanel::compareWith(Against against) {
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
    case Against::Loaded: return marks_.loadedName().isEmpty() ? tr("the built-in defaults") : marks_.loadedName();
    case Against::OtherFile: break;
  }
  return QFileInfo(otherFile_).fileName();
}

void ChangesPanel::refresh() {
  {
    const QSignalBlocker quiet(&marks_);  // its changed() would come back here
    marks_.refresh();
  }
  changes_ = compareStores(base(), marks_.now());
  list_->clear();
  for (const KeyChange& c : changes_) {
    const KeyPlace* place = placeOf(c.key->name);
    auto* item = new QTreeWidgetItem(list_);
    item->setText(KeyColumn, tableText(c.key->name));
    item->setText(CaptionColumn, place ? tableText(place->caption) : tableText(c.key->name));
    item->setText(PageColumn, place ? tableText(place->page) : tr("(not shown: every save sets it)"));
    item->setText(BeforeColumn, shownValue(*c.key, c.before));
    item->setText(AfterColumn, shownValue(*c.key, c.after));
    for (int column = 0; column < list_->columnCount(); ++column)
      item->setToolTip(column, QStringLiteral("%1\n%2").arg(tableText(c.key->name), tableText(c.key->meaning)));
  }
  const QString was = against_ == Against::Defaults ? tr("Default") : against_ == Against::Loaded ? tr("Loaded") : tr("In file");
  list_->setHeaderLabels({tr("Caption"), was, tr("Now"), tr("Page"), tr("Key")});
  list_->headerItem()->setToolTip(BeforeColumn, tr("The value in %1").arg(baseName()));
  for (int i = 0; i < list_->columnCount(); ++i) list_->resizeColumnToContents(i);
}

QString ChangesPanel::text() const {
  QStringList lines;
  lines << tr("Changes against %1:").arg(baseName());
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list_->topLevelItem(i);
    lines << QStringLiteral("%1: %2 -> %3  (%4, %5)")
                 .arg(item->text(KeyColumn), item->text(BeforeColumn), item->text(AfterColumn),
                      item->text(CaptionColumn), item->text(PageColumn));
  }
  return lines.join('\n') + '\n';
}

void ChangesPanel::copy() {
  refresh();
  QGuiApplication::clipboard()->setText(text());
  ctx_.post(tr("Copied %n change(s) as text.", nullptr, list_->topLevelItemCount()));
}

bool ChangesPanel::exportPatch(const QString& path) {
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

void ChangesPanel::exportPatchAsked() {
  const QString name = ctx_.dialogs.saveFileName(window(), WindowContext::lastFolder(FileKind::Patch), QStringLiteral("changes.conf"));
  if (name.isEmpty()) return;
  WindowContext::rememberFolder(FileKind::Patch, name);
  exportPatch(name);
}

}  // namespace pellumar::ui
