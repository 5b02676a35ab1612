/*
 * Builds the editable rows of a measure page and a dialog that previews an output so its columns
 * can be picked. OutputRow and MetricRow each lay out captioned fields in a FlowLayout with a
 * hidden red problem label below. Each row fills its fields from a declaration, then calls its
 * changed callback on every edit, and declaration() reads the fields back; MetricRow also checks
 * the numbers it reads. setNumber and setProblem are called from outside to renumber the rows and
 * show their problems. OutputPreview shows the first rows of an OutputTable; choosing a column by
 * cell or heading enables buttons that hand its heading to timePicked or metricPicked.
 */
#include "ui/measure_rows.h"
#include "ui/vary_row.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <iterator>

#include "io/number_text.h"
#include "ui/flow_layout.h"

namespace pellumar::ui {
namespace {

// A separator with its untranslated label; the combo box gets its items in the order of
// kSeparators, so item index i always means kSeparators[i].separator, both when filling and when
// reading back.
struct SeparatorChoice {
  Separator separator;
  const char* label;
};
// QT_TRANSLATE_NOOP only marks the labels under the "OutputRow" context; tr(c.label) in
// OutputRow's constructor translates them when the items are added.
constexpr SeparatorChoice kSeparators[] = {
    {Separator::Auto, QT_TRANSLATE_NOOP("OutputRow", "auto (from the header)")},
    {Separator::Comma, QT_TRANSLATE_NOOP("OutputRow", "comma")},
    {Separator::Tab, QT_TRANSLATE_NOOP("OutputRow", "tab")},
    {Separator::Semicolon, QT_TRANSLATE_NOOP("OutputRow", "semicolon")},
    {Separator::Blanks, QT_TRANSLATE_NOOP("OutputRow", "blanks")},
};


// Refills the window, at and threshold boxes and the preview's numeric cells with the text
// formatShortest gives for the value.
QString numberText(double v) { return QString::fromStdString(formatShortest(v)); }

// Leading and trailing blanks never reach a declaration.
std::string trimmed(const QLineEdit* e) { return e->text().trimmed().toStdString(); }

// A caption and its box, kept together when the row flows onto more lines.
QLineEdit* labelled(FlowLayout* flow, QWidget* parent, const QString& caption, const QString& accessible, int chars) {
  auto* box = new QWidget(parent);
  auto* h = new QHBoxLayout(box);
  h->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(caption, box);
  auto* edit = new QLineEdit(box);
  edit->setAccessibleName(accessible);
  // Room for about chars letters: with 8, eight widths of an "x".
  edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('x')) * chars);
  // The buddy lets the caption's shortcut move the focus to the box.
  label->setBuddy(edit);
  h->addWidget(label);
  // Stretch 1 gives any extra width to the box, not the caption.
  h->addWidget(edit, 1);
  flow->addWidget(box, false);
  return edit;
}

template <class W>
W* labelledWidget(FlowLayout* flow, QWidget* parent, const QString& caption, W* w, QWidget** holder = nullptr) {
  // The widget is made by the caller and returned with its own type; holder, when given, receives
  // the box that holds caption and widget, so the caption can be hidden with it.
  QWidget* box = addLabelled(flow, parent, caption, w);
  if (holder) *holder = box;
  return w;
}

// Indented 24 px under the row and word-wrapped, so a long problem stays under the fields; hidden
// until showProblem gives it text.
QLabel* checkLabel(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setWordWrap(true);
  l->setContentsMargins(24, 0, 0, 0);
  l->setStyleSheet(QStringLiteral("color: rgb(170, 0, 0);"));
  l->hide();
  return l;
}

}  // namespace

void showProblem(QLabel* check, const QString& problem) {
  check->setText(problem);
  // Empty text hides the label, so a row without a problem takes no extra height.
  check->setVisible(!problem.isEmpty());
}

