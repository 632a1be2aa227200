/*
 * Turns a screen description into the island's size and position, and picks the display it lives
 * on. islandMetrics measures a screen and settles the style. The size functions turn those metrics
 * plus a few state flags into content and panel sizes. frameForSize then hangs a size from the
 * screen's anchor, shifts a pill by its stored per-display offset, aligns it to device pixels and
 * clamps it onto the screen. Every function is pure: no state is shared, and nothing needs to be
 * called in any order.
 */
#include "island/IslandGeometry.h"

#include <algorithm>
#include <cmath>

#include "preferences/AppPreferences.h"

namespace tw {

namespace L = islandlayout;

namespace {

// Turns NaN and infinities from a bad screen description into 0, so no later width, offset or
// depth comparison sees a non-finite value.
double finiteOrZero(double v) {
    return std::isfinite(v) ? v : 0.0;
}

// x limited to [lo, hi] (lo ≤ hi); a NaN gives lo.
double limited(double x, double lo, double hi) {
    // With x NaN, std::min(x, hi) keeps x because hi < NaN is false, and std::max(lo, NaN) then
    // returns lo for the same reason.
    return std::max(lo, std::min(x, hi));
}

SizeF operator+(SizeF a, SizeF b) {
    return {a.width + b.width, a.height + b.height};
}

// Beyond 2^53 every double is an even integer, and parity no longer means anything.
constexpr double exactIntegerLimit = 9007199254740992.0;

}  // namespace

// ---- Measuring a screen ----

IslandMetrics islandMetrics(const ScreenDescription& screen, IslandStyle requested) {
    const double screenWidth = finiteOrZero(screen.frame.width);
    const double safeTop = finiteOrZero(screen.safeAreaTop);
    const double left =
        screen.auxiliaryTopLeftArea ? finiteOrZero(screen.auxiliaryTopLeftArea->width) : 0.0;
    const double right =
        screen.auxiliaryTopRightArea ? finiteOrZero(screen.auxiliaryTopRightArea->width) : 0.0;
    // The menu bar depth is the gap between the two top edges; for example, a frame top of 1080
    // and a visible top of 1056 give 24.
    const double menuBarDepth = finiteOrZero(screen.frame.maxY() - screen.visibleFrame.maxY());
    const double notch = screenWidth - left - right;

    IslandMetrics m;
    m.menuBarDepth = menuBarDepth;
    // All three tests must pass. A screen with a safe-area top but no auxiliary strips counts as
    // notchless here, unlike DisplayInfo::hasNotch.
    const bool notched = safeTop > 0 && screen.auxiliaryTopLeftArea.has_value() &&
                         screen.auxiliaryTopRightArea.has_value() && notch > 0;
    if (notched) {
        m.notchWidth = notch;
        m.notchHeight = safeTop;
        m.hasNotch = true;
        m.style = requested == IslandStyle::automatic ? IslandStyle::notch : requested;
        // An asymmetric housing shifts the centre. For example, on a 1512-wide screen with strips
        // of 650 and 670 the notch is 192 wide, giving 650 + 96 − 756 = −10. A pill on a notched
        // screen stays centred.
        m.centerOffset =
            m.style == IslandStyle::pill ? 0.0 : left + notch * 0.5 - screenWidth * 0.5;
    } else {
        m.notchWidth = 0;
        // Without a notch the strip follows the menu bar within [24, 32]: a depth of 0 or 20 gives
        // 24, and a depth of 40 gives 32.
        m.notchHeight = menuBarDepth <= 0
                            ? L::minStripHeight
                            : std::clamp(menuBarDepth, L::minStripHeight, L::maxStripHeight);
        m.hasNotch = false;
        m.centerOffset = 0;
        // A requested notch style stays notch on a notchless screen, so the island sits in the top
        // strip with no housing.
        m.style = requested == IslandStyle::automatic ? IslandStyle::pill : requested;
    }
    return m;
}

IslandMetrics islandMetricsWithoutScreen(IslandStyle requested) {
    // A default description has a zero frame, so the menu bar depth is 0 and the strip height is
    // 24.
    return islandMetrics(ScreenDescription{}, requested);
}

// ---- Sizes ----

SizeF expandedContentSize(const IslandMetrics& m) {
    // For example, a 192-wide notch gives max(360, 372) + 24 = 396. Without a notch the width is
    // 360 + 24 = 384.
    const double width = std::max(L::expandedMinWidth, m.notchWidth + L::expandedWidthOverNotch) +
                         2 * L::expandedSidePadding;
    const double height =
        (m.isPill() ? L::pillTopBandHeight : m.notchHeight) + L::expandedExtraHeight;
    return {width, height};
}

SizeF collapsedSize(const IslandMetrics& m, bool showsContent, bool hovered) {
    const double growW = hovered ? L::hoverGrowthWidth : 0.0;
    const double growH = hovered ? L::hoverGrowthHeight : 0.0;
    // The pill is 208 × 26, or 220 × 29 while hovered.
    if (m.isPill()) return {L::pillCollapsedWidth + growW, L::pillCollapsedHeight + growH};
    double base = m.notchWidth;
    // The wings always show on a notchless screen. For example, a notchless island is 6 + 112 + 12
    // = 130 wide. An idle notched one hugs the housing at 192 + 12 = 204.
    if (showsContent || !m.hasNotch) {
        base = (m.hasNotch ? m.notchWidth : L::notchSidePadding) + 2 * L::notchWingWidth;
    }
    return {base + growW + 2 * L::notchSidePadding, m.notchHeight + growH};
}

SizeF idleHoverSize(const IslandMetrics& m) {
    const double base =
        m.hasNotch ? m.notchWidth + L::idleHoverExtraWidth : L::idleHoverWidthNoNotch;
    // Over a 192-wide notch this is 300 + 12 = 312 wide. Without a notch it is 272 + 12 = 284.
    return {base + 2 * L::notchSidePadding, m.notchHeight + L::idleHoverExtraHeight};
}

SizeF collapsedViewSize(const IslandMetrics& m, bool active, bool hovering) {
    if (m.isPill()) {
        SizeF s = collapsedSize(m, active, hovering);
        // On top of the hover growth, so a hovered pill is 208 + 12 + 160 = 380 wide.
        if (hovering) s.width += L::pillHoverExtraWidth;
        return s;
    }
    // Hovering the idle notch island swaps to the larger idle-hover size. An active one only grows
    // by 12 × 3.
    if (hovering && !active) return idleHoverSize(m);
    return collapsedSize(m, active, hovering);
}

SizeF collapsedPanelContentSize(const IslandMetrics& m, bool active, bool hovering) {
    if (m.isPill()) return collapsedViewSize(m, active, hovering);
    // The notch panel is always sized with hovered = true, and for an idle hover it is widened to
    // the idle-hover size. The pill returns its view size directly, so its panel resizes as hover
    // comes and goes.
    SizeF s = collapsedSize(m, active, true);
    if (hovering && !active) {
        const SizeF idle = idleHoverSize(m);
        s.width = std::max(s.width, idle.width);
        s.height = std::max(s.height, idle.height);
    }
    return s;
}

SizeF maxPanelSize(const IslandMetrics& m) {
    // The margin is added on the sides and below only, because the panel hangs from its top edge.
    return expandedContentSize(m) +
           SizeF{2 * L::panelMargin, L::panelMargin + L::durationHintHeight};
}

double cardBoxHeight(const ExpandedContentFlags& f) {
    if (!f.cardFigures) {
        // For a card without figures: 32 + 32 + 6 + 28 + 2 + 16 = 116.
        return 2 * L::cardPadding + L::cardSealSize + 6 + L::cardShortTitleHeight + 2 +
               L::cardShortSubtitleHeight;
    }
    // With figures, the base is 10 + 38 + 4 + 16 = 68. For example, with neither the distraction
    // nor the prompt this gives 68 + 8 + 26 + 16 = 118. With the prompt it gives 68 + 67.5 + 16 =
    // 151.5, which ceil rounds to 152.
    double h = L::cardTop + L::cardRowA + L::cardRowGap + L::cardSummaryHeight;
    if (f.cardDistraction) h += L::cardDistractionHeight;
    if (f.cardQuotePrompt) {
        // The prompt, the field, and the permission with "Start break" beside it (the button
        // is taller than the permission and centred on it).
        h += L::cardRowGap + L::cardPromptHeight + 3 + L::cardFieldHeight + 3 +
             L::cardToggleHeight / 2 + 12;
    } else {
        h += L::cardButtonGap + L::cardButtonHeight;
    }
    return std::ceil(h + L::cardPadding);
}

double cardBoxTop(double band) {
    // The band minus 4, but never above 4 from the top: a band of 12 gives 8, a band of 37 gives
    // 33, and a band of 6 gives 4.
    return std::max(4.0, band - 4);
}

double openBand(const IslandMetrics& m) {
    return m.isPill() ? 12 : m.notchHeight;
}

SizeF contentSize(const IslandMetrics& m, const ExpandedContentFlags& flags) {
    // Any card, warning or blocked-site notice on a pill switches to the full expanded size (384 ×
    // 180 for a pill).
    SizeF s = m.isPill() && !flags.hasCelebration && !flags.hasBlockWarning && !flags.hasBlockedSite
                  ? SizeF{L::pillExpandedWidth, L::pillExpandedHeight}
                  : expandedContentSize(m);
    if (flags.hasCelebration) {
        // As tall as the card needs, within the hosting view (the tallest content it holds).
        const double card = cardBoxTop(openBand(m)) + cardBoxHeight(flags) + L::cardBottomInset;
        s.height = std::min(card, s.height + L::durationHintHeight);
    }
    // This is added after the card height is set, so the hint line also lengthens a card.
    if (flags.durationHovered) s.height += L::durationHintHeight;
    return s;
}

SizeF panelSize(const IslandMetrics& m, const ExpandedContentFlags& flags) {
    return contentSize(m, flags) + SizeF{2 * L::panelMargin, L::panelMargin};
}

// ---- Frames ----

RectF alignedFrame(SizeF size, double midX, double top, double scale) {
    // A NaN scale fails the first test and becomes 1.
    if (!std::isfinite(scale) || scale < 1) scale = 1;
    // Centre (doubled, so it is a whole number) and width in device pixels.
    const double centre2 = std::round(2 * midX * scale);
    double w = std::ceil(size.width * scale);
    const double spare = centre2 - w;
    // An odd difference would put both edges on half pixels: widen by one pixel.
    if (std::fabs(spare) < exactIntegerLimit && std::fmod(spare, 2.0) != 0) w += 1;
    // The height is rounded up to whole device pixels and hangs down from `top`, which itself is
    // not rounded.
    const double h = std::ceil(size.height * scale) / scale;
    return {(centre2 - w) * 0.5 / scale, top - h, w / scale, h};
}

double clampPillX(double x, double width, const RectF& visibleFrame) {
    const double lo = visibleFrame.minX() + L::pillEdgeMargin / 2;
    const double hi = visibleFrame.maxX() - width - L::pillEdgeMargin / 2;
    if (lo <= hi) return limited(x, lo, hi);
    return visibleFrame.midX() - width / 2;
}

double clampPillY(double y, double height, const RectF& frame) {
    const double lo = frame.minY();
    // Unlike x, y is bounded by the whole screen frame, so a dragged pill can cover the menu bar
    // or dock strip.
    const double hi = frame.maxY() - height;
    if (lo <= hi) return limited(y, lo, hi);
    return frame.midY() - height / 2;
}

PointF islandAnchor(const ScreenDescription& screen, const IslandMetrics& m) {
    const double midX = screen.frame.midX() + m.centerOffset;
    // For example, a screen top of 1080 with a 24-point menu bar puts the pill's top at 1050.
    const double top =
        screen.frame.maxY() - (m.isPill() ? m.menuBarDepth + L::pillGapBelowMenuBar : 0.0);
    return {midX, top};
}

RectF frameForSize(SizeF size, const ScreenDescription& screen, const IslandMetrics& m,
                   const PillPositions& pillPositions) {
    PointF anchor = islandAnchor(screen, m);
    if (m.isPill()) {
        // Offsets are keyed by displayID. A positive dy moves the pill down, hence the subtraction
        // in y-up coordinates. The notch style ignores stored offsets.
        const auto it = pillPositions.constFind(displayID(screen));
        if (it != pillPositions.constEnd()) {
            anchor.x += it->dx;
            anchor.y -= it->dy;
        }
    }
    RectF rect = alignedFrame(size, anchor.x, anchor.y, screen.backingScale);
    if (m.isPill()) {
        // The clamping happens after pixel alignment, so it bounds the aligned rectangle.
        rect.x = clampPillX(rect.x, rect.width, screen.visibleFrame);
        rect.y = clampPillY(rect.y, rect.height, screen.frame);
    }
    return rect;
}

RectF frameForSize(SizeF size, const std::optional<ScreenDescription>& screen,
                   const IslandMetrics& metrics, const PillPositions& pillPositions) {
    // With no screen the result is the zero rectangle.
    if (!screen) return {};
    return frameForSize(size, *screen, metrics, pillPositions);
}

RectF expandedFrame(const std::optional<ScreenDescription>& screen, const IslandMetrics& metrics,
                    const ExpandedContentFlags& flags, const PillPositions& pillPositions) {
    return frameForSize(panelSize(metrics, flags), screen, metrics, pillPositions);
}

RectF collapsedFrame(const std::optional<ScreenDescription>& screen, const IslandMetrics& metrics,
                     bool active, bool hovering, const PillPositions& pillPositions) {
    return frameForSize(collapsedPanelContentSize(metrics, active, hovering), screen, metrics,
                        pillPositions);
}

RectF topCenterRect(SizeF outer, SizeF inner) {
    // Inner's top meets outer's top. A wider inner gets a negative x and sticks out on both sides
    // equally.
    return {(outer.width - inner.width) / 2, outer.height - inner.height, inner.width,
            inner.height};
}

RectF contentRect(SizeF panelSize, SizeF contentSize) {
    return topCenterRect(panelSize, contentSize);
}

PillPosition pillOffsetForFrame(const RectF& droppedFrame, const ScreenDescription& screen,
                                const IslandMetrics& metrics) {
    const PointF anchor = islandAnchor(screen, metrics);
    // This is the inverse of the offset step in frameForSize: dx is measured from the anchor's
    // centre, and dy grows downward from the anchor's top.
    return {droppedFrame.midX() - anchor.x, anchor.y - droppedFrame.maxY()};
}

double notchCenterX(const ScreenDescription& screen) {
    // Measured as notch whatever the preference. A notchless screen has offset 0, so this is its
    // middle.
    return screen.frame.midX() + islandMetrics(screen, IslandStyle::notch).centerOffset;
}

RectF notchAttachFrame(const ScreenDescription& screen, bool timerActive) {
    const IslandMetrics notchMetrics = islandMetrics(screen, IslandStyle::notch);
    const double centerX = screen.frame.midX() + notchMetrics.centerOffset;
    // Always the hovered size, placed flush with the screen top. It is not pixel-aligned here.
    const SizeF s = collapsedSize(notchMetrics, timerActive, true);
    return {centerX - s.width / 2, screen.frame.maxY() - s.height, s.width, s.height};
}

// ---- Pill dragging ----

double snapPillCenter(double centerX, double width, double span) {
    // For example, with width 208 and span 1512, lo is 122 and hi is 1390. A centre at 200 falls
    // within 90 of lo and snaps to 122, while 1300 is not beyond 1390 − 90 and stays.
    const double lo = width / 2 + L::pillEdgeMargin;
    const double hi = span - L::pillEdgeMargin - width / 2;
    // The negated test also sends a NaN span or width to the middle.
    if (!(lo <= hi)) return span / 2;
    if (centerX < lo + L::pillEdgeMagnet) return lo;
    if (centerX > hi - L::pillEdgeMagnet) return hi;
    return limited(centerX, lo, hi);
}

bool isNearNotch(double pointerX, double distanceBelowTop, double notchCenterX) {
    // Both bounds are inclusive: within 80 points either side of the notch centre and at most 20
    // below the top.
    return std::fabs(pointerX - notchCenterX) <= L::notchAttachZoneX &&
           distanceBelowTop <= L::notchAttachZoneY;
}

// ---- Displays ----

QString displayID(const ScreenDescription& screen) {
    const QString manufacturer = screen.manufacturer.trimmed();
    const QString model = screen.model.trimmed();
    const QString serial = screen.serial.trimmed();
    // Each of the three parts is trimmed, but a name is used untrimmed. A display number of 0
    // still counts, since only its presence is tested.
    if (!manufacturer.isEmpty() && !model.isEmpty() && !serial.isEmpty()) {
        return manufacturer + u':' + model + u':' + serial;
    }
    if (!screen.name.isEmpty()) return screen.name;
    if (screen.displayNumber) return QString::number(*screen.displayNumber);
    return {};
}

DisplayInfo displayInfo(const ScreenDescription& screen) {
    return {displayID(screen), screen.name, screen.frame, screen.safeAreaTop > 0};
}

QList<DisplayInfo> displayInfos(const QList<ScreenDescription>& screens) {
    QList<DisplayInfo> out;
    out.reserve(screens.size());
    for (const auto& s : screens) out.append(displayInfo(s));
    return out;
}

namespace {
bool containsPointer(const RectF& r, PointF p) {
    // Half-open edges decide shared borders. A pointer exactly on a vertical border belongs to the
    // right-hand screen, and one on a horizontal border belongs to the lower screen.
    return p.x >= r.minX() && p.x < r.maxX() && p.y > r.minY() && p.y <= r.maxY();
}

bool isConnected(const QList<DisplayInfo>& displays, const QString& id) {
    return std::any_of(displays.begin(), displays.end(),
                       [&](const DisplayInfo& d) { return d.id == id; });
}
}  // namespace

std::optional<DisplayInfo> chooseDisplay(const QList<DisplayInfo>& displays, const QString& choice,
                                         PointF pointer) {
    if (displays.isEmpty()) return std::nullopt;
    // Each pass walks the list in order, so with repeated identifiers or overlapping frames the
    // earliest display wins.
    for (const auto& d : displays) {
        if (d.id == choice) return d;
    }
    for (const auto& d : displays) {
        if (containsPointer(d.frame, pointer)) return d;
    }
    for (const auto& d : displays) {
        if (d.hasNotch) return d;
    }
    return displays.first();
}

bool followsPointer(const QString& choice, qsizetype screenCount) {
    // With a single screen there is nothing to follow, so the pointer is not watched even when the
    // choice is follow.
    return choice == AppPreferences::followDisplay() && screenCount >= 2;
}

// ---- Picker vocabulary ----

QList<DisplayPickerEntry> displayPickerEntries(const QList<DisplayInfo>& displays,
                                               const QString& choice) {
    QList<DisplayPickerEntry> entries;
    entries.append({QStringLiteral("Follow active screen"), AppPreferences::followDisplay()});
    for (const auto& d : displays) entries.append({d.name, d.id});
    // The stale choice stays as its own entry, keeping the stored value selectable while its
    // display is gone.
    if (choice != AppPreferences::followDisplay() && !isConnected(displays, choice)) {
        entries.append({QStringLiteral("Disconnected display"), choice});
    }
    return entries;
}

QString displayChoiceHelp(const QList<DisplayInfo>& displays, const QString& choice) {
    if (choice == AppPreferences::followDisplay()) {
        return QStringLiteral("Follows the screen your *pointer* is on.");
    }
    if (isConnected(displays, choice)) return QStringLiteral("Stays on this display.");
    // The only remaining case is a named display that is not connected, which chooseDisplay
    // resolves the same way as follow.
    return QStringLiteral("Display missing — follows your *pointer* until it returns.");
}

QString islandStyleHelp(IslandStyle style) {
    switch (style) {
        case IslandStyle::automatic:
            return QStringLiteral(
                "Sits at the *top edge* of a screen that has a cutout there, and floats as a "
                "*pill* "
                "everywhere else.");
        case IslandStyle::notch:
            return QStringLiteral("Stays at the *top edge*, in the strip of the top bar.");
        case IslandStyle::pill:
            return QStringLiteral(
                "Floats as a small *pill* below the top bar. Drag it to a corner; it remembers "
                "where it sits on each display.");
        case IslandStyle::menuBarOnly:
            return QStringLiteral(
                "No island on screen. The timer runs from the tray icon and the global "
                "shortcuts. The tray icon stays on in this mode.");
    }
    // Reached only for a value outside the four enumerators.
    return {};
}

}  // namespace tw
