#include "ui/form_builder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <algorithm>

#include "params/catalogue.h"
#include "ui/flow_layout.h"

namespace pellumar::ui {
namespace {

quint64 cellKey(const Cell& c) { return (quint64(quint32(c.row)) << 32) | quint32(c.col); }

// Captions and choices longer than this may take two lines.
constexpr std::size_t kLongText = 40;

// A radio button cannot wrap its text: a long one is given two lines, split
// at the blank nearest its middle.
QString twoLinesIfLong(const QString& text) {
  if (text.size() <= 2 * static_cast<qsizetype>(kLongText) - 20 || text.contains('\n')) return text;
  const qsizetype middle = text.size() / 2;
  for (qsizetype d = 0; d < middle; ++d)
    for (qsizetype at : {middle - d, middle + d})
      if (at > 0 && at < text.size() && text[at] == ' ') return text.left(at) + '\n' + text.mid(at + 1);
  return text;
}

// A long caption: on one line where there is room, wrapped where the page
// is narrow. (A plain word-wrapped label would ask for two lines even on a
// wide page.)
class LongCaption : public QLabel {
 public:
  using QLabel::QLabel;
  QSize sizeHint() const override {
    const QMargins m = contentsMargins();
    const int one = fontMetrics().horizontalAdvance(text()) + m.left() + m.right() + 2 * margin() + 2;
    return {one, heightForWidth(one)};
  }
};

// A box for a long text (a file name): as wide as a path usually needs when
// there is room, narrower beside an open panel.
class WideLineEdit : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
  QSize sizeHint() const override { return {460, QLineEdit::sizeHint().height()}; }
  QSize minimumSizeHint() const override { return {200, QLineEdit::minimumSizeHint().height()}; }
};

}  // namespace

namespace {

// The innermost tab page holding w.
QWidget* tabPageOf(QWidget* w) {
  for (QWidget* p = w; p; p = p->parentWidget()) {
    QWidget* stack = p->parentWidget();
    if (stack && stack->parentWidget())
      if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()); tabs && tabs->indexOf(p) >= 0) return p;
  }
  return nullptr;
}

}  // namespace

int FormBuilder::numberBoxWidth(const QFont& font, bool whole) {
  // The boxes share a font or two: each measured once.
  for (const BoxWidth& known : boxWidths_)
    if (known.whole == whole && known.font == font) return known.width;
  const int width =
      QFontMetrics(font).horizontalAdvance(whole ? QStringLiteral("-2147483648") : QStringLiteral("-1.23456789012345E-05")) + 16;
  boxWidths_.append({font, whole, width});
  return width;
}

void FormBuilder::finish() {
  for (Container& c : containers_) {
    if (!c.flow) continue;
    // Reading order: the table's cells line by line.
    std::stable_sort(c.flowing.begin(), c.flowing.end(), [](const auto& a, const auto& b) {
      return a.first.row != b.first.row ? a.first.row < b.first.row : a.first.col < b.first.col;
    });
    // A tab control or a row of the whole grid starts a line of its own.
    for (const auto& [cell, w] : c.flowing)
      c.flow->addWidget(w, cell.col == 0 && (qobject_cast<QTabWidget*>(w) || cell.colSpan > 1));
  }
  nameRepeatedCaptions();
}

void FormBuilder::nameRepeatedCaptions() {
  QHash<QPair<QWidget*, QString>, int> uses;
  for (const auto& c : registry_.all())
    if (!c.widget->accessibleName().isEmpty()) ++uses[{tabPageOf(c.widget), c.widget->accessibleName()}];
  for (const auto& c : registry_.all()) {
    const QString name = c.widget->accessibleName();
    if (name.isEmpty() || !c.row->accessibleName.empty() || uses.value({tabPageOf(c.widget), name}) < 2) continue;
    for (QWidget* p = c.widget->parentWidget(); p; p = p->parentWidget())
      if (auto* group = qobject_cast<QGroupBox*>(p)) {
        c.widget->setAccessibleName(group->title() + QStringLiteral(" \u203A ") + name);
        if (auto* list = qobject_cast<QComboBox*>(c.widget); list && list->lineEdit())
          list->lineEdit()->setAccessibleName(c.widget->accessibleName());
        break;
      }
  }
}

void FormBuilder::addRoot(const QString& name, QWidget* widget) { roots_.insert(name, widget); }

FormBuilder::Container& FormBuilder::container(const QString& name) {
  auto it = containers_.find(name);
  if (it != containers_.end()) return *it;
  QWidget* w = registry_.widget(name);
  if (!w) w = roots_.value(name);
  Q_ASSERT_X(w, "FormBuilder", qPrintable("unknown parent " + name));
  Container c;
  c.widget = w;
  const BuiltControl* built = registry_.control(name);
  if (built && (built->row->kind == Kind::TabPage || built->row->kind == Kind::GroupBox)) {
    c.flow = new FlowLayout(w);
    c.flow->setSpacing(12);  // room between columns of captioned boxes
  } else {
    c.grid = new QGridLayout(w);
    c.grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  }
  return *containers_.insert(name, c);
}

