/*
 * Works out where each control of the island goes and which help text it carries. `readInput`
 * copies the timer, island state, preferences, task source and quote prompt into an
 * `IslandLayoutInput`. `compute` turns that input into an `IslandLayout`: it picks the content
 * kind, centres the island in the widget width and sets its outline, top band and inset. It then
 * hands the result to a `Placer` that fills the per-control rectangles and tips. The layout's
 * query methods read back only those arrays, and an empty rectangle means the control is absent.
 * `progress` and `progressStep` turn the timer into drawing steps for the ring or bar.
 */
#include "island/IslandLayout.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

#include "island/CompletionCelebration.h"
#include "island/IslandState.h"
#include "island/IslandViewText.h"
#include "preferences/AppPreferences.h"

namespace tw {

namespace S = islandstyle;
namespace T = islandtext;
namespace L = islandlayout;
using C = IslandControl;
using Mode = TimerModel::Mode;

namespace {

// The default measure used when the input supplies none; it builds font metrics from the island's
// style font on every call.
double fontMeasure(const QString& text, double pixelSize, QFont::Weight weight) {
    return QFontMetricsF(S::font(pixelSize, weight)).horizontalAdvance(text);
}

// Lays out one kind of content into `l`, whose island, outline and flags are set.
class Placer {
public:
    // Both references are held, so a Placer lives only inside `compute`, while `in` and `l` exist.
    // A null `in.measure` falls back to the real font measure.
    Placer(const IslandLayoutInput& in, IslandLayout& l)
        : in_(in), l_(l), measure_(in.measure ? in.measure : fontMeasure) {}