// The fields are filled before any signal is connected, so showing the declaration does not call
// changed.
OutputRow::OutputRow(const OutputDeclaration& o, QWidget* parent) : QWidget(parent) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 10);  // rows told apart when they flow onto two lines
  auto* flow = new FlowLayout;
  v->addLayout(flow);
  name_ = labelled(flow, this, tr("Output:"), tr("Output name"), 8);
  name_->setPlaceholderText(tr("name"));
  file_ = labelled(flow, this, tr("file:"), tr("Output file, relative to the run folder"), 16);
  file_->setPlaceholderText(tr("e.g. daily-*.csv"));
  file_->setToolTip(tr("Relative to the run folder; a pattern (*, ?, [...]) that matches exactly one file."));
  separator_ = new QComboBox;
  // Items are added in kSeparators order, keeping index and separator in step.
  for (const SeparatorChoice& c : kSeparators) separator_->addItem(tr(c.label));
  separator_->setAccessibleName(tr("Output separator"));
  labelledWidget(flow, this, tr("separator:"), separator_);
  time_ = labelled(flow, this, tr("time column:"), tr("Output time column"), 8);
  time_->setPlaceholderText(tr("none"));
  time_->setToolTip(tr("The column that windows and time-based reductions use."));
  pick_ = new QPushButton(tr("Pick from a finished run…"), this);
  pick_->setToolTip(tr("Shows the first rows of this output in a finished run (or a file you choose): click a column to "
                       "make it the time column or a metric's."));
  flow->addWidget(pick_, false);
  remove_ = new QPushButton(tr("Remove"), this);
  remove_->setAccessibleName(tr("Remove output"));
  flow->addWidget(remove_, false);
  check_ = checkLabel(this);
  v->addWidget(check_);

  name_->setText(QString::fromStdString(o.name));
  file_->setText(QString::fromStdString(o.file));
  time_->setText(QString::fromStdString(o.time));
  // When no entry matches, the first item added stays current, which is Auto.
  for (std::size_t i = 0; i < std::size(kSeparators); ++i)
    if (kSeparators[i].separator == o.separator) separator_->setCurrentIndex(static_cast<int>(i));
  // changed is optional; an empty callback is skipped.
  for (QLineEdit* e : {name_, file_, time_})
    connect(e, &QLineEdit::textChanged, this, [this] {
      if (changed) changed();
    });
  connect(separator_, &QComboBox::currentIndexChanged, this, [this] {
    if (changed) changed();
  });
}

OutputDeclaration OutputRow::declaration() const {
  OutputDeclaration o;
  o.name = trimmed(name_);
  o.file = trimmed(file_);
  o.time = trimmed(time_);
  // max(0, ...) keeps a -1 index (no current item) from reading before the array; it then reads as
  // Auto.
  o.separator = kSeparators[std::max(0, separator_->currentIndex())].separator;
  return o;
}

// Screen readers tell the rows apart by their numbers: n = 2 names the box "Output 2: name".
void OutputRow::setNumber(int n) {
  name_->setAccessibleName(tr("Output %1: name").arg(n));
  file_->setAccessibleName(tr("Output %1: file, relative to the run folder").arg(n));
  separator_->setAccessibleName(tr("Output %1: separator").arg(n));
  time_->setAccessibleName(tr("Output %1: time column").arg(n));
  pick_->setAccessibleName(tr("Output %1: pick from a finished run").arg(n));
  remove_->setAccessibleName(tr("Remove output %1").arg(n));
}

void OutputRow::setProblem(const QString& problem) {
  // The text is kept in problem_ as well as shown.
  problem_ = problem;
  showProblem(check_, problem);
}

