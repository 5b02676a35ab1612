/*
 * Keeps marks beside each bound control that show whether what it would save differs from the
 * built-in defaults, differs from the loaded file, or does not convert. The constructor maps each
 * bound widget, and an editable list's line edit, to its adapter. It gives each captioned control
 * a mark label in room kept at the caption's end and records the buttons of uncaptioned ones. It
 * also connects every control's edit signals to a single-shot timer. When the timer fires, compare
 * reads all controls through Binding::current, sets each control's marks, then the tab titles and
 * window title, and emits changed.
 */
#include "ui/change_marks.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QSpinBox>
#include <QTabWidget>
#include <algorithm>
#include <unordered_map>


namespace pellumar::ui {
namespace {

// Property names under which a button keeps its own text and tool tip from the first time it
// carries marks, so each later pass rebuilds its text from these instead of appending marks to
// marks.
const char* const kPlainText = "pellumarTextWithoutMarks";
const char* const kPlainTip = "pellumarTipWithoutMarks";

}  // namespace

QString marksLegend() {
  return QObject::tr("%1 differs from the built-in default\n%2 differs from the loaded file\n%3 does not convert")
      .arg(kDefaultMark, kLoadedMark, kInvalidMark);
}

QColor markColour(const QPalette& palette, bool invalid) {
  // Dark marks on a light page, light ones on a dark page: either way at
  // least the contrast of body text (4.5 : 1), in high-contrast palettes too.
  const bool darkPage = palette.color(QPalette::Window).lightnessF() < 0.5;
  if (invalid) return darkPage ? QColor(0xFF, 0x8A, 0x80) : QColor(0xB0, 0x00, 0x20);
  return darkPage ? QColor(0x8A, 0xB4, 0xF8) : QColor(0x00, 0x50, 0xA0);
}

// Returns "(empty)" for an empty text. When the text equals the decimal code of one of the key's
// choices, it returns that choice's label with the code, e.g. "2" for a choice with code 2 gives
// "<label> (2)". Any other text comes back unchanged.
QString shownValue(const CatalogueKey& key, const std::string& text) {
  if (text.empty()) return QObject::tr("(empty)");
  const QString value = QString::fromLocal8Bit(text.c_str());
  for (const Choice& c : key.choices)
    if (value == QString::number(c.code)) return QStringLiteral("%1 (%2)").arg(tableText(c.label), value);
  return value;
}

ChangeMarks::ChangeMarks(QMainWindow& window, WindowContext& context, const Binding& binding)
    : QObject(&window), window_(window), ctx_(context), binding_(binding) {
  timer_.setSingleShot(true);
  timer_.setInterval(120);  // a pause in typing, not every key
  connect(&timer_, &QTimer::timeout, this, &ChangeMarks::refresh);

  // Key name to adapter, so each registry row finds its adapter; at() throws when a bound row's
  // key has no adapter, so every bound row needs one.
  std::unordered_map<std::string_view, const BoundControl*> byKey;
  for (const auto& adapter : binding_.adapters()) byKey.emplace(adapter->key().name, adapter.get());
  for (const auto& c : ctx_.registry.all()) {
    if (c.row->bind == Bind::None) continue;
    const BoundControl* b = byKey.at(c.row->key);
    // Both the list and its line edit map to the adapter, so a context menu or marksOf works from
    // whichever widget was hit.
    adapters_.insert(c.widget, b);
    if (auto* list = qobject_cast<QComboBox*>(c.widget); list && list->lineEdit()) adapters_.insert(list->lineEdit(), b);
    // Uncaptioned buttons gather per adapter: all the buttons of a radio group land in one list,
    // and a check box forms a list of one.
    if (auto* button = qobject_cast<QAbstractButton*>(c.widget); button && !c.caption) buttons_[b] << button;
  }
  for (const auto& c : ctx_.registry.all())
    if (auto* tabs = qobject_cast<QTabWidget*>(c.widget)) tabWidgets_ << tabs;
  // The captions share a font or two: each measured once.
  struct MarkFont {
    QFont caption;
    int room;
  };
  // Each distinct caption font is measured once, and each entry's room is wide enough for the
  // default and loaded marks together plus 4 pixels.
  QList<MarkFont> markFonts;
  for (const auto& adapter : binding_.adapters()) {
    const BoundControl* b = adapter.get();
    // Adapters whose buttons were recorded as uncaptioned get no label; their marks go into the
    // button text in showMarks.
    if (QLabel* caption = b->control().caption; caption && !buttons_.contains(b)) {
      // The marks sit in room kept at the caption's end, so that they come
      // and go without moving anything.
      auto* mark = new QLabel(caption);
      mark->setObjectName(QStringLiteral("changeMark"));
      mark->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // At the caption's own size, so that the marks read as well as it.
      const QFont& font = caption->font();
      auto known = std::find_if(markFonts.begin(), markFonts.end(), [&](const MarkFont& f) { return f.caption == font; });
      if (known == markFonts.end()) {
        markFonts.append({font, QFontMetrics(font).horizontalAdvance(kDefaultMark + kLoadedMark) + 4});
        known = markFonts.end() - 1;
      }
      const int room = known->room;
      // Widening the caption's right margin by the room keeps its text from running under the
      // mark, and the caption's size does not change when marks come and go.
      QMargins m = caption->contentsMargins();
      m.setRight(m.right() + room);
      caption->setContentsMargins(m);
      mark->setFixedWidth(room);
      // eventFilter keeps the mark flush with the caption's right edge after every resize.
      caption->installEventFilter(this);
      markLabels_.insert(b, mark);
    }
  }

  // Every registry control is watched, bound or not. Each edit restarts the single-shot timer, so
  // a burst of keystrokes leads to one compare once they pause.
  for (const auto& c : ctx_.registry.all()) {
    QWidget* w = c.widget;
    const bool bound = c.row->bind != Bind::None;
    auto edited = [this, bound] {
      if (!bound) ctx_.document.townMayHaveChanged();  // the town's own pages and buttons
      schedule();
    };
    if (auto* e = qobject_cast<QLineEdit*>(w)) connect(e, &QLineEdit::textChanged, this, edited);
    else if (auto* l = qobject_cast<QComboBox*>(w)) {
      connect(l, &QComboBox::currentIndexChanged, this, edited);
      connect(l, &QComboBox::editTextChanged, this, edited);
    } else if (auto* s = qobject_cast<QSpinBox*>(w)) connect(s, &QSpinBox::valueChanged, this, edited);
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      // A click that toggles a button fires both signals, but both only restart the timer, so one
      // compare follows.
      connect(b, &QAbstractButton::toggled, this, edited);
      connect(b, &QAbstractButton::clicked, this, edited);
    }
  }