QFormLayout* FormBuilder::form(Container& c, const Cell& cell) {
  auto key = cellKey(cell);
  if (auto it = c.forms.find(key); it != c.forms.end()) return *it;
  auto* f = new QFormLayout;
  f->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  // Too narrow for captions and boxes side by side (a panel open beside
  // the page): the boxes go below their captions rather than off the page.
  // In a flowing container the flow decides for the whole form; elsewhere
  // each row wraps on its own.
  f->setRowWrapPolicy(c.grid ? QFormLayout::WrapLongRows : QFormLayout::DontWrapRows);
  f->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  if (c.grid) {
    c.grid->addLayout(f, cell.row, cell.col, cell.rowSpan, cell.colSpan, Qt::AlignTop | Qt::AlignLeft);
  } else {
    auto* panel = new QWidget(c.widget);
    panel->setLayout(f);
    f->setContentsMargins(0, 0, 0, 0);
    c.flowing.append({cell, panel});
  }
  c.forms.insert(key, f);
  return f;
}

QString FormBuilder::captionOf(const ControlRow& row) {
  if (row.bind != Bind::Choice || row.kind != Kind::RadioButton) return tableText(row.caption);
  const auto& choices = findKey(row.key)->choices;
  const int i = choicesUsed_[tableText(row.key)]++;
  Q_ASSERT_X(i < static_cast<int>(choices.size()), "FormBuilder", "more buttons than choices");
  return tableText(choices[i].label);
}

QWidget* FormBuilder::make(const ControlRow& row, QWidget* parent) {
  const QString caption = captionOf(row);
  switch (row.kind) {
    case Kind::TabControl: return new QTabWidget(parent);
    case Kind::TabPage: return nullptr;  // made by the tab control
    case Kind::GroupBox: return new QGroupBox(caption, parent);
    case Kind::Label: {
      auto* l = new QLabel(caption, parent);
      l->setWordWrap(caption.contains('\n') || caption.size() > 60);
      if (row.flags & Note) {
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l->setAutoFillBackground(true);
        l->setBackgroundRole(QPalette::Midlight);
        l->setMargin(6);
      }
      return l;
    }
    case Kind::TextBox: {
      auto* e = (row.flags & Wide) ? new WideLineEdit(tableText(row.initial), parent)
                                   : new QLineEdit(tableText(row.initial), parent);
      e->setAlignment((row.flags & AlignLeft) ? Qt::AlignLeft : Qt::AlignRight);
      e->setReadOnly(row.flags & ReadOnly);
      if (!(row.flags & Wide)) {
        // Room for the longest value the box can hold: a 32-bit whole number,
        // or 15 significant digits with sign and exponent.
        const CatalogueKey* key = findKey(row.key);
        const bool whole = key ? key->type == ValueType::Int : (row.flags & Whole) || !row.key.empty();
        e->setFixedWidth(numberBoxWidth(e->font(), whole));
      }
      // A value the window puts in shows from its start; typing is left alone.
      QObject::connect(e, &QLineEdit::cursorPositionChanged, e, [e](int, int now) {
        if (now != 0 && !e->hasFocus() && !e->hasSelectedText()) e->setCursorPosition(0);
      });
      return e;
    }
    case Kind::CheckBox: {
      auto* b = new QCheckBox((row.flags & CaptionLabel) ? QString() : caption, parent);
      b->setChecked(row.flags & Checked);
      if (row.flags & BoxRight) b->setLayoutDirection(Qt::RightToLeft);
      return b;
    }
    case Kind::RadioButton: {
      auto* b = new QRadioButton(twoLinesIfLong(caption), parent);
      b->setChecked(row.flags & Checked);
      return b;
    }
    case Kind::ComboBox: {
      auto* c = new QComboBox(parent);
      if (const CatalogueKey* key = findKey(row.key))
        for (const Choice& choice : key->choices) c->addItem(tableText(choice.label));
      c->setEditable(row.flags & Editable);
      c->setInsertPolicy(QComboBox::NoInsert);
      c->setMaximumWidth(170);
      return c;
    }
    case Kind::SpinBox: {
      auto* s = new QSpinBox(parent);
      s->setRange(0, 100);
      s->setValue(tableText(row.initial).toInt());
      s->setMinimumWidth(70);
      return s;
    }
    case Kind::Button: return new QPushButton(caption, parent);
  }
  return nullptr;
}

