/*
 * Builds and checks one row of the Experiment page's varied keys. The row is either a list (typed
 * values, or check boxes for a coded key) or a range (from, to, step or count, linear or log).
 * Each edit of a field, box or combo runs check(), which rebuilds the row's draft with draft(),
 * passes it through the experiment file's own reader, shows the outcome under the row and then
 * calls changed. setSampling switches the row to low, high and scale, checked by
 * sampleRangeProblem for the method. setDraft and setSampleRange fill the fields from outside and
 * check again; count_ keeps the last check's number of values, 0 when it failed.
 */
#include "ui/vary_row.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <limits>

#include "io/number_text.h"
#include "pages/key_places.h"
#include "ui/flow_layout.h"
#include "ui/widget_registry.h"

namespace pellumar::ui {
namespace {

// Numbers in the page are written as in the experiment file: "." decimals,
// separated by spaces, commas or semicolons; texts by semicolons.

QString tomlNumber(double v) { return QString::fromStdString(formatReal(v)); }

// The row as one [vary] line, checked by the experiment file's own reader.
std::optional<std::vector<KeyValue>> checked(const CatalogueKey& key, const VaryDraft& d, QString* problem) {
  // A one-setup experiment holding only this row is written as TOML and parsed back, so the row
  // meets exactly the reader's rules; the values the reader gives for the row are what check()
  // counts and shows.
  ExperimentDraft probe;
  probe.setups = {"town.setup"};
  probe.vary = {d};
  try {
    return parseExperiment(experimentToml(probe), "page").vary.front().values;
  } catch (const ExperimentError& e) {
    QString m = QString::fromStdString(e.message);
    const QString head = QStringLiteral("[vary] %1").arg(tableText(key.name));
    // The reader's message starts with "[vary] " and the key's name, which the row already shows,
    // so that head and any colons or spaces after it are cut before the message reaches the row.
    if (m.startsWith(head)) m = m.mid(head.size()).remove(QRegularExpression(QStringLiteral("^[:\\s]+")));
    if (problem) *problem = m;
    return std::nullopt;
  }
}

}  // namespace

QString valueText(const KeyValue& v) { return QString::fromStdString(keyValueText(v)); }

// The first line holds the bold title, the key's page place and Remove; the second, indented by
// 24, holds the mode combo and the list and range boxes, of which showMode keeps one visible; the
// check label sits below both.
VaryRow::VaryRow(const CatalogueKey& key, const KeyValue& current, QWidget* parent) : QWidget(parent), key_(key) {
  // Two lines, so that the row fits the window at its opening size.
  auto* lines = new QVBoxLayout(this);
  lines->setContentsMargins(0, 0, 0, 4);
  auto* line = new QHBoxLayout;
  auto* second = new QHBoxLayout;
  second->setContentsMargins(24, 0, 0, 0);
  lines->addLayout(line);
  lines->addLayout(second);
  check_ = new QLabel(this);
  check_->setWordWrap(true);
  check_->setContentsMargins(24, 0, 0, 0);
  auto* title = new QLabel(tableText(key.name), this);
  QString where;
  if (const KeyPlace* p = placeOf(key.name)) where = QString::fromStdString(p->page + " › " + p->caption);
  // The tooltip gives the page place (when the key has one) on its own line, then the key's
  // meaning.
  title->setToolTip((where.isEmpty() ? QString() : where + '\n') + tableText(key.meaning));
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  line->addWidget(title);
  if (!where.isEmpty()) {
    auto* place = new QLabel(where, this);
    place->setStyleSheet(QStringLiteral("color: rgb(90, 90, 90);"));
    place->setWordWrap(true);
    line->addWidget(place, 1);
  }

  mode_ = new QComboBox(this);
  mode_->addItems({tr("List"), tr("Range")});
  mode_->setAccessibleName(tr("%1: list or range").arg(tableText(key.name)));
  second->addWidget(mode_);

  listBox_ = new QWidget(this);
  // Choices flow onto more lines where they need them.
  QLayout* list = key.choices.empty() ? static_cast<QLayout*>(new QHBoxLayout(listBox_)) : new FlowLayout(listBox_);
  list->setContentsMargins(0, 0, 0, 0);
  values_ = new QLineEdit(listBox_);
  values_->setAccessibleName(tr("%1: values").arg(tableText(key.name)));
  values_->setPlaceholderText(key.type == ValueType::Text ? tr("values separated by ;") : tr("values, e.g. 0.5, 0.7, 0.9"));
  for (const Choice& c : key.choices) {
    auto* box = new QCheckBox(QStringLiteral("%1 (%2)").arg(tableText(c.label)).arg(c.code), listBox_);
    box->setProperty("code", c.code);
    // A box starts ticked only when the current value is a whole number equal to its code.
    box->setChecked(std::holds_alternative<ParamInt>(current) && std::get<ParamInt>(current) == c.code);
    connect(box, &QCheckBox::toggled, this, [this] { check(); });
    choices_.push_back(box);
    list->addWidget(box);
  }
  // With choices and no typed values yet, coded() is true, so the text box is hidden; it still
  // gets the current value's text, which is shown if setDraft later switches the row to typed.
  if (coded()) values_->hide();
  list->addWidget(values_);
  values_->setText(valueText(current));
  second->addWidget(listBox_, 1);

  rangeBox_ = new QWidget(this);
  auto* range = new QHBoxLayout(rangeBox_);
  range->setContentsMargins(0, 0, 0, 0);
  // Each range field gets its label as buddy, so the label's mnemonic focuses the field, and a
  // stretch factor of 1 so the fields share the free width.
  auto edit = [&](const QString& label, int width) {
    auto* l = new QLabel(label, rangeBox_);
    auto* e = new QLineEdit(rangeBox_);
    e->setAccessibleName(tr("%1: %2").arg(tableText(key.name), label));
    e->setMinimumWidth(width);
    l->setBuddy(e);
    range->addWidget(l);
    range->addWidget(e, 1);
    return e;
  };
  from_ = edit(tr("from"), 50);
  to_ = edit(tr("to"), 50);
  by_ = new QComboBox(rangeBox_);
  by_->addItems({tr("step"), tr("count")});
  by_->setAccessibleName(tr("%1: step or count").arg(tableText(key.name)));
  range->addWidget(by_);
  n_ = new QLineEdit(rangeBox_);
  n_->setAccessibleName(tr("%1: step or count").arg(tableText(key.name)));
  n_->setMinimumWidth(40);
  range->addWidget(n_, 1);
  scale_ = new QComboBox(rangeBox_);
  scale_->addItems({tr("linear"), tr("log")});
  scale_->setAccessibleName(tr("%1: scale").arg(tableText(key.name)));
  range->addWidget(scale_);
  second->addWidget(rangeBox_, 1);
  // For a number key the range starts from the current value to itself with a step of 1 (by_ is
  // still at "step"), which gives one value; a text key's range fields stay empty.
  if (!std::holds_alternative<ParamText>(current)) {
    from_->setText(valueText(current));
    to_->setText(valueText(current));
    n_->setText(QStringLiteral("1"));
  }

  lines->addWidget(check_);
  remove_ = new QPushButton(tr("Remove"), this);
  remove_->setAccessibleName(tr("Remove %1").arg(tableText(key.name)));
  line->addStretch();
  line->addWidget(remove_);

  // A text key has no range: its row can only be a list.
  if (key.type == ValueType::Text) mode_->setEnabled(false);
  for (QLineEdit* e : {values_, from_, to_, n_}) connect(e, &QLineEdit::textChanged, this, [this] { check(); });
  for (QComboBox* c : {by_, scale_}) connect(c, &QComboBox::currentIndexChanged, this, [this] { check(); });
  connect(mode_, &QComboBox::currentIndexChanged, this, [this] {
    showMode();
    check();
  });
  // The row is shown and checked once here, so its visibility, check text and count_ are right
  // before any edit.
  showMode();
  check();
}

void VaryRow::showMode() {
  // While sampling, the range box is always shown whatever the mode combo says; mode,
  // step-or-count and its box are hidden, leaving from, to and scale as low, high and log.
  const bool range = sampling_ || mode_->currentIndex() == 1;
  mode_->setVisible(!sampling_);
  listBox_->setVisible(!range);
  rangeBox_->setVisible(range);
  by_->setVisible(!sampling_);
  n_->setVisible(!sampling_);
}

void VaryRow::setSampling(bool on, SampleMethod method) {
  sampling_ = on;
  method_ = method;
  showMode();
  check();
}

// A range draft fills the range fields and turns to Range; n_ shows the count when there is one,
// else the step, or 0 when neither is set.
void VaryRow::setDraft(const VaryDraft& d) {
  if (d.range) {
    from_->setText(tomlNumber(d.range->from));
    to_->setText(tomlNumber(d.range->to));
    by_->setCurrentIndex(d.range->count ? 1 : 0);
    n_->setText(d.range->count ? QString::number(*d.range->count) : tomlNumber(d.range->step.value_or(0)));
    scale_->setCurrentIndex(d.range->log ? 1 : 0);
    mode_->setCurrentIndex(1);
  } else {
    QStringList texts;
    for (const KeyValue& v : d.values) texts << valueText(v);
    // A code without a choice would be lost to the check boxes.
    auto isChoice = [&](const KeyValue& v) {
      return std::any_of(key_.choices.begin(), key_.choices.end(), [&](const Choice& c) {
        return std::holds_alternative<ParamInt>(v) && std::get<ParamInt>(v) == c.code;
      });
    };
    // A value that no box stands for would vanish when read back from the boxes. For choices with
    // codes 1 and 2, values {1, 7} make the row typed: boxes hidden, text box shown, and coded()
    // false from then on.
    if (!choices_.empty() && !std::all_of(d.values.begin(), d.values.end(), isChoice)) {
      typed_ = true;
      for (QCheckBox* box : choices_) box->hide();
      values_->show();
    }
    // Text values are joined with "; " because draft() splits text only at semicolons; numbers are
    // joined with ", ".
    values_->setText(texts.join(key_.type == ValueType::Text ? QStringLiteral("; ") : QStringLiteral(", ")));
    // The boxes are ticked to match the values even when hidden, so they agree with the text box.
    for (QCheckBox* box : choices_)
      box->setChecked(std::any_of(d.values.begin(), d.values.end(), [&](const KeyValue& v) {
        return std::holds_alternative<ParamInt>(v) && std::get<ParamInt>(v) == box->property("code").toInt();
      }));
    mode_->setCurrentIndex(0);
  }
  check();
}

void VaryRow::setSampleRange(double low, double high, bool log) {
  from_->setText(tomlNumber(low));
  to_->setText(tomlNumber(high));
  scale_->setCurrentIndex(log ? 1 : 0);
  check();
}

std::optional<VaryDraft> VaryRow::draft(QString* problem) const {
  VaryDraft d{std::string(key_.name), {}, {}};
  auto fail = [&](const QString& why) -> std::optional<VaryDraft> {
    if (problem) *problem = why;
    return std::nullopt;
  };
  // The mode combo decides list or range here, not sampling_; sampling reads its fields through
  // sampleRange() instead.
  if (mode_->currentIndex() == 1) {
    RangeDraft r;
    auto lo = fileNumber(from_->text()), hi = fileNumber(to_->text());
    if (!lo) return fail(tr("from is not a number"));
    if (!hi) return fail(tr("to is not a number"));
    r.from = *lo;
    r.to = *hi;
    if (by_->currentIndex() == 1) {
      bool ok = false;
      // The count must parse as a whole number; whether its size is acceptable is left to
      // checked() below.
      long long c = n_->text().trimmed().toLongLong(&ok);
      if (!ok) return fail(tr("the count is not a whole number"));
      r.count = c;
    } else {
      auto s = fileNumber(n_->text());
      if (!s) return fail(tr("the step is not a number"));
      r.step = *s;
    }
    r.log = scale_->currentIndex() == 1;
    d.range = r;
  } else if (coded()) {
    // Values are made in place: GCC 12 at -O2 warns (wrongly) about a moved
    // temporary variant holding a string.
    for (QCheckBox* box : choices_)
      if (box->isChecked()) d.values.emplace_back(std::in_place_type<ParamInt>, box->property("code").toInt());
    // A coded key with no box ticked has no values and fails here, before the reader is asked.
    if (d.values.empty()) return fail(tr("no choice is ticked"));
  } else {
    const QString text = values_->text();
    if (key_.type == ValueType::Text) {
      // Text splits only at ";" and each piece is trimmed; blank pieces are dropped, so "a; ;b"
      // gives "a" and "b".
      for (const QString& t : text.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!t.trimmed().isEmpty()) d.values.emplace_back(std::in_place_type<ParamText>, t.trimmed().toStdString());
    } else {
      // Numbers split at any run of spaces, commas or semicolons: "0.5, 0.7;0.9" gives three
      // values.
      for (const QString& t : text.split(QRegularExpression(QStringLiteral("[\\s,;]+")), Qt::SkipEmptyParts)) {
        if (key_.type == ValueType::Int) {
          bool ok = false;
          long long v = t.toLongLong(&ok);
          if (!ok) return fail(tr("\"%1\" is not a whole number").arg(t));
          // The value is parsed as long long and then range-checked against ParamInt before it is
          // narrowed, so a too-large number is reported rather than cut down.
          if (v < std::numeric_limits<ParamInt>::min() || v > std::numeric_limits<ParamInt>::max()) return fail(tr("%1 is too large for a whole-number key").arg(t));
          d.values.emplace_back(std::in_place_type<ParamInt>, static_cast<ParamInt>(v));
        } else {
          auto v = fileNumber(t);
          if (!v) return fail(tr("\"%1\" is not a number (write decimals with \".\")").arg(t));
          d.values.emplace_back(std::in_place_type<ParamReal>, *v);
        }
      }
    }
    // An empty or blank text box gives no values and fails here.
    if (d.values.empty()) return fail(tr("no values"));
  }
  // On failure checked() fills *problem with the reader's message, head removed.
  if (!checked(key_, d, problem)) return std::nullopt;
  return d;
}

std::optional<SampleRangeDraft> VaryRow::sampleRange(QString* problem) const {
  // Low 0 and high 1 stand until a number key's fields are read; a text key keeps them, so
  // sampleRangeProblem reports why it cannot be sampled.
  SampleRangeDraft r{std::string(key_.name), 0, 1, scale_->currentIndex() == 1};
  // A text key has no numbers: the reader says why it cannot be sampled.
  if (key_.type != ValueType::Text) {
    auto lo = fileNumber(from_->text()), hi = fileNumber(to_->text());
    if (!lo || !hi) {
      if (problem) *problem = tr("low and high must be numbers");
      return std::nullopt;
    }
    r.low = *lo;
    r.high = *hi;
  }
  // The method's own rules decide the range, for example whether log fits the low and high given;
  // an empty answer means it checks.
  if (const std::string why = sampleRangeProblem(method_, r); !why.empty()) {
    if (problem) *problem = QString::fromStdString(why);
    return std::nullopt;
  }
  return r;
}

QString VaryRow::checkText() const { return check_->text(); }

// count_ is reset first, so a failing check always leaves 0. A sampled row counts as one value; a
// list or range counts the reader's values.
void VaryRow::check() {
  QString problem;
  count_ = 0;
  QString text;
  bool advice = false;
  if (sampling_) {
    if (auto r = sampleRange(&problem)) {
      count_ = 1;
      // Advice is orange and does not fail the row: only one of low or high has to lie outside the
      // key's advised range.
      advice = !inRange(key_, r->low) || !inRange(key_, r->high);
      text = tr("sampled");
    }
  } else if (auto d = draft(&problem)) {
    auto values = checked(key_, *d, &problem);
    count_ = values ? static_cast<long long>(values->size()) : 0;
    if (values) {
      for (const KeyValue& v : *values)
        if (!std::holds_alternative<ParamText>(v))
          advice = advice || !inRange(key_, std::holds_alternative<ParamInt>(v) ? std::get<ParamInt>(v) : std::get<ParamReal>(v));
      QStringList shown;
      // At most four values are shown: six values read "6 values: a, b, c, d, …".
      for (std::size_t i = 0; i < values->size() && i < 4; ++i) shown << valueText((*values)[i]);
      text = tr("%n value(s)", nullptr, static_cast<int>(count_)) + QStringLiteral(": ") + shown.join(QStringLiteral(", ")) +
             (values->size() > 4 ? QStringLiteral(", …") : QString());
    }
  }
  // A problem is shown in red only when nothing was counted; a draft that checks leaves problem
  // empty.
  if (!problem.isEmpty() && count_ == 0) {
    check_->setText(problem);
    check_->setStyleSheet(QStringLiteral("color: rgb(170, 0, 0);"));
  } else if (advice) {
    check_->setText(text + tr(" (outside the advised range %1)").arg(QString::fromStdString(rangeText(key_))));
    check_->setStyleSheet(QStringLiteral("color: rgb(160, 90, 0);"));
  } else {
    check_->setText(text);
    check_->setStyleSheet(QString());
  }
  // changed runs after every check, including when nothing in the outcome moved.
  if (changed) changed();
}

// QLocale::c() makes "." the only decimal mark whatever the user's locale, so "0,5" fails; NaN and
// infinities are refused as well.
std::optional<double> fileNumber(const QString& text) {
  bool ok = false;
  const double v = QLocale::c().toDouble(text.trimmed(), &ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace pellumar::ui