MetricRow::MetricRow(const MetricDeclaration& m, QWidget* parent) : QWidget(parent) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 10);  // rows told apart when they flow onto two lines
  auto* flow = new FlowLayout;
  v->addLayout(flow);
  name_ = labelled(flow, this, tr("Metric:"), tr("Metric name"), 10);
  name_->setPlaceholderText(tr("name"));
  output_ = new QComboBox;
  // Editable, so a metric can name an output that is not in the list; setOutputs refills the list
  // later.
  output_->setEditable(true);
  output_->setAccessibleName(tr("Metric output"));
  output_->setMinimumContentsLength(8);
  labelledWidget(flow, this, tr("of output:"), output_);
  column_ = labelled(flow, this, tr("column:"), tr("Metric column"), 8);
  reduce_ = new QComboBox;
  // Items follow kReductions order, so index i means kReductions[i].reduction.
  for (const ReductionInfo& r : kReductions) reduce_->addItem(QString::fromUtf8(r.name.data(), static_cast<int>(r.name.size())));
  reduce_->setAccessibleName(tr("Metric reduction"));
  reduce_->setToolTip(tr("first | last | mean | min | max | sum | at (the row at a time) | day-of-max (the time of the first "
                         "maximum) | first-day-below (the first time below a threshold) | integral (trapezoids over time)"));
  labelledWidget(flow, this, tr("reduce:"), reduce_);
  from_ = labelled(flow, this, tr("window from"), tr("Metric window from"), 5);
  to_ = labelled(flow, this, tr("to"), tr("Metric window to"), 5);
  for (QLineEdit* e : {from_, to_}) {
    e->setPlaceholderText(tr("all"));
    e->setToolTip(tr("Only rows whose time lies in the window, both ends included; leave both empty for every row."));
  }
  at_ = new QLineEdit;
  at_->setAccessibleName(tr("Metric at time"));
  at_->setMinimumWidth(at_->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 5);
  // atBox_ and thresholdBox_ keep the holder boxes that showFields hides with their captions.
  labelledWidget(flow, this, tr("at time"), at_, &atBox_);
  threshold_ = new QLineEdit;
  threshold_->setAccessibleName(tr("Metric threshold"));
  threshold_->setMinimumWidth(threshold_->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 5);
  labelledWidget(flow, this, tr("threshold"), threshold_, &thresholdBox_);
  remove_ = new QPushButton(tr("Remove"), this);
  remove_->setAccessibleName(tr("Remove metric"));
  flow->addWidget(remove_, false);
  check_ = checkLabel(this);
  v->addWidget(check_);

  name_->setText(QString::fromStdString(m.name));
  output_->setEditText(QString::fromStdString(m.output));
  column_->setText(QString::fromStdString(m.column));
  for (std::size_t i = 0; i < std::size(kReductions); ++i)
    if (kReductions[i].reduction == m.reduce) reduce_->setCurrentIndex(static_cast<int>(i));
  // A window sets both ends; without one both boxes stay empty and show "all".
  if (m.window) {
    from_->setText(numberText(m.window->first));
    to_->setText(numberText(m.window->second));
  }
  if (m.at) at_->setText(numberText(*m.at));
  if (m.threshold) threshold_->setText(numberText(*m.threshold));
  // Runs before the signals are connected, so from the start only the box the reduction needs
  // shows.
  showFields();

  auto tell = [this] {
    if (changed) changed();
  };
  for (QLineEdit* e : {name_, column_, from_, to_, at_, threshold_}) connect(e, &QLineEdit::textChanged, this, tell);
  connect(output_, &QComboBox::currentTextChanged, this, tell);
  // Changing the reduction first shows or hides the extra boxes, then reports the change.
  connect(reduce_, &QComboBox::currentIndexChanged, this, [this, tell] {
    showFields();
    tell();
  });
}

void MetricRow::showFields() {
  // Only At shows the time box and only FirstDayBelow shows the threshold box; every other
  // reduction hides both.
  const Reduction r = kReductions[std::max(0, reduce_->currentIndex())].reduction;
  atBox_->setVisible(r == Reduction::At);
  thresholdBox_->setVisible(r == Reduction::FirstDayBelow);
}