  // Each mapped widget, line edits included, gets its own menu per request; contextMenuFor leaves
  // ownership with the caller, so it is deleted once exec returns.
  for (auto it = adapters_.begin(); it != adapters_.end(); ++it) {
    QWidget* w = const_cast<QWidget*>(it.key());
    w->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint& at) {
      QMenu* menu = contextMenuFor(w);
      menu->exec(w->mapToGlobal(at));
      delete menu;
    });
  }

  // What the controls hold now is what "loaded" means until a file is.
  ctx_.document.takeTownAsLoaded();
  compare(true);
}

// On a caption's resize, its direct child named changeMark is set over the caption's full height
// at its right edge; the event is then passed on unchanged.
bool ChangeMarks::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize)
    if (auto* caption = qobject_cast<QLabel*>(watched))
      if (auto* mark = caption->findChild<QLabel*>(QStringLiteral("changeMark"), Qt::FindDirectChildrenOnly))
        mark->setGeometry(caption->width() - mark->width(), 0, mark->width(), caption->height());
  return QObject::eventFilter(watched, event);
}

// Only the file name part of the document's configuration path, and "" while that path is empty.
QString ChangeMarks::loadedName() const {
  return QFileInfo(QString::fromLocal8Bit(ctx_.document.configurationFile.c_str())).fileName();
}

// The town flag is not used here: only a configuration load or save resets what the configuration
// compares with.
void ChangeMarks::takeLoaded(bool configuration, bool) {
  // The document took the town as loaded itself.
  compare(configuration);
}

void ChangeMarks::refresh() { compare(false); }

