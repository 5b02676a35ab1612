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

#include "params/catalogue.h"

namespace pellumar::ui {
namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

quint64 cellKey(const Cell& c) { return (quint64(quint32(c.row)) << 32) | quint32(c.col); }

}  // namespace

void WidgetRegistry::add(const ControlRow* row, QWidget* widget, QLabel* caption) {
  byName_.insert(qs(row->name), controls_.size());
  byWidget_.insert(widget, controls_.size());
  controls_.push_back({row, widget, caption});
}

QWidget* WidgetRegistry::widget(const QString& name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : controls_[*it].widget;
}

const BuiltControl* WidgetRegistry::control(const QString& name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : &controls_[*it];
}

const BuiltControl* WidgetRegistry::control(const QWidget* w) const {
  auto it = byWidget_.find(w);
  return it == byWidget_.end() ? nullptr : &controls_[*it];
}

QString captionText(const BuiltControl& c) {
  QString text = c.widget->accessibleName();
  if (text.isEmpty()) text = qs(c.row->caption).trimmed();
  if (text.isEmpty()) text = qs(c.row->name);
  return text;
}

QString pagePath(const BuiltControl& c) {
  QStringList parts;
  for (QWidget* w = c.widget; w; w = w->parentWidget()) {
    QWidget* parent = w->parentWidget();
    // A tab page's parent is the tab widget's internal stack.
    if (parent && parent->parentWidget())
      if (auto* tabs = qobject_cast<QTabWidget*>(parent->parentWidget())) {
        int i = tabs->indexOf(w);
        if (i >= 0) parts.prepend(tabs->tabText(i).trimmed());
      }
  }
  return parts.join(QStringLiteral(" \u203A "));
}

QString controlPath(const BuiltControl& c) {
  const QString page = pagePath(c);
  return page.isEmpty() ? captionText(c) : page + QStringLiteral(" \u203A ") + captionText(c);
}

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
  c.grid = new QGridLayout(w);
  c.grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  return *containers_.insert(name, c);
}

QFormLayout* FormBuilder::form(Container& c, const Cell& cell) {
  auto key = cellKey(cell);
  if (auto it = c.forms.find(key); it != c.forms.end()) return *it;
  auto* f = new QFormLayout;
  f->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  f->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  c.grid->addLayout(f, cell.row, cell.col, cell.rowSpan, cell.colSpan, Qt::AlignTop | Qt::AlignLeft);
  c.forms.insert(key, f);
  return f;
}

QWidget* FormBuilder::make(const ControlRow& row, QWidget* parent) {
  const QString caption = qs(row.caption);
  switch (row.kind) {
    case Kind::TabControl: return new QTabWidget(parent);
    case Kind::TabPage: return nullptr;  // made by the tab control
    case Kind::GroupBox: return new QGroupBox(caption, parent);
    case Kind::Panel: return new QWidget(parent);
    case Kind::Label: {
      auto* l = new QLabel(caption, parent);
      l->setWordWrap(caption.contains('\n') || caption.size() > 60);
      return l;
    }
    case Kind::TextBox: {
      auto* e = new QLineEdit(qs(row.initial), parent);
      e->setAlignment((row.flags & AlignLeft) ? Qt::AlignLeft : Qt::AlignRight);
      e->setReadOnly(row.flags & ReadOnly);
      if (row.flags & Wide) {
        e->setMinimumWidth(460);
      } else {
        // Room for the longest value the box can hold: a 32-bit whole number,
        // or 15 significant digits with sign and exponent.
        const CatalogueKey* key = findKey(row.key);
        const bool whole = key ? key->type == ValueType::Int : (row.flags & Whole) || !row.key.empty();
        e->setFixedWidth(e->fontMetrics().horizontalAdvance(
                             whole ? QStringLiteral("-2147483648") : QStringLiteral("-1.23456789012345E-05")) +
                         16);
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
      auto* b = new QRadioButton(caption, parent);
      b->setChecked(row.flags & Checked);
      return b;
    }
    case Kind::ComboBox: {
      auto* c = new QComboBox(parent);
      c->addItems(qs(row.initial).split('|'));
      c->setEditable(row.flags & Editable);
      c->setInsertPolicy(QComboBox::NoInsert);
      c->setCurrentIndex(row.code);
      c->setMaximumWidth(170);
      return c;
    }
    case Kind::SpinBox: {
      auto* s = new QSpinBox(parent);
      s->setRange(0, 100);
      s->setValue(qs(row.initial).toInt());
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
    const QString name = qs(row.name);

    if (row.kind == Kind::TabPage) {
      auto* tabs = registry_.get<QTabWidget>(qs(row.parent));
      Q_ASSERT(tabs);
      auto* page = new QWidget;
      page->setObjectName(name);
      // Top-level pages scroll when their content is larger than the window.
      if (tabs->objectName() == QLatin1String("tabControl1")) {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(name + QStringLiteral("_Scroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(page);
        tabs->addTab(scroll, qs(row.caption));
      } else {
        tabs->addTab(page, qs(row.caption));
      }
      if (row.flags & Disabled) {
        page->setEnabled(false);
        tabs->setTabEnabled(tabs->count() - 1, false);
      }
      registry_.add(&row, page, nullptr);
      continue;
    }

    Container& parent = container(qs(row.parent));
    QWidget* w = make(row, parent.widget);
    w->setObjectName(name);
    if (!row.tip.empty()) w->setToolTip(qs(row.tip));
    if (row.flags & Disabled) w->setEnabled(false);

    // A caption label goes before text boxes, combo and spin boxes, and bare check boxes.
    QLabel* label = nullptr;
    const bool captioned = (row.kind == Kind::TextBox || row.kind == Kind::ComboBox ||
                            row.kind == Kind::SpinBox ||
                            (row.kind == Kind::CheckBox && (row.flags & CaptionLabel))) &&
                           !row.caption.empty();
    if (captioned) {
      label = new QLabel(qs(row.caption), parent.widget);
      label->setBuddy(w);
      if (!row.captionName.empty()) label->setObjectName(qs(row.captionName));
      if (!row.captionTip.empty()) label->setToolTip(qs(row.captionTip));
      if (row.flags & Disabled) label->setEnabled(false);
    } else if (!row.captionTip.empty()) {
      w->setToolTip(qs(row.captionTip));
    }
    if (!row.accessibleName.empty()) w->setAccessibleName(qs(row.accessibleName));
    else if (!row.caption.empty()) w->setAccessibleName(qs(row.caption).trimmed());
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