// Reads the fields into a declaration; at the first bad field it returns nothing and, if problem
// is given, stores the reason there. Example: from "3" and to empty gives "give the window both
// ends, or neither".
std::optional<MetricDeclaration> MetricRow::declaration(QString* problem) const {
  auto fail = [&](const QString& why) -> std::optional<MetricDeclaration> {
    if (problem) *problem = why;
    return std::nullopt;
  };
  MetricDeclaration m;
  m.name = trimmed(name_);
  m.output = output_->currentText().trimmed().toStdString();
  m.column = trimmed(column_);
  m.reduce = kReductions[std::max(0, reduce_->currentIndex())].reduction;
  // A box with only blanks counts as empty.
  const bool from = !from_->text().trimmed().isEmpty(), to = !to_->text().trimmed().isEmpty();
  if (from != to) return fail(tr("give the window both ends, or neither"));
  if (from) {
    // The messages ask for decimals written with "."; a failure names the rejected text.
    auto a = fileNumber(from_->text()), b = fileNumber(to_->text());
    if (!a) return fail(tr("the window's start \"%1\" is not a number (write decimals with \".\")").arg(from_->text().trimmed()));
    if (!b) return fail(tr("the window's end \"%1\" is not a number (write decimals with \".\")").arg(to_->text().trimmed()));
    m.window = std::pair(*a, *b);
  }
  // Only the box the reduction shows counts; left empty, the reader says
  // what the reduction needs.
  for (auto [box, into] : {std::pair{at_, &m.at}, std::pair{threshold_, &m.threshold}}) {
    // parentWidget() is the holder box that showFields hides, so a value left in a hidden box is
    // ignored: with the reduction mean and "5" in the time box, m.at stays empty.
    if (box->parentWidget()->isHidden() || box->text().trimmed().isEmpty()) continue;
    auto v = fileNumber(box->text());
    if (!v) return fail(tr("%1 \"%2\" is not a number (write decimals with \".\")").arg(box == at_ ? tr("the time") : tr("the threshold"),
                                                                                       box->text().trimmed()));
    *into = *v;
  }
  return m;
}

// Replaces the listed output names while keeping the text typed in the box; nothing happens when
// the list is already the same.
void MetricRow::setOutputs(const QStringList& names) {
  const QString text = output_->currentText();
  QStringList now;
  for (int i = 0; i < output_->count(); ++i) now << output_->itemText(i);
  if (now == names) return;
  // Blocked, so clearing and refilling the list fires no currentTextChanged and thus no changed
  // for a refill alone.
  const QSignalBlocker quiet(output_);
  output_->clear();
  output_->addItems(names);
  // clear() emptied the edit text, so the text saved above is put back.
  output_->setEditText(text);
}

void MetricRow::setNumber(int n) {
  name_->setAccessibleName(tr("Metric %1: name").arg(n));
  output_->setAccessibleName(tr("Metric %1: output").arg(n));
  column_->setAccessibleName(tr("Metric %1: column").arg(n));
  reduce_->setAccessibleName(tr("Metric %1: reduction").arg(n));
  from_->setAccessibleName(tr("Metric %1: window from").arg(n));
  to_->setAccessibleName(tr("Metric %1: window to").arg(n));
  at_->setAccessibleName(tr("Metric %1: at time").arg(n));
  threshold_->setAccessibleName(tr("Metric %1: threshold").arg(n));
  remove_->setAccessibleName(tr("Remove metric %1").arg(n));
}

void MetricRow::setProblem(const QString& problem) {
  problem_ = problem;
  showProblem(check_, problem);
}