// Stopping the timer keeps an edit waiting for it from causing a second, identical compare.
void ChangeMarks::compare(bool takeAsLoaded) {
  timer_.stop();
  std::vector<const BoundControl*> failed;
  // The document's parameters are the base, so a control that does not convert keeps the stored
  // value in now_ and is listed in failed.
  now_ = binding_.current(ctx_.document.parameters, &failed);
  // What the controls show of a file just loaded or saved is what later
  // values compare with.
  if (takeAsLoaded) ctx_.document.takeAsLoaded(now_);
  const ParameterStore& loaded = ctx_.document.loadedParameters();
  // A box whose text does not convert is an edit too: it is not what was
  // loaded, whatever the store still holds.
  configurationEdited_ = !failed.empty() || ctx_.document.configurationEdited(now_);
  for (const auto& adapter : binding_.adapters()) {
    const BoundControl* b = adapter.get();
    int marks = 0;
    // A control in failed carries only Invalid: its value would be the base's, so comparing it
    // would mislead.
    if (std::find(failed.begin(), failed.end(), b) != failed.end()) marks = Invalid;
    else
      for (const CatalogueKey* k : {&b->key(), b->secondKey()}) {
        if (!k) continue;
        const std::string v = valueText(now_, *k);
        if (v != valueText(defaults_, *k)) marks |= NotDefault;
        if (v != valueText(loaded, *k)) marks |= NotLoaded;
      }
    showMarks(*b, marks);
  }
  ctx_.document.townEdited();
  markTabs();
  showTitle();
  emit changed();
}

// The invalid mark replaces the other two. Otherwise the default mark comes before the loaded
// mark, and the tip has one line per mark naming the value compared with.
void ChangeMarks::showMarks(const BoundControl& b, int marks) {
  const CatalogueKey& key = b.key();
  QString text;
  QStringList why;
  if (marks & Invalid) {
    text = kInvalidMark;
    why << tr("%1 This text does not convert: saving would stop here.").arg(kInvalidMark);
  } else {
    if (marks & NotDefault) {
      text += kDefaultMark;
      why << tr("%1 Differs from the built-in default (%2).").arg(kDefaultMark, shownValue(key, valueText(defaults_, key)));
    }
    if (marks & NotLoaded) {
      text += kLoadedMark;
      const QString file = loadedName();
      // With no file loaded, "loaded" is what the controls held when the window opened, so the tip
      // says so instead of naming a file.
      why << (file.isEmpty() ? tr("%1 Changed since the window opened (was %2).").arg(kLoadedMark, shownValue(key, valueText(loaded(), key)))
                             : tr("%1 Differs from the loaded file %2 (%3).").arg(kLoadedMark, file, shownValue(key, valueText(loaded(), key))));
    }
  }
  const QString tip = why.join('\n');
  // The marks are recorded before any early return, so markTabs and marksOf see them even when the
  // label needs no change.
  marks_.insert(&b, marks);
  if (QLabel* mark = markLabels_.value(&b)) {
    // Every change here relays the caption's page out: only what differs
    // is set (at the start, with nothing changed, none).
    if (mark->text() == text && mark->toolTip() == tip) return;
    mark->setText(text);
    mark->setToolTip(tip);
    mark->setAccessibleName(tip);
    const QString colour = QStringLiteral("color: %1;").arg(markColour(mark->palette(), marks & Invalid).name());
    // The colour follows the Invalid bit, so it is reset when a label moves between invalid and
    // other marks. An empty label keeps its last style, which shows nothing.
    if (!text.isEmpty() && mark->styleSheet() != colour) mark->setStyleSheet(colour);
    return;
  }
  // A check box or radio group without a caption label: the marks follow
  // its text, on the button that is chosen.
  const auto buttons = buttons_.value(&b);
  // The first button carries the marks by default. In a group of more than one, the checked button
  // carries them instead, so a single check box carries them whether checked or not.
  QAbstractButton* carrier = buttons.isEmpty() ? nullptr : buttons.first();
  for (auto* button : buttons)
    if (button->isChecked() && buttons.size() > 1) carrier = button;
  for (auto* button : buttons) {
    const bool carries = button == carrier && !text.isEmpty();
    // A button's own text and tip are saved the first time it carries marks. A button that has
    // never carried any is left untouched.
    if (!button->property(kPlainText).isValid()) {
      if (!carries) continue;  // never marked: it shows its own text and tip
      button->setProperty(kPlainText, button->text());
      button->setProperty(kPlainTip, button->toolTip());
    }
    const QString plain = button->property(kPlainText).toString();
    const QString plainTip = button->property(kPlainTip).toString();
    // Two spaces separate the marks from the button's own text, e.g. "<text>  ◆✎". A button that
    // does not carry them goes back to its saved text.
    const QString shown = carries ? plain + QStringLiteral("  ") + text : plain;
    if (button->text() != shown) button->setText(shown);
    const QString shownTip = carries ? plainTip + QStringLiteral("\n\n") + tip : plainTip;
    if (button->toolTip() != shownTip) button->setToolTip(shownTip);
  }
}