void FormBuilder::build(PageTable rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ControlRow& row = rows[i];
    const QString name = tableText(row.name);

    if (row.kind == Kind::TabPage) {
      auto* tabs = registry_.get<QTabWidget>(tableText(row.parent));
      Q_ASSERT(tabs);
      auto* page = new QWidget;
      page->setObjectName(name);
      // Top-level pages scroll when their content is larger than the window.
      if (tabs->objectName() == QLatin1String("tabControl1")) {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(name + QStringLiteral("_Scroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // No stop of its own for Tab, where nothing would show the focus:
        // a control that takes the focus is scrolled into view anyway.
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->setWidget(page);
        tabs->addTab(scroll, tableText(row.caption));
      } else {
        tabs->addTab(page, tableText(row.caption));
      }
      if (row.flags & Disabled) {
        page->setEnabled(false);
        tabs->setTabEnabled(tabs->count() - 1, false);
      }
      registry_.add(&row, page, nullptr);
      continue;
    }

    Container& parent = container(tableText(row.parent));
    QWidget* w = make(row, parent.widget);
    w->setObjectName(name);
    if (row.kind == Kind::TabControl && parent.flow) {
      // A tab control is a cell of its own; it takes the line's whole width
      // when it starts one.
      parent.flowing.append({row.cell, w});
      registry_.add(&row, w, nullptr);
      continue;
    }
    if (!row.tip.empty()) w->setToolTip(tableText(row.tip));
    if (row.flags & Disabled) w->setEnabled(false);

    // A caption label goes before text boxes, combo and spin boxes, and bare check boxes.
    QLabel* label = nullptr;
    const bool captioned = (row.kind == Kind::TextBox || row.kind == Kind::ComboBox ||
                            row.kind == Kind::SpinBox ||
                            (row.kind == Kind::CheckBox && (row.flags & CaptionLabel))) &&
                           !row.caption.empty();
    if (captioned) {
      // A long caption wraps when the page is narrow (a panel open beside
      // it) instead of pushing the page wider than the window.
      const bool longCaption = row.caption.size() > kLongText;
      label = longCaption ? new LongCaption(tableText(row.caption), parent.widget)
                          : new QLabel(tableText(row.caption), parent.widget);
      label->setWordWrap(longCaption);
      label->setBuddy(w);
      if (!row.captionName.empty()) label->setObjectName(tableText(row.captionName));
      if (!row.captionTip.empty()) label->setToolTip(tableText(row.captionTip));
      if (row.flags & Disabled) label->setEnabled(false);
    } else if (!row.captionTip.empty()) {
      w->setToolTip(tableText(row.captionTip));
    }
    if (!label && rowLabel_ && (row.flags & SameRow) && row.kind == Kind::TextBox) {
      // "rows [0] to [4]": the label within the row captions the box after it.
      label = rowLabel_;
      label->setBuddy(w);
    }
    rowLabel_ = row.kind == Kind::Label && (row.flags & SameRow) ? static_cast<QLabel*>(w) : nullptr;
    if (!row.accessibleName.empty()) w->setAccessibleName(tableText(row.accessibleName));
    else if (!row.caption.empty()) w->setAccessibleName(tableText(row.caption).trimmed());
    else if (auto* b = qobject_cast<QRadioButton*>(w); b && row.bind == Bind::Choice)
      w->setAccessibleName(b->text().replace('\n', ' '));
    // An editable list's editor takes the focus: it answers to the caption too.
    if (auto* list = qobject_cast<QComboBox*>(w); list && list->lineEdit())
      list->lineEdit()->setAccessibleName(w->accessibleName());

    if (row.flags & SameRow) {
      if (lastRowBox_) {
        if (label) lastRowBox_->addWidget(label);
        lastRowBox_->addWidget(w);
      }
    } else if (row.flags & PairWithPrevious) {
      // The previous control (a button) stands in the caption column.
      form(parent, row.cell)->addRow(lastRowField_, w);
      if (auto* b = qobject_cast<QPushButton*>(lastRowField_)) w->setAccessibleName(b->text());
      lastRowField_ = nullptr;
    } else {
      QFormLayout* f = form(parent, row.cell);
      const bool next = i + 1 < rows.size();
      lastRowBox_ = nullptr;
      if (next && (rows[i + 1].flags & SameRow)) {
        // Later controls continue this row in a box of their own.
        auto* field = new QWidget(parent.widget);
        lastRowBox_ = new QHBoxLayout(field);
        lastRowBox_->setContentsMargins(0, 0, 0, 0);
        lastRowBox_->setAlignment(Qt::AlignLeft);
        lastRowBox_->addWidget(w);
        if (label) f->addRow(label, field);
        else f->addRow(field);
      } else if (next && (rows[i + 1].flags & PairWithPrevious)) {
        lastRowField_ = w;  // placed with the next row
      } else if (label) {
        f->addRow(label, w);
      } else {
        f->addRow(w);
      }
    }
    registry_.add(&row, w, label);
  }
}

}  // namespace pellumar::ui
