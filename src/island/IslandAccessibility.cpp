/*
 * Exposes the island view's painted controls to assistive technology through Qt's accessibility
 * framework. installFactory registers a factory that gives each IslandView an IslandAccessible
 * root. Its children come from entries: the card element during a celebration, each control with a
 * nonempty layout rect, then the view's other child widgets. Open line edits stand in for the
 * controls they edit. Painted controls are IslandElementAccessible objects holding only the view
 * and a control, and they read name, role, value and state live through describe. The root caches
 * one registered interface id per control slot. Notifier::update compares a snapshot of the
 * painted entries with the previous call's and posts events for the differences.
 */
#include "island/IslandAccessibility.h"

#include <QLineEdit>
#include <QMenu>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "island/IslandState.h"
#include "island/IslandViewText.h"
#include "preferences/AppPreferences.h"
#include "support/AccessibleEvents.h"
#include "timer/TimerModel.h"

namespace tw {

namespace islandaccess {

namespace {

namespace T = islandtext;
using C = IslandControl;
using Mode = TimerModel::Mode;

using accessibleevents::listening;
using accessibleevents::post;

// These bounds decide when a stepper is disabled and clamp values set through the value interface.
constexpr int kMinMinutes = IslandActions::minMinutes;
constexpr int kMaxMinutes = IslandActions::maxMinutes;

// Qt asks the factory about every object. Only IslandView widgets get an interface here; returning
// null leaves other objects to Qt's own handling.
QAccessibleInterface* islandFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("tw::IslandView") && object && object->isWidgetType())
        return new IslandAccessible(static_cast<IslandView*>(object));
    return nullptr;
}

// A line edit counts only while it exists and is shown; a hidden one drops out of entries, and its
// painted control is listed in its place.
bool fieldOpen(const QLineEdit* field) {
    return field && !field->isHidden();
}

// Every part of a chip maps to the mode it edits. The chip cases in describe and the value methods
// dereference the result only for these controls.
std::optional<Mode> chipMode(C c) {
    switch (c) {
        case C::focusChip:
        case C::focusMinus:
        case C::focusValue:
        case C::focusPlus:
            return Mode::focus;
        case C::breakChip:
        case C::breakMinus:
        case C::breakValue:
        case C::breakPlus:
            return Mode::rest;
        default:
            return std::nullopt;
    }
}

int minutes(const IslandView& v, Mode mode) {
    const TimerModel& m = v.actions().model();
    return static_cast<int>(mode == Mode::focus ? m.focusMinutes() : m.breakMinutes());
}

// What one element says about itself, read live from the view.
struct Info {
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    QString help;
    QString value;
    bool pressable = false;
    QString pressLabel;  // what "Press" does, when it is more than a click
    bool focusable = false;
    bool checkable = false;
    bool checked = false;
    bool selected = false;
    bool disabled = false;
    bool editable = false;
};

// The card's spoken lines are title and subtitle, then summary and top distraction only when
// figures are shown. Thanks is added only when the sent quote belongs to this card's id, so a
// quote sent on an earlier card does not thank on a new one. It is empty when no celebration is
// showing.
QStringList cardLines(const IslandView& v) {
    const auto& card = v.actions().island().celebration();
    if (!card) return {};
    QStringList lines{card->title(), card->subtitle()};
    if (card->showsFigures()) {
        lines << card->summaryLine();
        if (const auto top = card->topDistractionLine()) lines << *top;
    }
    const auto& quote = v.actions().quoteState();
    if (card->showQuotePrompt && quote.sent && quote.cardID == card->id)
        lines << celebration::quote::thanks();
    return lines;
}

// Every element starts with the layout's help text as both help and description. The button helper
// also makes help the name, and any element still unnamed at the end falls back to help.
Info describe(const IslandView& v, C c) {
    Info i;
    const IslandLayout& layout = v.layout();
    const IslandContent content = layout.content;
    const TimerModel& model = v.actions().model();
    i.help = layout.help(c);
    i.description = i.help;
    const auto button = [&](QAccessible::Role role = QAccessible::PushButton) {
        i.role = role;
        i.name = i.help;
        i.pressable = true;
        i.focusable = true;
    };
    // The card reads as one group named by all its lines. It is pressable only when it shows
    // figures, has an onStartBreak and the start-break control is laid out; pressing it then
    // activates startBreak through doAction.
    if (c == card) {
        const auto& celebrationCard = v.actions().island().celebration();
        i.role = QAccessible::Grouping;
        i.name = T::spokenJoin(cardLines(v));
        i.description.clear();
        i.help.clear();
        if (celebrationCard && celebrationCard->showsFigures() && celebrationCard->onStartBreak &&
            !layout.rect(C::startBreak).isEmpty()) {
            i.pressable = true;
            i.focusable = true;
            i.pressLabel = QStringLiteral("Start break");
        }
        return i;
    }
    switch (c) {
        case C::detach:
        case C::settings:
        case C::reset:
        case C::startPause:
        case C::skip:
        case C::startBreak:
            button();
            break;
        case C::moreActions:
            button(QAccessible::ButtonMenu);
            break;
        case C::phaseFocus:
        case C::phaseBreak: {
            const Mode mode = c == C::phaseFocus ? Mode::focus : Mode::rest;
            button(QAccessible::RadioButton);
            i.name = T::phaseSegmentName(TimerModel::title(mode));
            i.checkable = true;
            i.checked = model.mode() == mode;
            i.value = T::selectionValue(i.checked);
            break;
        }
        case C::countdown:
            // The countdown is an editable field only in expanded and mini content. Block warnings
            // and blocked-site notices speak their notice instead, and any other content reads the
            // remaining time as static text.
            if (content == IslandContent::expanded || content == IslandContent::mini) {
                i.role = QAccessible::EditableText;
                i.name = T::remainingTimeName();
                i.description = T::remainingTimeHint();
                i.value = model.formattedRemaining();
                i.pressable = true;
                i.focusable = true;
                i.editable = true;
            } else if (content == IslandContent::blockWarning) {
                const IslandState& island = v.actions().island();
                i.role = QAccessible::StaticText;
                i.name =
                    T::spokenJoin({T::blockWarningLine(island.blockWarning().value_or(QString()),
                                                       island.blockWarningSeconds()),
                                   T::blockWarningHint()});
            } else if (content == IslandContent::blockedSite) {
                i.role = QAccessible::StaticText;
                i.name = T::spokenJoin(
                    {T::blockedNoticeLine(v.actions().island().blockedSite().value_or(QString()),
                                          model.remaining()),
                     QStringLiteral("Back to your focus")});
            } else {
                i.role = QAccessible::StaticText;
                i.name = T::remainingTimeName();
                i.value = model.formattedRemaining();
            }
            break;
        case C::progress:
            i.role = QAccessible::ProgressBar;
            i.name = T::sessionProgressName();
            // Progress is spoken as a rounded percentage: a progress of 0.426 reads "43%".
            i.value = QString::number(std::lround(islandlayout::progress(model) * 100)) +
                      QLatin1Char('%');
            break;
        case C::focusChip:
        case C::breakChip: {
            const Mode mode = *chipMode(c);
            i.role = QAccessible::SpinBox;
            i.name = T::chipName(mode);
            i.value = QString::number(minutes(v, mode));
            i.pressable = true;
            i.focusable = true;
            i.selected = model.mode() == mode;
            break;
        }
        case C::focusMinus:
        case C::focusPlus:
        case C::breakMinus:
        case C::breakPlus: {
            const Mode mode = *chipMode(c);
            const bool up = c == C::focusPlus || c == C::breakPlus;
            button();
            i.name = T::chipStepName(mode, up);
            // The up stepper is disabled at or above the maximum and the down stepper at or below
            // the minimum, so it cannot step past a bound.
            i.disabled = up ? minutes(v, mode) >= kMaxMinutes : minutes(v, mode) <= kMinMinutes;
            break;
        }
        case C::focusValue:
        case C::breakValue: {
            const Mode mode = *chipMode(c);
            i.role = QAccessible::EditableText;
            i.name = T::chipAccessibleName(TimerModel::title(mode));
            i.value = QString::number(minutes(v, mode));
            i.pressable = true;
            i.focusable = true;
            i.editable = true;
            break;
        }
        case C::history:
            button(QAccessible::Link);
            i.name = T::historyLine(model.focusMinutesToday(), model.completedToday());
            i.description = T::historyHint();
            break;
        case C::undo:
            button(QAccessible::Link);
            if (const auto offer = model.undoOffer()) i.name = T::undoLine(offer->label);
            break;
        case C::taskPicker: {
            button(QAccessible::ButtonMenu);
            i.name = T::taskPickerName();
            i.value = v.actions().taskTitle();
            break;
        }
        case C::shortcutWarning:
            button();
            i.name = T::spokenJoin({T::shortcutUnavailableTitle(), T::shortcutUnavailableHint()});
            break;
        case C::quoteMayQuote:
            button(QAccessible::CheckBox);
            i.name = celebration::quote::permission();
            i.checkable = true;
            i.checked = v.actions().quoteState().mayQuote;
            break;
        case C::quoteSend:
            button();
            i.name = celebration::quote::send();
            i.disabled = !celebration::canSendQuote(v.actions().quoteState().text);
            break;
        case C::quoteField:  // the real field stands for it
        case C::count:
            break;
    }
    if (i.name.isEmpty()) i.name = i.help;
    return i;
}

}  // namespace