// A tab gets the loaded mark when its page holds a control marked NotLoaded or Invalid; NotDefault
// alone does not mark a tab.
void ChangeMarks::markTabs() {
  QList<QWidget*> edited;
  for (auto it = marks_.begin(); it != marks_.end(); ++it)
    if (it.value() & (NotLoaded | Invalid)) edited << it.key()->control().widget;
  for (QTabWidget* tabs : tabWidgets_)
    for (int i = 0; i < tabs->count(); ++i) {
      QWidget* page = tabs->widget(i);
      bool any = false;
      for (QWidget* w : edited) any = any || page->isAncestorOf(w);
      // withoutTabMark gives the title without an earlier mark, so the mark is added once and
      // removed when nothing under the page is edited.
      const QString plain = withoutTabMark(tabs->tabText(i));
      const QString shown = any ? plain + QStringLiteral(" ") + kLoadedMark : plain;
      if (tabs->tabText(i) != shown) tabs->setTabText(i, shown);
    }
}

void ChangeMarks::showTitle() {
  const QString file = loadedName();
  // Qt shows the "[*]" placeholder only while the window is marked modified, which holds when
  // either the configuration or the town is edited.
  window_.setWindowTitle(tr("%1[*] \u2014 Pellumar").arg(file.isEmpty() ? tr("Built-in defaults") : file));
  window_.setWindowModified(configurationEdited_ || ctx_.document.townEdited());
}

// 0 for an unknown object name, an unmapped widget, or an adapter not yet compared.
int ChangeMarks::marksOf(const QString& control) const {
  const BoundControl* b = adapters_.value(ctx_.registry.widget(control));
  return b ? marks_.value(b, 0) : 0;
}

// Linear search over the adapters. The checked button is returned when the adapter has recorded
// buttons and one is checked; otherwise the adapter's own widget is returned, and nullptr when no
// adapter has the key.
QWidget* ChangeMarks::widgetOf(std::string_view key) const {
  for (const auto& adapter : binding_.adapters()) {
    if (adapter->key().name != key) continue;
    const auto buttons = buttons_.value(adapter.get());
    for (auto* b : buttons)
      if (b->isChecked()) return b;
    return adapter->control().widget;
  }
  return nullptr;
}

// The adapters are held as const, but show writes into the control; refresh then compares at once
// instead of waiting for the timer.
void ChangeMarks::resetToDefault(const BoundControl& b) {
  const_cast<BoundControl&>(b).show(defaults_);
  refresh();
}

void ChangeMarks::revertToLoaded(const BoundControl& b) {
  const_cast<BoundControl&>(b).show(loaded());
  refresh();
}

// A text box starts from its standard menu and other widgets from an empty one. A widget with no
// adapter gets only that menu.
QMenu* ChangeMarks::contextMenuFor(QWidget* w) {
  auto* edit = qobject_cast<QLineEdit*>(w);
  QMenu* menu = edit ? edit->createStandardContextMenu() : new QMenu(w);
  const BoundControl* b = adapters_.value(w);
  if (!b) return menu;
  // Comparing first makes the enabled states and values below reflect edits still waiting for the
  // timer.
  refresh();
  const int marks = marks_.value(b, 0);
  const CatalogueKey& key = b->key();
  if (!menu->isEmpty()) menu->addSeparator();
  QAction* reset = menu->addAction(tr("Reset to built-in default (%1)").arg(shownValue(key, valueText(defaults_, key))));
  // Reset is offered when the value differs from the default or does not convert; revert when it
  // differs from the loaded value or does not convert.
  reset->setEnabled(marks & (NotDefault | Invalid));
  connect(reset, &QAction::triggered, this, [this, b] { resetToDefault(*b); });
  QAction* revert = menu->addAction(tr("Revert to loaded value (%1)").arg(shownValue(key, valueText(loaded(), key))));
  revert->setEnabled(marks & (NotLoaded | Invalid));
  connect(revert, &QAction::triggered, this, [this, b] { revertToLoaded(*b); });
  // The further commands are optional and are added only when the window has set them.
  if (addKeyCommands) {
    menu->addSeparator();
    addKeyCommands(*menu, key);
  }
  return menu;
}

}  // namespace pellumar::ui

#include "ui/moc_change_marks.cpp"
