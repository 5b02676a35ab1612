/*
 * Runs a ParameterSearch on each change of the field and fills the list with at most kMostHits
 * hits, each item keeping its key in Qt::UserRole. pick turns a row back into that key and emits
 * picked. One event filter, installed on both the field and the list, handles Escape and the step
 * from the field down into the list.
 */
#include "ui/parameter_finder.h"

#include <algorithm>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include "ui/widget_registry.h"

namespace pellumar::ui {
namespace {

// The list shows at most this many hits. One more is asked for, so the count line can tell an
// exact count from a cut one.
constexpr std::size_t kMostHits = 60;

}  // namespace

ParameterFinder::ParameterFinder(QWidget* parent)
    : QWidget(parent), field_(new QLineEdit(this)), count_(new QLabel(this)), hits_(new QListWidget(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  field_->setObjectName(QStringLiteral("findField"));
  field_->setPlaceholderText(tr("Key, caption or meaning"));
  field_->setClearButtonEnabled(true);
  field_->setAccessibleName(tr("Find a parameter"));
  hits_->setObjectName(QStringLiteral("findHits"));
  hits_->setAccessibleName(tr("Parameters found"));
  // Long keys are cut at the panel's edge; the tool tip holds the meaning.
  hits_->setWordWrap(false);
  hits_->setTextElideMode(Qt::ElideRight);
  hits_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  hits_->setSpacing(2);
  count_->setObjectName(QStringLiteral("findCount"));
  count_->setWordWrap(true);
  layout->addWidget(field_);
  layout->addWidget(count_);
  layout->addWidget(hits_, 1);
  connect(field_, &QLineEdit::textChanged, this, &ParameterFinder::search);
  // Enter in the field takes the list's current row, or row 0 when none is current. pick ignores a
  // row that is not there, so Enter on an empty list does nothing.
  connect(field_, &QLineEdit::returnPressed, this, [this] { pick(hits_->currentRow() >= 0 ? hits_->currentRow() : 0); });
  connect(hits_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { pick(hits_->row(item)); });
  connect(hits_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { pick(hits_->row(item)); });
  field_->installEventFilter(this);
  hits_->installEventFilter(this);
}

void ParameterFinder::search(const QString& text) {
  // setText fires textChanged, which re-enters search with the same text. There the texts match,
  // so the recursion stops after one level, and this call then repeats the same search.
  if (field_->text() != text) field_->setText(text);  // comes back here
  hits_->clear();
  auto found = search_.find(text.toStdString(), kMostHits + 1);
  // Nothing: what was likely meant, a typo away.
  ParameterSearch::Suggestion meant;
  // A suggestion is tried only when switched on, when nothing matched and when the text is more
  // than spaces. The suggested query's hits then fill the list as if found.
  if (suggest_ && found.empty() && !text.trimmed().isEmpty()) {
    meant = search_.suggest(text.toStdString());
    found = meant.hits;
  }
  for (std::size_t i = 0; i < found.size() && i < kMostHits; ++i) {
    const SearchHit& h = found[i];
    const QString key = tableText(h.key->name);
    const QString caption = h.place ? tableText(h.place->caption) : key;
    // A key with no place in the window is listed with this note in place of its page, and with
    // the key as its caption.
    const QString page = h.place ? tableText(h.place->page) : tr("not shown in the window: every save sets it");
    auto* item = new QListWidgetItem(QStringLiteral("%1\n%2 \u00B7 %3").arg(caption, page, key), hits_);
    // pick reads the key back from this role, not from the shown text.
    item->setData(Qt::UserRole, key);
    item->setData(Qt::AccessibleTextRole, tr("%1, on %2, key %3").arg(caption, page, key));
    item->setToolTip(QStringLiteral("%1\n%2").arg(key, tableText(h.key->meaning)));
  }
  if (hits_->count() > 0) hits_->setCurrentRow(0);
  // The count line's cases are checked in this order: empty field, no hits, a suggestion, a cut
  // list, an exact count. A search that returns 61 hits lists 60 and shows "The first 60
  // parameters found:".
  count_->setText(text.trimmed().isEmpty()   ? QString()
                  : found.empty()            ? tr("Nothing found.")
                  : !meant.query.empty()     ? tr("Nothing found. Did you mean \u201C%1\u201D?")
                                                   .arg(QString::fromStdString(meant.query))
                  : found.size() > kMostHits ? tr("The first %1 parameters found:").arg(kMostHits)
                                             : tr("%n parameter(s) found:", nullptr, int(found.size())));
}

void ParameterFinder::pick(int row) {
  if (row < 0 || row >= hits_->count()) return;
  emit picked(hits_->item(row)->data(Qt::UserRole).toString());
}

bool ParameterFinder::eventFilter(QObject* watched, QEvent* event) {
  // Escape in either watched widget is swallowed and only emits dismissed; the finder does not
  // hide itself.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    emit dismissed();
    return true;
  }
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Down or Page Down in the field moves focus into the list, keeping its current row or taking
    // the first. With no hits the key goes to the field as usual.
    if ((key == Qt::Key_Down || key == Qt::Key_PageDown) && hits_->count() > 0) {
      hits_->setFocus(Qt::TabFocusReason);
      hits_->setCurrentRow(std::max(hits_->currentRow(), 0));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace pellumar::ui

#include "ui/moc_parameter_finder.cpp"