OutputPreview::OutputPreview(const OutputTable& t, const QString& file, QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Columns of %1").arg(file));
  auto* v = new QVBoxLayout(this);
  // Shows at most kPreviewRows rows; a shorter table shows all of its rows.
  const int rows = static_cast<int>(std::min<std::size_t>(t.rows(), kPreviewRows));
  // %n picks the plural form for rows, and %1 is the file.
  said_ = new QLabel(tr("%1: the first %n row(s). Click a column's heading, then say what it is.", nullptr, rows).arg(file), this);
  said_->setWordWrap(true);
  v->addWidget(said_);
  table_ = new QTableWidget(rows, static_cast<int>(t.width()), this);
  table_->setObjectName(QStringLiteral("OutputPreview_Table"));
  table_->setAccessibleName(tr("First rows of %1").arg(file));
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // A click selects a whole column, and only one at a time.
  table_->setSelectionBehavior(QAbstractItemView::SelectColumns);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  QStringList heads;
  for (const std::string& c : t.columns) heads << QString::fromStdString(c);
  table_->setHorizontalHeaderLabels(heads);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < table_->columnCount(); ++c) {
      const auto row = static_cast<std::size_t>(r), column = static_cast<std::size_t>(c);
      // Cells the table holds as numbers are shown in the shortest form; the others show their
      // text as UTF-8.
      const QString text = t.isNumber(row, column) ? numberText(t.cell(row, column))
                                                   : QString::fromUtf8(t.text(row, column).data(), static_cast<int>(t.text(row, column).size()));
      table_->setItem(r, c, new QTableWidgetItem(text));
    }
  // Rows are one line of text plus 6 px high.
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  table_->resizeColumnsToContents();
  v->addWidget(table_, 1);

  auto* buttons = new QDialogButtonBox(this);
  time_ = buttons->addButton(tr("Time column"), QDialogButtonBox::ActionRole);
  time_->setObjectName(QStringLiteral("OutputPreview_TimeBT"));
  time_->setToolTip(tr("The output's time column: what windows and time-based reductions use."));
  metric_ = buttons->addButton(tr("Metric of this column"), QDialogButtonBox::ActionRole);
  metric_->setObjectName(QStringLiteral("OutputPreview_MetricBT"));
  metric_->setToolTip(tr("Adds a metric that takes this column (its last value; choose another reduction on the page)."));
  buttons->addButton(QDialogButtonBox::Close);
  v->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The two buttons are enabled only while selected() gives a heading.
  auto enable = [this] {
    time_->setEnabled(!selected().isEmpty());
    metric_->setEnabled(!selected().isEmpty());
  };
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, enable] {
    const QModelIndexList cells = table_->selectionModel()->selectedIndexes();
    // The first selected cell gives the column; a cleared selection keeps the last choice.
    if (!cells.isEmpty()) chosen_ = cells.front().column();
    enable();
  });
  // A heading also chooses a column of a table without rows.
  connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this, enable](int c) {
    chosen_ = c;
    enable();
  });
  connect(time_, &QPushButton::clicked, this, [this] {
    const QString c = selected();
    // Nothing happens without a column or without a callback set.
    if (c.isEmpty() || !timePicked) return;
    timePicked(c);
    said_->setText(tr("\"%1\" is the time column. Click another column for a metric, or Close.").arg(c));
  });
  connect(metric_, &QPushButton::clicked, this, [this] {
    const QString c = selected();
    if (c.isEmpty() || !metricPicked) return;
    metricPicked(c);
    said_->setText(tr("A metric of \"%1\" was added to the page.").arg(c));
  });
  // Run once so the buttons start in step with chosen_.
  enable();
  // Width is the header length plus the row heading width plus 60, clamped to 520..900: 300 + 30 +
  // 60 = 390 becomes 520. The height is always 460.
  resize(std::clamp(table_->horizontalHeader()->length() + table_->verticalHeader()->width() + 60, 520, 900), 460);
}

// Chooses a column from code: the column is selected and chosen_ set directly, so the choice holds
// even in a table without rows.
void OutputPreview::selectColumn(int column) {
  table_->selectColumn(column);
  chosen_ = column;
  time_->setEnabled(!selected().isEmpty());
  metric_->setEnabled(!selected().isEmpty());
}

QString OutputPreview::selected() const {
  // A negative chosen_ or a column without a heading item gives an empty string, which the buttons
  // treat as no choice.
  const QTableWidgetItem* head = chosen_ >= 0 ? table_->horizontalHeaderItem(chosen_) : nullptr;
  return head ? head->text() : QString();
}

}  // namespace pellumar::ui

#include "ui/moc_measure_rows.cpp"
