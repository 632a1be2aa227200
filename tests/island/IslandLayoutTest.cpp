// The island's layout as a pure computation: no widget, no display, texts measured at six points
// a character.
#include <gtest/gtest.h>

#include <cmath>

#include <QFontMetricsF>

#include <functional>

#include "island/IslandFixture.h"
#include "island/IslandLayout.h"
#include "island/IslandViewStyle.h"

namespace tw::test {
namespace {

using C = IslandControl;
using Content = IslandContent;

// Stands in for font measurement so layouts need no fonts or display: the size and weight are
// ignored and each character counts six points, so "Undo session reset", 18 characters, measures
// 108.
double sixPerCharacter(const QString& text, double, QFont::Weight) {
    return 6.0 * static_cast<double>(text.size());
}

// Every case starts from this input: a 460-point-wide area, the given metrics and the fixed
// measure, with every other field at its default, so a case sets only what it changes. The island
// is expected centred in this width, at x = 230.
IslandLayoutInput base(IslandMetrics metrics) {
    IslandLayoutInput in;
    in.width = 460;
    in.metrics = metrics;
    in.measure = sixPerCharacter;
    return in;
}

// Lists the controls with a non-empty rect in IslandControl's numeric order, so each expected list
// below must be written in that same order to compare equal.
QList<C> shown(const IslandLayout& l) {
    QList<C> out;
    for (int n = 0; n < static_cast<int>(C::count); ++n)
        if (!l.rect(static_cast<C>(n)).isEmpty()) out << static_cast<C>(n);
    return out;
}

// The duration chips with their steppers and values; kExpanded splices them between skip and
// history, which is the order shown() produces for the open notch.
const QList<C> kChips = {C::focusChip, C::focusMinus, C::focusValue, C::focusPlus,
                         C::breakChip, C::breakMinus, C::breakValue, C::breakPlus};
const QList<C> kExpanded =
    QList<C>{C::detach,   C::settings, C::phaseFocus, C::phaseBreak, C::countdown,
             C::progress, C::reset,    C::startPause, C::skip} +
    kChips + QList<C>{C::history};
// The open pill's smaller set has no phase, chip, detach or settings controls, but it has
// moreActions, which the open notch lacks.
const QList<C> kMini = {C::countdown, C::progress, C::reset,      C::startPause,
                        C::skip,      C::history,  C::moreActions};

// One state of the island: a setter applied to base(), then the expected content kind, the island
// size and the exact list of shown controls.
struct LayoutCase {
    const char* name;
    IslandMetrics metrics;
    std::function<void(IslandLayoutInput&)> set;
    Content content;
    // A default QSizeF is invalid and counts as empty, so {} skips the size check; an empty
    // controls list is still compared and means nothing is shown.
    QSizeF size;  // empty: not checked here
    QList<C> controls;
};

TEST(IslandLayout, EachStateShowsItsContentAndControls) {
    const auto open = [](IslandLayoutInput& in) { in.expanded = true; };
    // Builds a setter for an open island with a celebration card; figures, prompt and sent pick
    // which parts of the card exist, as the four card cases vary them.
    const auto card = [](bool figures, bool prompt, bool sent) {
        return [=](IslandLayoutInput& in) {
            in.expanded = true;
            in.flags.hasCelebration = true;
            in.flags.cardFigures = figures;
            in.flags.cardQuotePrompt = prompt;
            in.quoteSent = sent;
        };
    };
    const LayoutCase cases[] = {
        {"closed pill",
         pillMetrics(),
         [](auto&) {},
         Content::collapsed,
         {208, 26},
         {C::countdown, C::progress}},
        {"hovered pill",
         pillMetrics(),
         [](auto& in) { in.hovering = true; },
         Content::collapsed,
         {208 + 12 + 160, 29},
         {C::countdown, C::progress, C::startPause, C::moreActions}},
        {"closed notch, idle", notchMetrics(), [](auto&) {}, Content::collapsed, {}, {}},
        {"closed notch, idle, hovered",
         notchMetrics(),
         [](auto& in) { in.hovering = true; },
         Content::collapsed,
         {},
         {C::detach}},
        {"closed notch, running and hovered",
         notchMetrics(),
         [](auto& in) { in.hovering = in.active = in.running = true; },
         Content::collapsed,
         {},
         {C::countdown, C::progress}},
        {"closed pill dragged over the notch",
         pillMetrics(),
         [](auto& in) {
             // Hovered while dragged over the notch, the pill shows no controls at all, unlike the
             // plain hovered pill.
             in.hovering = true;
             in.notchPreview = notchMetrics();
         },
         Content::collapsed,
         {},
         {}},
        {"open notch", notchMetrics(), open, Content::expanded, {404, 188}, kExpanded},
        {"open notch, chip hovered",
         notchMetrics(),
         [](auto& in) {
             // Hovering a duration chip grows the open notch from 188 to 212 points tall and
             // leaves its controls as they are.
             in.expanded = true;
             in.flags.durationHovered = true;
         },
         Content::expanded,
         {404, 212},
         kExpanded},
        {"open notch with undo, picker and warning",
         notchMetrics(),
         [](auto& in) {
             // Each of these three inputs adds one control, undo, the task picker and the shortcut
             // warning, which come after history in enum order.
             in.expanded = true;
             in.undoLabel = QStringLiteral("Session reset");
             in.taskPicker = true;
             in.shortcutError = QStringLiteral("Taken");
         },
         Content::expanded,
         {},
         kExpanded + QList<C>{C::undo, C::taskPicker, C::shortcutWarning}},
        {"open pill", pillMetrics(), open, Content::mini, {256, 128}, kMini},
        {"open pill dragged over the notch",
         pillMetrics(),
         [](auto& in) {
             // Over the notch an open pill keeps its mini content and size but loses history, its
             // bottom line.
             in.expanded = true;
             in.notchPreview = notchMetrics();
         },
         Content::mini,
         {256, 128},
         {C::countdown, C::progress, C::reset, C::startPause, C::skip, C::moreActions}},
        {"blocked site",
         pillMetrics(),
         [](auto& in) {
             // A blocked site replaces the open content, and only the countdown stays.
             in.expanded = true;
             in.flags.hasBlockedSite = true;
         },
         Content::blockedSite,
         {384, 180},
         {C::countdown}},
        {"block warning over a blocked site",
         pillMetrics(),
         [](auto& in) {
             // With both flags set, the warning is the content that shows.
             in.expanded = true;
             in.flags.hasBlockedSite = in.flags.hasBlockWarning = true;
         },
         Content::blockWarning,
         {},
         {C::countdown}},
        {"short card", pillMetrics(), card(false, false, false), Content::celebration, {}, {}},
        {"card",
         pillMetrics(),
         card(true, false, false),
         Content::celebration,
         {},
         {C::startBreak}},
        {"card with the prompt",
         notchMetrics(),
         card(true, true, false),
         Content::celebration,
         {},
         {C::startBreak, C::quoteField, C::quoteMayQuote, C::quoteSend}},
        {"card with the prompt answered",
         notchMetrics(),
         card(true, true, true),
         Content::celebration,
         {},
         {C::startBreak}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        IslandLayoutInput in = base(c.metrics);
        c.set(in);
        const IslandLayout l = islandlayout::compute(in);
        EXPECT_EQ(l.content, c.content);
        if (!c.size.isEmpty()) {
            EXPECT_EQ(l.island.size(), c.size);
        }
        // Whatever the style or state, the island stays centred horizontally and touches the top
        // edge, and each shown control lies within it.
        EXPECT_DOUBLE_EQ(l.island.center().x(), in.width / 2);
        EXPECT_EQ(l.island.top(), 0);
        EXPECT_EQ(shown(l), c.controls);
        for (const C control : c.controls) {
            EXPECT_TRUE(l.island.contains(l.rect(control)))
                << "control " << static_cast<int>(control) << " lies inside the island";
        }
    }
}

TEST(IslandLayout, MeasuredTextsPlaceTheLinks) {
    IslandLayoutInput in = base(notchMetrics());
    in.expanded = true;
    in.focusMinutesToday = 25;
    in.completedToday = 1;
    in.undoLabel = QStringLiteral("Session reset");
    const IslandLayout l = islandlayout::compute(in);
    // "Today: 25m · 1 session" beside its icon and chevron; "Undo session reset" at the right.
    EXPECT_DOUBLE_EQ(l.rect(C::history).width(), 12 + 5 + 6 * 22 + 4 + 8);
    // The 6 * 22 term is the 22 characters of the history text at six points each; the undo link
    // takes its 18 characters after the same 12 + 5, and its right edge lines up with skip's.
    EXPECT_DOUBLE_EQ(l.rect(C::undo).width(), 12 + 5 + 6 * 18);
    EXPECT_DOUBLE_EQ(l.rect(C::undo).right(), l.rect(C::skip).right());
    EXPECT_EQ(l.help(C::undo), QStringLiteral("Restore the session"));
    // C::count is the out-of-range value: it has no help text and an empty rect.
    EXPECT_EQ(l.help(C::count), QString());
    EXPECT_TRUE(l.rect(C::count).isEmpty());
}

TEST(IslandLayout, HitTestingAndTheRepaintedCountdown) {
    IslandLayoutInput in = base(notchMetrics());
    in.expanded = true;
    const IslandLayout open = islandlayout::compute(in);
    // The points come from the layout's own rects. A stepper inside its chip hits the stepper
    // rather than the chip, and both an empty place in the island and a point outside it give
    // C::count.
    struct Hit {
        const char* name;
        QPointF at;
        C expected;
    } hits[] = {
        {"a stepper inside its chip", open.rect(C::breakPlus).center(), C::breakPlus},
        {"the chip's label", open.rect(C::breakChip).topLeft() + QPointF(8, 8), C::breakChip},
        {"the value", open.rect(C::focusValue).center(), C::focusValue},
        {"the countdown", open.rect(C::countdown).center(), C::countdown},
        {"an empty place", QPointF(open.island.left() + 200, open.island.top() + 40), C::count},
        {"outside", QPointF(2, 2), C::count},
    };
    for (const Hit& h : hits) EXPECT_EQ(open.controlAt(h.at), h.expected) << h.name;
    // In the open notch a tick repaints the countdown and the progress, so the repaint region is
    // their union.
    EXPECT_EQ(open.countdownRegion(), open.rect(C::countdown) | open.rect(C::progress));

    // The closed island's time and the blanked-site line take no clicks.
    in.expanded = false;
    in.active = in.running = true;
    const IslandLayout closed = islandlayout::compute(in);
    // Closed but running, the notch shows its time, yet that time takes no clicks.
    EXPECT_EQ(closed.controlAt(closed.rect(C::countdown).center()), C::count);
    in.expanded = true;
    in.flags.hasBlockedSite = true;
    const IslandLayout notice = islandlayout::compute(in);
    // With a blocked site the countdown takes no clicks either, and since no progress is shown the
    // region is the countdown alone.
    EXPECT_EQ(notice.controlAt(notice.rect(C::countdown).center()), C::count);
    EXPECT_EQ(notice.countdownRegion(), notice.rect(C::countdown));
}

TEST(IslandLayout, TheProgressIsRepaintedOnlyWhenWhatItDrawsChanges) {
    const IslandLayout pill = islandlayout::compute(base(pillMetrics()));
    IslandLayoutInput open = base(notchMetrics());
    open.expanded = true;
    const IslandLayout bar = islandlayout::compute(open);
    // Device pixels along the ring (14 points across) and the bar (150 long).
    const double ring = M_PI * pill.rect(C::progress).width();
    const double barLength = bar.rect(C::progress).width();
    // 1/1500 × 43.98 ≈ 0.03 gives 0, 1/ring is exactly one step and two at a ratio of 2, while 1
    // and 2 both end at floor(43.98) = 43.
    struct Case {
        const char* name;
        const IslandLayout& layout;
        double progress;
        double dpr;
        qint64 step;
    } cases[] = {
        {"ring, start", pill, 0, 1, 0},
        {"ring, one second of 25 minutes", pill, 1.0 / 1500, 1, 0},
        {"ring, just under a step", pill, 0.999 / ring, 1, 0},
        {"ring, one step", pill, 1.0 / ring, 1, 1},
        {"ring, twice as many pixels", pill, 1.0 / ring, 2, 2},
        {"ring, done", pill, 1, 1, qint64(std::floor(ring))},
        {"ring, beyond done", pill, 2, 1, qint64(std::floor(ring))},
        {"ring, not a number", pill, std::nan(""), 1, 0},
        {"bar, half", bar, 0.5, 1, qint64(std::floor(barLength / 2))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(islandlayout::progressStep(c.layout, c.progress, c.dpr), c.step) << c.name;
    }
    // A 25-minute ring moves a step about every half minute.
    int repaints = 0;
    qint64 last = 0;
    // Second s gives floor(s × 43.98 / 1500), which reaches 1, 2 and 3 at seconds 35, 69 and 103,
    // so two minutes bring three changes rather than 120 repaints.
    for (int second = 1; second <= 120; ++second) {
        const qint64 step = islandlayout::progressStep(pill, second / 1500.0, 1);
        if (step != last) ++repaints;
        last = step;
    }
    EXPECT_EQ(repaints, 3);
}

TEST(IslandLayout, LongTextsGetSmallerToFitTheirPlaces) {
    // The open pill's countdown rect and the card's text width are the two places these texts must
    // fit.
    const QRectF countdown = islandlayout::compute([] {
                                 IslandLayoutInput in = base(pillMetrics());
                                 in.expanded = true;
                                 return in;
                             }())
                                 .rect(C::countdown);
    IslandLayoutInput cardInput = base(pillMetrics());
    cardInput.expanded = true;
    cardInput.flags.hasCelebration = true;
    cardInput.flags.cardFigures = true;
    const double cardText = islandlayout::compute(cardInput).cardTextWidth();
    const QString longSummary = TimerModel::SessionSummary{180, 128, Instant{}}.line(999);
    // Each case gives a text, its preferred pixel size and weight, the width it must fit, whether
    // its digits are tabular, and whether fitting must shrink it.
    struct Case {
        const char* name;
        QString text;
        double size;
        QFont::Weight weight;
        double width;
        bool tabular;
        bool smaller;
    } cases[] = {
        {"a usual card summary", TimerModel::SessionSummary{25, 3, Instant{}}.line(4), 12.5,
         QFont::Medium, cardText, false, false},
        {"a card summary with long figures", longSummary, 12.5, QFont::Medium, cardText, false,
         true},
        {"a usual countdown", QStringLiteral("24:59"), 27, QFont::Normal, countdown.width() - 2,
         true, false},
        {"three-digit minutes", QStringLiteral("119:59"), 27, QFont::Normal, countdown.width() - 2,
         true, true},
        {"a paused label", QStringLiteral("Focus \u00b7 paused"), 11, QFont::DemiBold, 84, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QFont f = islandstyle::fittedFont(c.text, c.size, c.weight, c.width, c.tabular);
        // Tabular texts are measured with tabularTextWidth and the others with QFontMetricsF's
        // advance, and either result must fit the width.
        const double width = c.tabular ? islandstyle::tabularTextWidth(c.text, f)
                                       : QFontMetricsF(f).horizontalAdvance(c.text);
        EXPECT_LE(width, c.width);
        // Shrinking happens only where the case expects it, and never below two thirds of the size
        // less half a pixel: 17.5 for the 27-pixel countdown and about 7.83 for 12.5.
        EXPECT_EQ(f.pixelSize() < c.size, c.smaller);
        EXPECT_GE(f.pixelSize(), c.size * 2 / 3 - 0.5);
    }
}

}  // namespace
}  // namespace tw::test