    void layoutCollapsed();
    void layoutExpanded();
    void layoutMini();
    void layoutBanner();
    void layoutCelebration();

private:
    const IslandLayoutInput& in_;
    IslandLayout& l_;
    IslandTextMeasure measure_;
};

// A pill centres its row on the full island height, while a notch island centres it on the notch
// height. In a pill, controls pack leftwards from the right edge. With R.right()=200 and hovering,
// moreActions spans 166…190 and startPause spans 136…160. `right` becomes 128, so the progress
// square is centred at 116 and the countdown spans 50…96. Without hovering, `right` is 186 and the
// countdown spans 108…154.
void Placer::layoutCollapsed() {
    IslandLayout& l = l_;
    const QRectF R = l.island;
    const double cy = R.top() + (l.metrics.isPill() ? R.height() / 2 : l.metrics.notchHeight / 2);
    if (l.metrics.isPill()) {
        double right = R.right() - 14;
        if (l.hovering) {
            l.at(C::moreActions) = L::centeredSquare({R.right() - 10 - 12, cy}, 24);
            l.tip(C::moreActions) = QStringLiteral("More actions");
            l.at(C::startPause) = L::centeredSquare({R.right() - 10 - 24 - 6 - 12, cy}, 24);
            l.tip(C::startPause) = T::collapsedStartPauseHelp(l.running);
            right = l.at(C::startPause).left() - 8;
        }
        l.at(C::progress) = L::centeredSquare({right - 12, cy}, 14);
        l.at(C::countdown) = QRectF(right - 24 - 8 - 46, R.top(), 46, R.height());
        return;
    }
    const double wing = L::notchWingWidth;
    // An active notch island splits into two wings: the ring goes in the left one and the time in
    // the right one, trimmed 2 on the left and 4 on the right.
    if (l.active) {
        const QRectF left(R.left() + L::notchSidePadding, R.top(), wing, l.metrics.notchHeight);
        const QRectF right(R.right() - L::notchSidePadding - wing, R.top(), wing,
                           l.metrics.notchHeight);
        l.at(C::progress) = L::centeredSquare({left.center().x(), cy}, 13);
        l.at(C::countdown) = right.adjusted(2, 0, -4, 0);
        return;
    }
    // An idle notch island places only the detach button, in the extra strip that hovering adds
    // below the notch. When not hovering, every rectangle stays empty.
    if (l.hovering) {
        const double stripCy = R.top() + l.metrics.notchHeight + L::idleHoverExtraHeight / 2 - 1;
        l.at(C::detach) = L::centeredSquare({R.right() - 14 - 11, stripCy}, 22);
        l.tip(C::detach) = QStringLiteral("Detach from the top edge and float as a pill");
    }
}

// Works inside the island narrowed by the flare inset on each side. Rows start 6 below the top
// band and stack downwards, with `y` advanced after each row.
void Placer::layoutExpanded() {
    IslandLayout& l = l_;
    const QRectF R = l.island.adjusted(l.inset, 0, -l.inset, 0);
    double y = R.top() + l.band + 6;
    // Header: the phase switch, the task picker, detach and settings.
    l.at(C::phaseFocus) = QRectF(R.left() + L::openPadding, y, 66, 24);
    l.at(C::phaseBreak) = QRectF(R.left() + L::openPadding + 66, y, 66, 24);
    l.tip(C::phaseFocus) = QStringLiteral("Select Focus phase");
    l.tip(C::phaseBreak) = QStringLiteral("Select Break phase");
    l.at(C::settings) = QRectF(R.right() - L::openPadding - 24, y, 24, 24);
    l.tip(C::settings) = QStringLiteral("Settings");
    // `headerRight` shrinks leftwards as settings and, on a notch island only, detach claim space.
    // The task picker fills what remains.
    double headerRight = l.at(C::settings).left() - 6;
    if (!l.metrics.isPill()) {
        l.at(C::detach) = QRectF(headerRight - 24, y, 24, 24);
        l.tip(C::detach) = QStringLiteral("Detach from the top edge and float as a pill");
        headerRight = l.at(C::detach).left() - 8;
    }
    if (in_.taskPicker) {
        const double left = l.at(C::phaseBreak).right() + 10;
        // The picker is right-aligned and at most 150 wide. If 40 or less is left, it gets no
        // rectangle, though its tip and problem flag are still set.
        const double width = std::min(150.0, headerRight - left);
        if (width > 40) l.at(C::taskPicker) = QRectF(headerRight - width, y, width, 24);
        l.showsTaskProblem = in_.taskProblem.has_value();
        l.tip(C::taskPicker) =
            in_.taskProblem.value_or(QStringLiteral("TickTick task for this focus session"));
    }
    y += 24 + 6;

    // The countdown with its progress, and the controls.
    const double mh = l.showsShortcutWarning ? 34 : 56;
    l.at(C::countdown) = QRectF(R.left() + L::openPadding - 4, y, 176, mh - 10);
    l.tip(C::countdown) =
        QStringLiteral("Type minutes or mm:ss, then press Return (up to 120 minutes)");
    l.at(C::progress) = QRectF(R.left() + L::openPadding, y + mh - 7, 150, 4);
    const double cy = y + mh / 2 - 1;
    const double big = l.showsShortcutWarning ? 34 : 44;
    const double small = l.showsShortcutWarning ? 28 : 34;
    // Skip, start/pause and reset are laid out right to left, each 10 from the next.
    l.at(C::skip) = L::centeredSquare({R.right() - L::openPadding - small / 2, cy}, small);
    l.at(C::startPause) = L::centeredSquare({l.at(C::skip).left() - 10 - big / 2, cy}, big);
    l.at(C::reset) = L::centeredSquare({l.at(C::startPause).left() - 10 - small / 2, cy}, small);
    l.tip(C::skip) = QStringLiteral("Skip");
    l.tip(C::reset) = QStringLiteral("Reset");
    l.tip(C::startPause) = T::startPauseHelp(l.running, in_.startPauseShortcut);
    y += mh + 6;

    // The duration chips.
    const double chipW = (R.width() - 2 * L::openPadding - 10) / 2;
    // `y` is captured by reference, so both chips use the row's current value. Inside each chip,
    // plus sits at the right, the 30-wide value to its left, and minus left of that.
    const auto chip = [&](C body, C minus, C value, C plus, double x, const QString& tip) {
        const QRectF r(x, y, chipW, 28);
        l.at(body) = r;
        l.tip(body) = tip;
        l.at(plus) = L::centeredSquare({r.right() - 4 - 11, r.center().y()}, 22);
        l.at(value) = QRectF(l.at(plus).left() - 30, r.top(), 30, r.height());
        l.at(minus) = L::centeredSquare({l.at(value).left() - 11, r.center().y()}, 22);
        l.tip(value) = T::chipEditHelp(1, 120);
    };
    chip(C::focusChip, C::focusMinus, C::focusValue, C::focusPlus, R.left() + L::openPadding,
         QStringLiteral("Set focus length"));
    chip(C::breakChip, C::breakMinus, C::breakValue, C::breakPlus,
         R.left() + L::openPadding + chipW + 10, QStringLiteral("Set break length"));
    y += 28 + (l.showsShortcutWarning ? 5 : 8);

    // History, undo and the shortcut warning.
    const QString history = T::historyLine(in_.focusMinutesToday, in_.completedToday);
    // The width is the measured text plus 12 + 5 before it and 4 + 8 after it.
    l.at(C::history) = QRectF(R.left() + L::openPadding, y,
                              12 + 5 + measure_(history, 11, QFont::Medium) + 4 + 8, 16);
    l.tip(C::history) = QStringLiteral("View daily focused minutes and the last 7 days");
    if (in_.undoLabel) {
        // Undo is right-aligned on the same row as history and sized from its measured text.
        const double width = 12 + 5 + measure_(T::undoLine(*in_.undoLabel), 11, QFont::Medium);
        l.at(C::undo) = QRectF(R.right() - L::openPadding - width, y, width, 16);
        l.tip(C::undo) = QStringLiteral("Restore the session");
    }
    y += 16 + 1;
    // This row spans the full padded width. Its tip is the error text, because the flag comes from
    // `shortcutError` having a value.
    if (l.showsShortcutWarning) {
        l.at(C::shortcutWarning) =
            QRectF(R.left() + L::openPadding, y, R.width() - 2 * L::openPadding, 26);
        l.tip(C::shortcutWarning) = in_.shortcutError.value_or(QString());
    }
}

// Every offset is fixed from the island's top-left. Reset, start/pause and skip are centred 38
// apart on one line.
void Placer::layoutMini() {
    IslandLayout& l = l_;
    const QRectF R = l.island;
    // The timer area (13…137 across, 20…72 down) is also where a press-and-hold drags the pill.
    l.at(C::progress) = QRectF(R.left() + 16, R.top() + 31, 30, 30);
    l.at(C::countdown) = QRectF(R.left() + 54, R.top() + 36, 84, 32);
    l.tip(C::countdown) =
        QStringLiteral("Type minutes or mm:ss, then press Return (up to 120 minutes)");
    const double cy = R.top() + 46;
    l.at(C::reset) = L::centeredSquare({R.left() + 154, cy}, 28);
    l.at(C::startPause) = L::centeredSquare({R.left() + 192, cy}, 36);
    l.at(C::skip) = L::centeredSquare({R.left() + 230, cy}, 28);
    l.tip(C::skip) = QStringLiteral("Skip");
    l.tip(C::reset) = QStringLiteral("Reset");
    l.tip(C::startPause) = T::startPauseHelp(l.running, in_.startPauseShortcut);
    const double by = R.top() + 104;
    l.at(C::moreActions) = L::centeredSquare({R.right() - 14 - 11, by}, 22);
    l.tip(C::moreActions) = QStringLiteral("More actions");
    // History is left out while the pill is previewed over the notch.
    if (!in_.notchPreview) {
        const QString history = T::historyLine(in_.focusMinutesToday, in_.completedToday);
        l.at(C::history) = QRectF(R.left() + 16, by - 8,
                                  12 + 5 + measure_(history, 11, QFont::Medium) + 4 + 8, 16);
        l.tip(C::history) = QStringLiteral("View daily focused minutes and the last 7 days");
    }
}

// The text area is inset 18 on each side, starts below the band and stops 6 above the bottom.
void Placer::layoutBanner() {
    IslandLayout& l = l_;
    const QRectF R = l.island.adjusted(l.inset, 0, -l.inset, 0);
    const QRectF area(R.left() + 18, R.top() + l.band, R.width() - 36, R.height() - l.band - 6);
    // The first text line; for the notice it holds the remaining time and repaints each second.
    l.at(C::countdown) = QRectF(area.left() + 46, area.center().y() - 20, area.width() - 46, 22);
}

// Without card figures, no control is placed, so the card has no start-break button. The tip is
// set before that check can exit, and a rectangle is only added further down.
void Placer::layoutCelebration() {
    IslandLayout& l = l_;
    const QRectF box = l.cardBox();
    const double x0 = box.left() + L::cardPadding;
    const double cw = l.cardTextWidth();
    const ExpandedContentFlags& f = in_.flags;
    if (!f.cardFigures) return;
    l.tip(C::startBreak) = QStringLiteral("Start break");
    // Below the title row, the summary and the top distraction when there is one.
    double y = box.top() + L::cardTop + L::cardRowA + L::cardRowGap + L::cardSummaryHeight;
    if (f.cardDistraction) y += L::cardDistractionHeight;
    // Without the quote prompt, a centred button 120 wide sits one button gap below the text.
    if (!f.cardQuotePrompt) {
        l.at(C::startBreak) =
            QRectF(box.center().x() - 60, y + L::cardButtonGap, 120, L::cardButtonHeight);
        return;
    }
    // `fy` is the answer field's row, and the permission toggle sits 3 below that field.
    const double fy = y + L::cardRowGap + L::cardPromptHeight + 3;
    const double toggleY = fy + L::cardFieldHeight + 3;
    // With the invitation the button shares the permission's row, at its right end.
    l.at(C::startBreak) =
        QRectF(box.right() - L::cardPadding - 108, toggleY + L::cardToggleHeight / 2 - 12, 108, 24);
    // Once the prompt is answered, the field, send button and toggle are no longer placed, so they
    // take no clicks or focus.
    if (in_.quoteSent) return;
    l.at(C::quoteField) = QRectF(x0, fy, cw - 70, L::cardFieldHeight);
    l.at(C::quoteSend) = QRectF(x0 + cw - 62, fy, 62, L::cardFieldHeight);
    const double toggleW = 13 + 6 + measure_(celebration::quote::permission(), 10.5, QFont::Normal);
    l.at(C::quoteMayQuote) = QRectF(x0, toggleY, toggleW, L::cardToggleHeight);
}

}  // namespace

// The first hit in `order` wins, which is why steppers and values come before the chips that
// contain them. The progress control is absent from this list, so it never takes a click.
IslandControl IslandLayout::controlAt(const QPointF& pos) const {
    // Small controls first: the steppers and values lie inside their chips.
    static constexpr std::array order = {
        C::focusMinus,      C::focusValue, C::focusPlus,  C::breakMinus,
        C::breakValue,      C::breakPlus,  C::focusChip,  C::breakChip,
        C::detach,          C::settings,   C::phaseFocus, C::phaseBreak,
        C::countdown,       C::reset,      C::startPause, C::skip,
        C::history,         C::undo,       C::taskPicker, C::moreActions,
        C::shortcutWarning, C::startBreak, C::quoteField, C::quoteMayQuote,
        C::quoteSend};
    for (const C c : order) {
        const QRectF& r = at(c);
        if (r.isEmpty()) continue;
        if (c == C::countdown && content != IslandContent::expanded &&
            content != IslandContent::mini)
            continue;  // the closed island's time and the banner lines are not editable
        if (r.contains(pos)) return c;
    }
    return C::count;
}

// Controls follow the enum's order, skipping the progress ring and anything unplaced. The
// collapsed island and both banners get an empty list even when some rectangles are set.
QList<IslandControl> IslandLayout::focusOrder() const {
    QList<IslandControl> out;
    if (content == IslandContent::collapsed || content == IslandContent::blockWarning ||
        content == IslandContent::blockedSite)
        return out;
    for (int n = 0; n < static_cast<int>(C::count); ++n) {
        const C c = static_cast<C>(n);
        if (c == C::progress || at(c).isEmpty()) continue;  // the ring shows, it does nothing
        out << c;
    }
    return out;
}

// Start/pause comes first, then the card's start-break button, then the first focusable control.
// If nothing is focusable, it returns `count`.
IslandControl IslandLayout::initialFocus() const {
    const QList<C> order = focusOrder();
    for (const C c : {C::startPause, C::startBreak}) {
        if (order.contains(c)) return c;
    }
    return order.isEmpty() ? C::count : order.first();
}

// The sides move in by the card inset plus the flare inset, and the top comes from `cardBoxTop`
// for this band.
QRectF IslandLayout::cardBox() const {
    const double side = islandlayout::cardSideInset + inset;
    return island.adjusted(side, cardBoxTop(band), -side, -islandlayout::cardBottomInset);
}

// The rectangles are joined into their bounding rectangle, and an empty one leaves the other
// unchanged. The blocked-site banner repaints only its text line.
QRectF IslandLayout::countdownRegion() const {
    if (content == IslandContent::blockedSite) return at(C::countdown);
    return at(C::countdown) | at(C::progress);
}

bool IslandLayout::showsScrollCue() const {
    return content == IslandContent::collapsed && !metrics.isPill() && !active && hovering;
}

namespace islandlayout {

// The picker needs both the preference and a task source. The problem hook is called only when it
// is set. `quoteSent` holds only if the prompt's card ID matches the card shown now; otherwise it
// stays false.
IslandLayoutInput readInput(const TimerModel& model, const IslandState& island,
                            const AppPreferences& preferences,
                            const std::optional<FocusTaskSource>& tasks,
                            const celebration::QuotePromptState& quote, double width) {
    IslandLayoutInput in;
    in.width = width;
    in.metrics = island.metrics();
    in.notchPreview = island.notchPreviewMetrics();
    in.expanded = island.isExpanded();
    in.hovering = island.isHovering();
    in.flags = island.contentFlags();
    in.running = model.runState() == TimerModel::RunState::running;
    in.active = model.isActive();
    in.shortcutError = preferences.shortcutError();
    in.startPauseShortcut = preferences.shortcut(ShortcutAction::startPause);
    in.taskPicker = preferences.tickTickEnabled() && tasks.has_value();
    if (in.taskPicker && tasks->problem) in.taskProblem = tasks->problem();
    in.focusMinutesToday = model.focusMinutesToday();
    in.completedToday = model.completedToday();
    if (const auto offer = model.undoOffer()) in.undoLabel = offer->label;
    if (const auto& card = island.celebration())
        in.quoteSent = quote.sent && quote.cardID == card->id;
    return in;
}

// The drawn metrics are the preview's while a pill is dragged over the notch, and hovering is then
// ignored. The island is centred horizontally and hangs from y = 0.
IslandLayout compute(const IslandLayoutInput& in) {
    IslandLayout l;
    const auto& preview = in.notchPreview;
    l.metrics = preview ? *preview : in.metrics;
    l.running = in.running;
    l.active = in.active;
    l.showsShortcutWarning = in.shortcutError.has_value();
    const double w = in.width;
    Placer place(in, l);

    if (!in.expanded) {
        l.content = IslandContent::collapsed;
        l.hovering = in.hovering && !preview;
        const SizeF s = collapsedViewSize(l.metrics, l.active, l.hovering);
        l.island = QRectF((w - s.width) / 2, 0, s.width, s.height);
        l.shape = S::shapeFor(l.metrics.isPill(), false, s.height, l.hovering && !l.active);
        place.layoutCollapsed();
        return l;
    }

    // An open pill keeps its size while it is dragged over the notch; only its outline changes.
    const IslandMetrics& sizing = preview ? in.metrics : l.metrics;
    const ExpandedContentFlags& flags = in.flags;
    // The first matching case wins: celebration, block warning, blocked site, then pill versus
    // full island.
    if (flags.hasCelebration)
        l.content = IslandContent::celebration;
    else if (flags.hasBlockWarning)
        l.content = IslandContent::blockWarning;
    else if (flags.hasBlockedSite)
        l.content = IslandContent::blockedSite;
    else if (sizing.isPill())
        l.content = IslandContent::mini;
    else
        l.content = IslandContent::expanded;
    const SizeF s = contentSize(sizing, flags);
    l.island = QRectF((w - s.width) / 2, 0, s.width, s.height);
    l.shape = S::shapeFor(l.metrics.isPill(), true, s.height, false);
    l.band = openBand(sizing);
    // The inset shrinks as the shape detaches. For example, with width 400 and topRadius 20:
    // detach 0 gives 20, 0.5 gives 10 and 1 gives 0.
    l.inset =
        (1 - std::clamp(l.shape.detach, 0.0, 1.0)) * std::min(s.width * 0.25, l.shape.topRadius);
    l.showsHint = flags.durationHovered;

    switch (l.content) {
        case IslandContent::celebration:
            place.layoutCelebration();
            break;
        case IslandContent::blockWarning:
        case IslandContent::blockedSite:
            place.layoutBanner();
            break;
        case IslandContent::mini:
            place.layoutMini();
            break;
        case IslandContent::expanded:
            place.layoutExpanded();
            break;
        // This case is never reached, because the collapsed island returns above.
        case IslandContent::collapsed:
            break;
    }
    return l;
}

QRectF centeredSquare(const QPointF& center, double size) {
    return QRectF(center.x() - size / 2, center.y() - size / 2, size, size);
}

// Any mode other than focus is treated as break.
bool isChipPart(IslandControl c, Mode mode) {
    if (mode == Mode::focus)
        return c == C::focusChip || c == C::focusMinus || c == C::focusValue || c == C::focusPlus;
    return c == C::breakChip || c == C::breakMinus || c == C::breakValue || c == C::breakPlus;
}

// A zero or negative phase length gives 0. For example, 1500 s total with 600 s remaining gives
// 0.6.
double progress(const TimerModel& model) {
    const double total = static_cast<double>(model.phaseSeconds());
    if (total <= 0) return 0;
    return std::clamp((total - static_cast<double>(model.remaining())) / total, 0.0, 1.0);
}

// A near-square rectangle, within 1 px, counts as a ring measured by its circumference; anything
// else is a bar measured by its width. The ratio and the pixel count are each at least 1, and a
// non-finite progress counts as 0. For example, a 13-wide ring at ratio 2 has about 81.7 pixels,
// so progress 0.5 gives step 40.
qint64 progressStep(const IslandLayout& layout, double progress, double devicePixelRatio) {
    const QRectF r = layout.rect(IslandControl::progress);
    const bool ring = std::abs(r.width() - r.height()) < 1;
    const double length = ring ? M_PI * r.width() : r.width();
    const double pixels = std::max(1.0, length * std::max(1.0, devicePixelRatio));
    const double value = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    return static_cast<qint64>(std::floor(value * pixels));
}

}  // namespace islandlayout

}  // namespace tw