void installFactory() {
    // The function-local static runs its initializer once per process, so repeated calls install
    // the factory only once.
    static const bool installed = [] {
        QAccessible::installFactory(islandFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// Nothing counts as focused unless the view itself holds keyboard focus. During a celebration
// startBreak is reported as the card, matching entries, which leaves startBreak out there.
std::optional<IslandControl> focusedElement(const IslandView& view) {
    const auto focused = view.focusedControl();
    if (!focused || !view.hasFocus()) return std::nullopt;
    // On the card its action is the card's own element.
    if (*focused == C::startBreak && view.layout().content == IslandContent::celebration)
        return card;
    return focused;
}

// The order of this list is the order of the root's children, so childCount, child, indexOfChild
// and the notifier's reorder check all depend on it being rebuilt the same way.
QList<Entry> entries(const IslandView& view) {
    QList<Entry> out;
    QLineEdit* const countdown = view.countdownField();
    QLineEdit* const chip = view.chipField();
    QLineEdit* const quote = view.quoteField();
    const IslandLayout& layout = view.layout();
    const auto editing = view.chipEditing();
    const bool celebration = layout.content == IslandContent::celebration;
    if (celebration) out << Entry{card, nullptr};
    // Controls are walked in enum order up to count; a control with an empty layout rect is not on
    // screen and is left out.
    for (int n = 0; n < static_cast<int>(C::count); ++n) {
        const C c = static_cast<C>(n);
        if (layout.rect(c).isEmpty()) continue;
        if (c == C::startBreak && celebration) continue;  // the card's own action
        QWidget* field = nullptr;
        // The value chip swaps to the line edit only while that mode is being edited. The quote
        // field has no painted form, so it is listed only while its line edit is open.
        if (c == C::countdown && fieldOpen(countdown))
            field = countdown;
        else if (((c == C::focusValue && editing == Mode::focus) ||
                  (c == C::breakValue && editing == Mode::rest)) &&
                 fieldOpen(chip))
            field = chip;
        else if (c == C::quoteField) {
            if (!fieldOpen(quote)) continue;
            field = quote;
        }
        out << Entry{c, field};
    }
    // Remaining child widgets are appended with count as their control. The three line edits are
    // skipped here because they are already listed or closed, and windows and menus are not part
    // of the island's own tree.
    for (QObject* object : view.children()) {
        auto* widget = qobject_cast<QWidget*>(object);
        if (!widget || widget->isWindow() || qobject_cast<QMenu*>(widget) || widget == countdown ||
            widget == chip || widget == quote)
            continue;
        out << Entry{C::count, widget};
    }
    return out;
}

// ---- IslandAccessible ----

IslandAccessible::IslandAccessible(IslandView* view)
    : QAccessibleWidget(view, QAccessible::Grouping) {}

// Registered ids may outlive their interfaces. Only ones that still resolve to an element of this
// kind are deleted, so an id reused for another interface is left alone.
IslandAccessible::~IslandAccessible() {
    for (const QAccessible::Id id : ids_) {
        if (!id) continue;
        // Only our own element: the cache may have dropped it already (at exit).
        if (dynamic_cast<IslandElementAccessible*>(QAccessible::accessibleInterface(id)))
            QAccessible::deleteAccessibleInterface(id);
    }
}

IslandView* IslandAccessible::view() const {
    return static_cast<IslandView*>(widget());
}

// Each control has one id slot. The cached interface is reused when its id still resolves to an
// element for the same control; otherwise a new element is made and registered, and its id
// replaces the old one.
QAccessibleInterface* IslandAccessible::element(IslandControl control) const {
    const auto slot = static_cast<size_t>(control);
    if (slot >= ids_.size()) return nullptr;
    QAccessible::Id& id = ids_[slot];
    if (id) {
        auto* existing =
            dynamic_cast<IslandElementAccessible*>(QAccessible::accessibleInterface(id));
        if (existing && existing->control() == control) return existing;
    }
    auto* made = new IslandElementAccessible(view(), control);
    id = QAccessible::registerAccessibleInterface(made);
    return made;
}

// Real widgets use Qt's own interfaces; painted controls use this root's cached elements.
QAccessibleInterface* IslandAccessible::entryInterface(const Entry& entry) const {
    if (entry.widget) return QAccessible::queryAccessibleInterface(entry.widget);
    return element(entry.control);
}

// The entries are rebuilt on every query, so the count always matches what child returns for the
// same view state.
int IslandAccessible::childCount() const {
    if (!view()) return 0;
    return static_cast<int>(entries(*view()).size());
}

QAccessibleInterface* IslandAccessible::child(int index) const {
    if (!view()) return nullptr;
    const QList<Entry> list = entries(*view());
    if (index < 0 || index >= list.size()) return nullptr;
    return entryInterface(list[index]);
}

// A child carrying an object must be a widget and is matched by pointer. A painted element matches
// by control, but only if this root is its parent.
int IslandAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child || !view()) return -1;
    Entry wanted;
    if (QObject* object = child->object()) {
        if (!object->isWidgetType()) return -1;
        wanted.widget = static_cast<QWidget*>(object);
    } else if (const auto* e = dynamic_cast<const IslandElementAccessible*>(child)) {
        if (e->parent() != this) return -1;
        wanted.control = e->control();
    } else {
        return -1;
    }
    const QList<Entry> list = entries(*view());
    for (qsizetype n = 0; n < list.size(); ++n) {
        const bool match = wanted.widget ? list[n].widget == wanted.widget
                                         : !list[n].widget && list[n].control == wanted.control;
        if (match) return static_cast<int>(n);
    }
    return -1;
}

// The smallest containing rectangle wins, so a 20x20 stepper inside an 80x24 chip is returned
// instead of the chip. Areas are computed in 64 bits.
QAccessibleInterface* IslandAccessible::childAt(int x, int y) const {
    if (!view()) return nullptr;
    // The smallest hit wins: the steppers and values lie inside their chips.
    QAccessibleInterface* best = nullptr;
    qint64 bestArea = 0;
    for (const Entry& entry : entries(*view())) {
        QAccessibleInterface* iface = entryInterface(entry);
        if (!iface) continue;
        const QRect r = iface->rect();
        if (!r.contains(x, y)) continue;
        const qint64 area = static_cast<qint64>(r.width()) * r.height();
        if (!best || area < bestArea) {
            best = iface;
            bestArea = area;
        }
    }
    return best;
}

// A real widget with focus takes precedence, then the painted control the keyboard is on, then the
// base class's answer.
QAccessibleInterface* IslandAccessible::focusChild() const {
    if (!view()) return nullptr;
    for (const Entry& entry : entries(*view())) {
        if (entry.widget && entry.widget->hasFocus())
            return QAccessible::queryAccessibleInterface(entry.widget);
    }
    // The drawn control the keyboard is on.
    if (const auto element = focusedElement(*view())) return this->element(*element);
    return QAccessibleWidget::focusChild();
}

// The root's own press action is put first, ahead of the base class's actions.
QStringList IslandAccessible::actionNames() const {
    QStringList names = QAccessibleWidget::actionNames();
    names.prepend(pressAction());
    return names;
}

// Pressing the root toggles the island between expanded and collapsed; every other action goes to
// the base class.
void IslandAccessible::doAction(const QString& action) {
    if (action != pressAction() || !view()) {
        QAccessibleWidget::doAction(action);
        return;
    }
    IslandState& island = view()->actions().island();
    if (island.isExpanded())
        island.requestCollapse();
    else
        island.requestExpand();
}

QString IslandAccessible::localizedActionDescription(const QString& action) const {
    if (action == pressAction() && view()) {
        return view()->actions().island().isExpanded() ? QStringLiteral("Close the island")
                                                       : QStringLiteral("Open the island");
    }
    return QAccessibleWidget::localizedActionDescription(action);
}

// ---- IslandElementAccessible ----

IslandElementAccessible::IslandElementAccessible(IslandView* view, IslandControl control)
    : view_(view), control_(control) {}

// An element is valid only while its control is still a painted entry. Once it disappears, or
// while startBreak is folded into the card, its text, rect and actions come back empty.
bool IslandElementAccessible::isValid() const {
    if (!view_) return false;
    return entries(*view_).contains(Entry{control_, nullptr});
}

QWindow* IslandElementAccessible::window() const {
    if (!view_) return nullptr;
    return view_->window()->windowHandle();
}

QAccessibleInterface* IslandElementAccessible::parent() const {
    return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
}

namespace {
// Only the task picker has a child, and only while its menu is open: that menu, at index 0.
QMenu* openMenuOf(const QPointer<IslandView>& view, IslandControl control) {
    return view && control == C::taskPicker ? view->openTaskMenu() : nullptr;
}
}  // namespace

QAccessibleInterface* IslandElementAccessible::child(int index) const {
    QMenu* menu = openMenuOf(view_, control_);
    return menu && index == 0 ? QAccessible::queryAccessibleInterface(menu) : nullptr;
}

int IslandElementAccessible::childCount() const {
    return openMenuOf(view_, control_) ? 1 : 0;
}

int IslandElementAccessible::indexOfChild(const QAccessibleInterface* child) const {
    QMenu* menu = openMenuOf(view_, control_);
    return menu && child && child->object() == menu ? 0 : -1;
}

QString IslandElementAccessible::text(QAccessible::Text t) const {
    if (!isValid()) return {};
    const Info info = describe(*view_, control_);
    switch (t) {
        case QAccessible::Name:
            return info.name;
        case QAccessible::Description:
            return info.description;
        case QAccessible::Help:
            return info.help;
        case QAccessible::Value:
            return info.value;
        default:
            return {};
    }
}

// The card spans the whole card box; others use their layout rect. toAlignedRect rounds outward,
// and adding the view's screen origin makes the result global.
QRect IslandElementAccessible::rect() const {
    if (!isValid()) return {};
    const QRectF local =
        control_ == card ? view_->layout().cardBox() : view_->layout().rect(control_);
    return local.toAlignedRect().translated(view_->mapToGlobal(QPoint(0, 0)));
}

QAccessible::Role IslandElementAccessible::role() const {
    if (!view_) return QAccessible::NoRole;
    return describe(*view_, control_).role;
}

// An element that is no longer listed, or whose view is hidden, reports invisible and offscreen
// and nothing else. Static text is marked read-only.
QAccessible::State IslandElementAccessible::state() const {
    QAccessible::State s;
    const bool shown = isValid();
    s.invisible = !shown || !view_->isVisible();
    s.offscreen = s.invisible;
    if (!shown) return s;
    const Info info = describe(*view_, control_);
    s.focusable = info.focusable;
    s.focused = focusedElement(*view_) == control_;
    s.checkable = info.checkable;
    s.checked = info.checked;
    s.selectable = control_ == C::focusChip || control_ == C::breakChip;
    s.selected = info.selected;
    s.disabled = info.disabled;
    s.editable = info.editable;
    s.readOnly = info.role == QAccessible::StaticText;
    return s;
}

// Progress and the two chips offer a numeric value. Other editable or static text, and the task
// picker, offer text instead; an element never offers both.
bool IslandElementAccessible::hasNumericValue() const {
    return control_ == C::progress || control_ == C::focusChip || control_ == C::breakChip;
}

bool IslandElementAccessible::hasTextValue() const {
    if (!view_ || hasNumericValue()) return false;
    const QAccessible::Role r = describe(*view_, control_).role;
    return r == QAccessible::EditableText || r == QAccessible::StaticText ||
           control_ == C::taskPicker;
}

void* IslandElementAccessible::interface_cast(QAccessible::InterfaceType type) {
    switch (type) {
        case QAccessible::ActionInterface:
            return static_cast<QAccessibleActionInterface*>(this);
        case QAccessible::ValueInterface:
            return hasNumericValue() ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
        case QAccessible::TextInterface:
            return hasTextValue() ? static_cast<QAccessibleTextInterface*>(this) : nullptr;
        default:
            return nullptr;
    }
}

// Press is offered only when pressable and not disabled. Chips also get increase and decrease,
// which step them like their plus and minus controls.
QStringList IslandElementAccessible::actionNames() const {
    if (!isValid()) return {};
    const Info info = describe(*view_, control_);
    QStringList names;
    if (info.pressable && !info.disabled) names << pressAction();
    if (control_ == C::focusChip || control_ == C::breakChip)
        names << increaseAction() << decreaseAction();
    return names;
}

void IslandElementAccessible::doAction(const QString& action) {
    // Actions not offered right now are ignored, so a disabled stepper or an invalid element
    // cannot be activated.
    if (!actionNames().contains(action)) return;
    IslandActions& actions = view_->actions();
    const IslandContent content = view_->layout().content;
    if (action == pressAction()) {
        actions.activate(control_ == card ? C::startBreak : control_, content);
    } else if (action == increaseAction()) {
        actions.activate(control_ == C::focusChip ? C::focusPlus : C::breakPlus, content);
    } else if (action == decreaseAction()) {
        actions.activate(control_ == C::focusChip ? C::focusMinus : C::breakMinus, content);
    }
}

QString IslandElementAccessible::localizedActionDescription(const QString& action) const {
    if (action == pressAction() && view_) {
        const Info info = describe(*view_, control_);
        if (!info.pressLabel.isEmpty()) return info.pressLabel;
    }
    return QAccessibleActionInterface::localizedActionDescription(action);
}

QVariant IslandElementAccessible::currentValue() const {
    if (!view_ || !hasNumericValue()) return {};
    // Progress is reported on a 0–100 scale to match its maximum and minimum; chips report their
    // minutes.
    if (control_ == C::progress) return islandlayout::progress(view_->actions().model()) * 100;
    return minutes(*view_, *chipMode(control_));
}

// Progress is read-only. A chip value is rounded and clamped, so 7.4 sets 7 when it is in range
// and anything beyond the bounds sets the bound. Non-numbers and infinities are rejected.
void IslandElementAccessible::setCurrentValue(const QVariant& value) {
    if (!isValid() || control_ == C::progress || !hasNumericValue()) return;
    bool ok = false;
    const double wanted = value.toDouble(&ok);
    if (!ok || !std::isfinite(wanted)) return;
    const int m =
        static_cast<int>(std::clamp(std::round(wanted), double(kMinMinutes), double(kMaxMinutes)));
    TimerModel& model = view_->actions().model();
    if (*chipMode(control_) == Mode::focus)
        model.setFocusMinutes(m);
    else
        model.setBreakMinutes(m);
}

QVariant IslandElementAccessible::maximumValue() const {
    if (!hasNumericValue()) return {};
    return control_ == C::progress ? QVariant(100.0) : QVariant(kMaxMinutes);
}

QVariant IslandElementAccessible::minimumValue() const {
    if (!hasNumericValue()) return {};
    return control_ == C::progress ? QVariant(0.0) : QVariant(kMinMinutes);
}

QVariant IslandElementAccessible::minimumStepSize() const {
    if (!hasNumericValue()) return {};
    // Chips step by whole minutes; progress reports no step.
    return control_ == C::progress ? QVariant(0.0) : QVariant(1);
}

namespace {
// The text interface exposes the value, or the name when there is no value.
QString shownText(const IslandElementAccessible& e) {
    const QString value = e.text(QAccessible::Value);
    return value.isEmpty() ? e.text(QAccessible::Name) : value;
}
}  // namespace

// Nothing can be selected, so the selection is always the empty range at 0.
void IslandElementAccessible::selection(int, int* startOffset, int* endOffset) const {
    *startOffset = 0;
    *endOffset = 0;
}

// Start is clamped into the text; a negative end means the end of the text, otherwise end is
// clamped between start and the length. For "25:00", (2, -1) gives ":00" and (3, 1) gives "".
QString IslandElementAccessible::text(int startOffset, int endOffset) const {
    const QString all = shownText(*this);
    const int start = std::clamp(startOffset, 0, static_cast<int>(all.size()));
    const int end = endOffset < 0 ? static_cast<int>(all.size())
                                  : std::clamp(endOffset, start, static_cast<int>(all.size()));
    return all.mid(start, end - start);
}

int IslandElementAccessible::characterCount() const {
    return static_cast<int>(shownText(*this).size());
}

// No attributes are reported; the single run covers the whole text.
QString IslandElementAccessible::attributes(int, int* startOffset, int* endOffset) const {
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

// ---- Notifier ----

void Notifier::update(IslandView& view) {
    // With no listener the snapshot is dropped, so when one arrives the next call only records a
    // fresh baseline instead of announcing every element.
    if (!listening()) {
        last_.reset();
        return;
    }
    auto* root = dynamic_cast<IslandAccessible*>(QAccessible::queryAccessibleInterface(&view));
    if (!root) return;
    QList<Item> now;
    for (const Entry& entry : entries(view)) {
        // Widget entries keep empty fields; their own interfaces report their changes.
        Item item{entry, {}, {}, {}, {}};
        if (!entry.widget) {
            QAccessibleInterface* e = root->element(entry.control);
            item.name = e->text(QAccessible::Name);
            item.description = e->text(QAccessible::Description);
            item.value = e->text(QAccessible::Value);
            item.state = e->state();
        }
        now << item;
    }
    // The first snapshot is only recorded, with no events posted.
    if (!last_) {
        last_ = now;
        return;
    }
    const auto find = [](const QList<Item>& items, const Entry& entry) -> const Item* {
        for (const Item& item : items)
            if (item.entry == entry) return &item;
        return nullptr;
    };
    // The order counts as changed when the count differs or any position holds a different entry.
    bool reordered = now.size() != last_->size();
    for (qsizetype n = 0; !reordered && n < now.size(); ++n)
        reordered = !(now[n].entry == (*last_)[n].entry);

    // Painted entries that vanished get a hide event, posted on an element looked up or created
    // again through the root.
    for (const Item& old : *last_) {
        if (old.entry.widget || find(now, old.entry)) continue;
        QAccessibleEvent hide(root->element(old.entry.control), QAccessible::ObjectHide);
        post(&hide);
    }
    for (const Item& item : now) {
        if (item.entry.widget) continue;
        QAccessibleInterface* e = root->element(item.entry.control);
        const Item* old = find(*last_, item.entry);
        // A newly listed entry is announced as created and then shown, and none of its other
        // properties are compared.
        if (!old) {
            QAccessibleEvent created(e, QAccessible::ObjectCreated);
            post(&created);
            QAccessibleEvent show(e, QAccessible::ObjectShow);
            post(&show);
            continue;
        }
        if (old->name != item.name) {
            QAccessibleEvent changed(e, QAccessible::NameChanged);
            post(&changed);
        }
        if (old->description != item.description) {
            QAccessibleEvent changed(e, QAccessible::DescriptionChanged);
            post(&changed);
        }
        // A changed value is announced through the value interface with the current number. Text
        // elements announce the old text being replaced by the new from offset 0. Elements with
        // neither interface post nothing.
        if (old->value != item.value) {
            if (auto* value = e->valueInterface()) {
                QAccessibleValueChangeEvent changed(e, value->currentValue());
                post(&changed);
            } else if (e->textInterface()) {
                QAccessibleTextUpdateEvent changed(e, 0, old->value, item.value);
                post(&changed);
            }
        }
        // The state in the event holds only the flags that changed between the two snapshots.
        QAccessible::State diff;
        diff.checked = old->state.checked != item.state.checked;
        diff.selected = old->state.selected != item.state.selected;
        diff.disabled = old->state.disabled != item.state.disabled;
        diff.invisible = old->state.invisible != item.state.invisible;
        diff.offscreen = old->state.offscreen != item.state.offscreen;
        diff.focused = old->state.focused != item.state.focused;
        if (diff.checked || diff.selected || diff.disabled || diff.invisible || diff.offscreen ||
            diff.focused) {
            QAccessibleStateChangeEvent changed(e, diff);
            post(&changed);
        }
    }
    if (reordered) {
        QAccessibleEvent changed(root, QAccessible::ObjectReorder);
        post(&changed);
    }
    // The keyboard moved to another drawn control.
    const auto focus = focusedElement(view);
    // Focus is announced only when a painted control gains it and differs from last time. The last
    // focus is stored even when empty, so returning to the same control later is announced again.
    if (focus && focus != lastFocus_) {
        QAccessibleEvent moved(root->element(*focus), QAccessible::Focus);
        post(&moved);
    }
    lastFocus_ = focus;
    last_ = std::move(now);
}

}  // namespace islandaccess
}  // namespace tw
