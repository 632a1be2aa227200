// The island's geometry as pure functions: no window system involved.
#include <gtest/gtest.h>

#include <QList>
#include <cmath>
#include <limits>
#include <ostream>

#include "island/IslandGeometry.h"
#include "preferences/AppPreferences.h"

using namespace tw;

namespace tw {
// These overloads sit in namespace tw so GoogleTest finds them through argument-dependent lookup
// and prints readable values when an expectation fails.
static void PrintTo(const SizeF& s, std::ostream* os) {
    *os << "SizeF{" << s.width << " x " << s.height << "}";
}
static void PrintTo(const RectF& r, std::ostream* os) {
    *os << "RectF{x " << r.x << ", y " << r.y << ", " << r.width << " x " << r.height << "}";
}
// Field order matches the `metrics` helper below, so a printed failure can be read against the
// case table directly.
static void PrintTo(const IslandMetrics& m, std::ostream* os) {
    *os << "IslandMetrics{notch " << m.notchWidth << " x " << m.notchHeight << ", hasNotch "
        << m.hasNotch << ", offset " << m.centerOffset << ", style "
        << rawValue(m.style).toStdString() << ", menuBar " << m.menuBarDepth << "}";
}
static void PrintTo(const DisplayInfo& d, std::ostream* os) {
    *os << d.id.toStdString();
}
}  // namespace tw
// Quotes the text so that an empty or whitespace-only display id is still visible in a failure
// message.
static void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Quiet NaN is fed to inputs such as safe-area height, menu-bar depth, backing scale and pill
// position to check that a non-number falls back to a default.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A laptop screen with a 185 × 32 camera housing, 3.5 points left of centre, a 37-point menu bar
// and a Retina backing.
ScreenDescription notchedScreen() {
    // The screen is 982 − 945 = 37 points taller than its visible frame, which gives the expected
    // menu-bar depth. The camera gap is 1512 − 660 − 667 = 185 wide and centred on 660 + 92.5 =
    // 752.5, which is 3.5 left of the screen centre 756.
    ScreenDescription s;
    s.frame = {0, 0, 1512, 982};
    s.visibleFrame = {0, 0, 1512, 945};
    s.safeAreaTop = 32;
    // The auxiliary areas sit at y 950 with height 32, so they end at the screen top (982). Y
    // grows upward here.
    s.auxiliaryTopLeftArea = RectF{0, 950, 660, 32};
    s.auxiliaryTopRightArea = RectF{845, 950, 667, 32};
    s.name = QStringLiteral("Built-in Display");
    s.backingScale = 2;
    return s;
}

// A plain screen without a notch; the menu bar (top panel) is `menuBar` points deep.
ScreenDescription plainScreen(double menuBar = 25, RectF frame = {0, 0, 1440, 900}) {
    ScreenDescription s;
    s.frame = frame;
    // Only the height shrinks and y stays put, so the menu bar is taken from the top edge. The
    // expected depth is frame.height − visibleFrame.height.
    s.visibleFrame = {frame.x, frame.y, frame.width, frame.height - menuBar};
    s.name = QStringLiteral("HDMI-1");
    s.backingScale = 1;
    return s;
}

// Arguments follow IslandMetrics' member order: notch width, notch height, hasNotch, centre
// offset, style, menu-bar depth.
IslandMetrics metrics(double w, double h, bool notch, double offset, IslandStyle style,
                      double menuBar) {
    return {w, h, notch, offset, style, menuBar};
}

// ---- Measuring a screen ----

struct MetricsCase {
    const char* what;
    // Each case feeds a screen and a requested style to islandMetrics and compares the whole
    // IslandMetrics result.
    ScreenDescription screen;
    IslandStyle requested;
    IslandMetrics want;
};

TEST(IslandMetrics, MeasuresScreensAndResolvesTheStyle) {
    using S = IslandStyle;
    ScreenDescription oneAuxMissing = notchedScreen();
    oneAuxMissing.auxiliaryTopRightArea.reset();
    ScreenDescription noRoom = notchedScreen();
    noRoom.auxiliaryTopRightArea->width = 852;  // 660 + 852 = 1512: nothing left in between
    ScreenDescription noSafeArea = notchedScreen();
    noSafeArea.safeAreaTop = 0;
    ScreenDescription nanSafeArea = notchedScreen();
    nanSafeArea.safeAreaTop = nan;

    // The expected values encode these rules. A notch needs both auxiliary areas, room between
    // them and a finite positive safe area; otherwise width, offset and hasNotch fall to zero and
    // automatic resolves to pill. Without a notch the height is the menu bar clamped to 24..32
    // (0→24, 28→28, 40→32). A requested pill on a notch keeps the 185 width but drops the offset.
    const MetricsCase cases[] = {
        {"notch, automatic", notchedScreen(), S::automatic,
         metrics(185, 32, true, -3.5, S::notch, 37)},
        {"notch, notch", notchedScreen(), S::notch, metrics(185, 32, true, -3.5, S::notch, 37)},
        {"notch, pill: centred, real notch width", notchedScreen(), S::pill,
         metrics(185, 32, true, 0, S::pill, 37)},
        {"notch, menu bar only", notchedScreen(), S::menuBarOnly,
         metrics(185, 32, true, -3.5, S::menuBarOnly, 37)},
        {"one auxiliary area missing", oneAuxMissing, S::automatic,
         metrics(0, 32, false, 0, S::pill, 37)},
        {"auxiliary areas leave no room", noRoom, S::automatic,
         metrics(0, 32, false, 0, S::pill, 37)},
        {"no safe area", noSafeArea, S::automatic, metrics(0, 32, false, 0, S::pill, 37)},
        {"safe area not a number", nanSafeArea, S::automatic,
         metrics(0, 32, false, 0, S::pill, 37)},
        {"menu bar 0", plainScreen(0), S::automatic, metrics(0, 24, false, 0, S::pill, 0)},
        {"menu bar 20", plainScreen(20), S::automatic, metrics(0, 24, false, 0, S::pill, 20)},
        {"menu bar 28", plainScreen(28), S::automatic, metrics(0, 28, false, 0, S::pill, 28)},
        {"menu bar 40", plainScreen(40), S::automatic, metrics(0, 32, false, 0, S::pill, 40)},
        {"notch requested without one", plainScreen(28), S::notch,
         metrics(0, 28, false, 0, S::notch, 28)},
        {"zero-size screen", ScreenDescription{}, S::automatic,
         metrics(0, 24, false, 0, S::pill, 0)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(islandMetrics(c.screen, c.requested), c.want) << c.what;
    }
    // Without a screen the result matches the zero-size screen: height 24, no menu bar. An
    // explicitly requested style is kept.
    EXPECT_EQ(islandMetricsWithoutScreen(S::automatic), metrics(0, 24, false, 0, S::pill, 0));
    EXPECT_EQ(islandMetricsWithoutScreen(S::notch), metrics(0, 24, false, 0, S::notch, 0));
}

TEST(IslandMetrics, NonFiniteMenuBarDepthCountsAsNone) {
    // A NaN visible height makes the menu-bar depth non-finite, and it must come out as 0 rather
    // than NaN.
    ScreenDescription s = plainScreen(0);
    s.visibleFrame.height = nan;
    EXPECT_EQ(islandMetrics(s, IslandStyle::automatic),
              metrics(0, 24, false, 0, IslandStyle::pill, 0));
}

// ---- Sizes ----

struct SizeCase {
    const char* what;
    SizeF got;
    SizeF want;
};

TEST(IslandSizes, WorkedSizes) {
    // Offsets are zero here because sizes do not depend on where the island sits.
    const IslandMetrics notch = metrics(185, 32, true, 0, IslandStyle::notch, 37);
    const IslandMetrics pill = metrics(0, 24, false, 0, IslandStyle::pill, 25);
    const IslandMetrics pillOnNotch = metrics(185, 32, true, 0, IslandStyle::pill, 37);
    const IslandMetrics notchless = metrics(0, 24, false, 0, IslandStyle::notch, 0);
    // The default flags carry no extras. The others switch on the completion card, its figures,
    // distraction and quote prompt, the block warning, the blocked site, and the hovered duration
    // chip.
    const ExpandedContentFlags plain;
    const ExpandedContentFlags card{.hasCelebration = true};
    const ExpandedContentFlags figures{
        .hasCelebration = true, .cardFigures = true, .cardDistraction = true};
    const ExpandedContentFlags invitation{.hasCelebration = true,
                                          .cardFigures = true,
                                          .cardDistraction = true,
                                          .cardQuotePrompt = true};
    const ExpandedContentFlags warning{.hasBlockWarning = true};
    const ExpandedContentFlags blocked{.hasBlockedSite = true};
    const ExpandedContentFlags chip{.durationHovered = true};

    // Patterns in these numbers: hovering adds 12 width and 3 height (197×32 → 209×35, 208×26 →
    // 220×29). An active notch widens 185 → 309. A panel is its content plus 56 wide and 28 tall
    // (389×188 → 445×216). The hint line adds 24 height. The pill stays 208×26 whatever the active
    // flag and notch height.
    const SizeCase cases[] = {
        // A notch 185 wide and 32 high.
        {"notch collapsed idle", collapsedSize(notch, false, false), {197, 32}},
        {"notch collapsed idle hovered", collapsedSize(notch, false, true), {209, 35}},
        {"notch collapsed active", collapsedSize(notch, true, false), {309, 32}},
        {"notch collapsed active hovered", collapsedSize(notch, true, true), {321, 35}},
        {"notch idle hover", idleHoverSize(notch), {305, 58}},
        {"notch expanded content", expandedContentSize(notch), {389, 188}},
        {"notch content", contentSize(notch, plain), {389, 188}},
        {"notch content with hint line", contentSize(notch, chip), {389, 212}},
        {"notch panel", panelSize(notch, plain), {445, 216}},
        {"notch max panel", maxPanelSize(notch), {445, 240}},
        {"notch view idle", collapsedViewSize(notch, false, false), {197, 32}},
        {"notch view idle hovering", collapsedViewSize(notch, false, true), {305, 58}},
        {"notch view active hovering", collapsedViewSize(notch, true, true), {321, 35}},
        {"notch panel idle", collapsedPanelContentSize(notch, false, false), {209, 35}},
        {"notch panel idle hovering", collapsedPanelContentSize(notch, false, true), {305, 58}},
        {"notch panel active", collapsedPanelContentSize(notch, true, false), {321, 35}},
        {"notch panel active hovering", collapsedPanelContentSize(notch, true, true), {321, 35}},
        // A pill.
        {"pill collapsed", collapsedSize(pill, true, false), {208, 26}},
        {"pill collapsed hovered", collapsedSize(pill, false, true), {220, 29}},
        {"pill view", collapsedViewSize(pill, false, false), {208, 26}},
        {"pill view hovering", collapsedViewSize(pill, true, true), {380, 29}},
        {"pill panel hovering", collapsedPanelContentSize(pill, false, true), {380, 29}},
        {"pill content", contentSize(pill, plain), {256, 128}},
        {"pill panel", panelSize(pill, plain), {312, 156}},
        {"pill with hint line", contentSize(pill, chip), {256, 152}},
        // The completion card as tall as its rows: a break's short card, a focus card with its
        // figures and top distraction, one with the invitation (taller than the timer).
        {"pill with card", contentSize(pill, card), {384, 130}},
        {"pill with a card with figures", contentSize(pill, figures), {384, 145}},
        {"notch with a card with the invitation", contentSize(notch, invitation), {389, 199}},
        {"pill with warning", contentSize(pill, warning), {384, 180}},
        {"pill with blocked site", panelSize(pill, blocked), {440, 208}},
        {"pill max panel", maxPanelSize(pill), {440, 232}},
        // A pill on a notched screen keeps the notch width for its large layout.
        {"pill on notch expanded", expandedContentSize(pillOnNotch), {389, 180}},
        {"pill on notch collapsed", collapsedSize(pillOnNotch, false, false), {208, 26}},
        // The notch style without a notch always shows its side wings.
        {"notchless collapsed idle", collapsedSize(notchless, false, false), {130, 24}},
        {"notchless collapsed active", collapsedSize(notchless, true, false), {130, 24}},
        {"notchless collapsed hovered", collapsedSize(notchless, false, true), {142, 27}},
        {"notchless idle hover", idleHoverSize(notchless), {284, 50}},
        {"notchless expanded", expandedContentSize(notchless), {384, 180}},
    };
    // Each `got` is computed when the array is built, so a crash points at the array rather than
    // this loop.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// ---- Pixel alignment ----

struct AlignCase {
    // midX is the wanted horizontal centre and top is the upper edge in a y-up space. The expected
    // y is always top minus height, e.g. 500 − 32 = 468.
    SizeF size;
    double midX;
    double top;
    double scale;
    RectF want;
};

TEST(AlignedFrame, EdgesLandOnWholePixels) {
    // Every row agrees with flooring the left and bottom edges and ceiling the right edge in
    // device pixels. For example, 197 wide at centre 100, scale 1: left 1.5 → 1, right 198.5 →
    // 199, width 198. At scale 2: left 3 px, right 397 px, so it stays 197. For 100.25 with width
    // 10: 95.25 → 95, 105.25 → 106, width 11.
    const AlignCase cases[] = {
        {{101, 10}, 100.25, 500, 2, {49.5, 490, 101.5, 10}},  // odd difference: one pixel wider
        {{197, 32}, 100, 500, 1, {1, 468, 198, 32}},          // odd width on a whole centre
        {{200, 32}, 100, 500, 1, {0, 468, 200, 32}},          // even width
        {{197, 32}, 100.5, 500, 1, {2, 468, 197, 32}},        // odd width on a half centre
        {{197, 32}, 100, 500, 2, {1.5, 468, 197, 32}},        // scale 2: odd points, even pixels
        {{100.3, 10}, 100, 500, 2, {49.5, 490, 101, 10}},     // fraction rounds up, then evened
        {{20, 10.2}, 100, 500, 2, {90, 489.5, 20, 10.5}},     // height up to whole pixels
        {{10, 10}, 100.25, 500, 1, {95, 490, 11, 10}},        // centre rounds half away from 0
        {{10, 10}, -100.25, 500, 1, {-106, 490, 11, 10}},     // ... also below 0
        {{197, 32}, 100, 500, 0.5, {1, 468, 198, 32}},        // scale below 1 counts as 1
        {{197, 32}, 100, 500, nan, {1, 468, 198, 32}},        // so does a scale that is no number
    };
    for (const auto& c : cases) {
        EXPECT_EQ(alignedFrame(c.size, c.midX, c.top, c.scale), c.want)
            << "midX " << c.midX << " width " << c.size.width << " scale " << c.scale;
    }
}

TEST(AlignedFrame, HugeCoordinatesDoNotFail) {
    // At 1e300 adding or subtracting half a width changes nothing in a double. The frame must
    // still be finite and keep its exact size.
    const RectF r = alignedFrame({208, 26}, 1e300, 1e300, 2);
    EXPECT_TRUE(std::isfinite(r.x));
    EXPECT_EQ(r.width, 208);
    EXPECT_EQ(r.height, 26);
}

// ---- Clamping and snapping ----

TEST(PillClamp, KeepsThePillOnTheScreenOrCentresIt) {
    const RectF visible{0, 0, 1440, 875};
    // A 9-point margin applies on both sides: the left edge is at least 9 and at most 1440 − 9 −
    // 208 = 1223. A screen at x 1440 moves the minimum to 1449. When the pill does not fit, it is
    // centred: (200 − 208) / 2 = −4. NaN is taken as the leftmost place.
    EXPECT_EQ(clampPillX(-50, 208, visible), 9);
    EXPECT_EQ(clampPillX(2000, 208, visible), 1223);
    EXPECT_EQ(clampPillX(500, 208, visible), 500);
    EXPECT_EQ(clampPillX(1000, 208, RectF{1440, 0, 1920, 1050}), 1449);  // a screen to the right
    EXPECT_EQ(clampPillX(500, 208, RectF{0, 0, 200, 875}), -4);          // too narrow: centred
    EXPECT_EQ(clampPillX(nan, 208, visible), 9);

    const RectF frame{0, 0, 1440, 900};
    // Vertically there is no margin. The range is 0..900 − 26 = 874, and a frame too short is
    // centred: (20 − 26) / 2 = −3.
    EXPECT_EQ(clampPillY(-10, 26, frame), 0);
    EXPECT_EQ(clampPillY(890, 26, frame), 874);
    EXPECT_EQ(clampPillY(400, 26, frame), 400);
    EXPECT_EQ(clampPillY(400, 26, RectF{0, 0, 1440, 20}), -3);  // too low: centred
}

TEST(PillSnap, SticksToTheEdgesWithinTheMagnet) {
    struct {
        double x;
        double want;
    } const cases[] = {
        {150, 122}, {1250, 1318}, {700, 700},     {0, 122},     {211.9, 122},
        {212, 212}, {1228, 1228}, {1228.1, 1318}, {5000, 1318}, {-300, 122},
    };
    for (const auto& c : cases) EXPECT_EQ(snapPillCenter(c.x, 208, 1440), c.want) << c.x;
    // When the pill is wider than the screen the centre is half the screen width, which includes 0
    // for a zero-width screen.
    EXPECT_EQ(snapPillCenter(150, 208, 200), 100);  // too narrow: the screen centre
    EXPECT_EQ(snapPillCenter(150, 208, 0), 0);
}

TEST(NotchAttach, ZoneAroundTheNotch) {
    // The zone reaches 80 points either side of the notch centre (676..836, inclusive) and at most
    // 20 in the second argument.
    EXPECT_TRUE(isNearNotch(836, 20, 756));
    EXPECT_TRUE(isNearNotch(676, 0, 756));
    EXPECT_FALSE(isNearNotch(836.5, 0, 756));
    EXPECT_FALSE(isNearNotch(675.5, 0, 756));
    EXPECT_FALSE(isNearNotch(756, 20.5, 756));
}

// ---- Frames ----

TEST(IslandFrame, NotchHangsFromTheScreenTopAtTheNotchCentre) {
    const ScreenDescription screen = notchedScreen();
    const IslandMetrics m = islandMetrics(screen, IslandStyle::automatic);
    // 209 × 35 (sized for hovering) centred on 756 − 3.5.
    EXPECT_EQ(collapsedFrame(screen, m, false, false, {}), (RectF{648, 947, 209, 35}));
    // The expanded panel hangs the same way: 752.5 − 222.5 = 530 and 982 − 216 = 766.
    EXPECT_EQ(expandedFrame(screen, m, {}, {}), (RectF{530, 766, 445, 216}));
    // Pill offsets do not move the notch island.
    const PillPositions offsets{{displayID(screen), PillPosition{300, 100}}};
    EXPECT_EQ(collapsedFrame(screen, m, false, false, offsets), (RectF{648, 947, 209, 35}));
}

TEST(IslandFrame, PillSitsBelowTheMenuBarMovedByItsDisplaysOffsetAndClamped) {
    const ScreenDescription screen = plainScreen(25);
    const IslandMetrics m = islandMetrics(screen, IslandStyle::automatic);
    const QString id = displayID(screen);
    // The home position is centred (720 − 156 = 564) and sits 6 points below the menu bar: 900 −
    // 25 − 6 − 156 = 713. A positive y offset moves the pill down, so 713 − 100 = 613.
    const SizeF panel = panelSize(m, {});  // 312 × 156
    struct {
        const char* what;
        PillPositions offsets;
        RectF want;
    } const cases[] = {
        {"home", {}, {564, 713, 312, 156}},
        {"offset", {{id, {200, 100}}}, {764, 613, 312, 156}},
        {"offset of another display", {{QStringLiteral("DP-2"), {200, 100}}}, {564, 713, 312, 156}},
        {"far right and above the top", {{id, {5000, -500}}}, {1119, 744, 312, 156}},
        {"far left and below the bottom", {{id, {-5000, 5000}}}, {9, 0, 312, 156}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frameForSize(panel, screen, m, c.offsets), c.want) << c.what;
    }
}

TEST(IslandFrame, PillOnASecondaryScreen) {
    const ScreenDescription screen = plainScreen(0, {1440, -180, 1920, 1080});
    const IslandMetrics m = islandMetrics(screen, IslandStyle::automatic);
    // Everything is in global coordinates: 1440 + 960 − 104 = 2296, and −180 + 1080 − 0 − 6 − 26 =
    // 868. The collapsed pill uses its plain 208×26 size.
    EXPECT_EQ(collapsedFrame(screen, m, false, false, {}), (RectF{2296, 868, 208, 26}));
}

TEST(IslandFrame, DroppedPillOffsetReadsBackToTheSameFrame) {
    const ScreenDescription screen = notchedScreen();
    const IslandMetrics m = islandMetrics(screen, IslandStyle::pill);
    // The pill style zeroes the centre offset, so x is measured from the screen centre 756. The y
    // offset counts down from the home top: 982 − 37 − 6 = 939 minus the dropped top 620 + 26 =
    // 646 gives 293.
    const RectF dropped{1100.5, 620, 208, 26};
    const PillPosition offset = pillOffsetForFrame(dropped, screen, m);
    EXPECT_EQ(offset, (PillPosition{1204.5 - 756, 982 - 37 - 6 - 646}));
    // Feeding the offset back under this screen's id must reproduce the dropped frame exactly,
    // half-point x included.
    EXPECT_EQ(frameForSize(dropped.size(), screen, m, {{displayID(screen), offset}}), dropped);
}

TEST(IslandFrame, NoScreenOrAnEmptyScreenGivesNoNonsense) {
    const IslandMetrics m = islandMetricsWithoutScreen(IslandStyle::automatic);
    // With no screen, both frames are the default RectF instead of a size placed at some arbitrary
    // spot.
    EXPECT_EQ(collapsedFrame(std::nullopt, m, true, true, {}), RectF{});
    EXPECT_EQ(expandedFrame(std::nullopt, m, {}, {}), RectF{});

    ScreenDescription empty;
    // A zero scale must be treated like 1. On the zero-size screen both clamps fall back to
    // centring, giving −104 and −13.
    empty.backingScale = 0;
    const RectF r =
        frameForSize(SizeF{208, 26}, empty, islandMetrics(empty, IslandStyle::pill), {});
    EXPECT_EQ(r, (RectF{-104, -13, 208, 26}));  // centred on the (empty) screen
}

TEST(IslandFrame, NotchTargetOfADraggedPill) {
    const ScreenDescription notched = notchedScreen();
    // The notch centre is the gap centre, 752.5. On a plain screen it is the screen centre, 1440 /
    // 2 = 720.
    EXPECT_EQ(notchCenterX(notched), 752.5);
    EXPECT_EQ(notchAttachFrame(notched, false), (RectF{648, 947, 209, 35}));
    // The active target uses the hovered active size 321×35: 752.5 − 160.5 = 592.
    EXPECT_EQ(notchAttachFrame(notched, true), (RectF{592, 947, 321, 35}));
    // Without a notch the target is the winged strip below the screen top.
    const ScreenDescription plain = plainScreen(25);
    EXPECT_EQ(notchCenterX(plain), 720);
    // With a 25-point menu bar the notchless height is 25, plus 3 for hover, giving 28. The width
    // is the winged 130 + 12 = 142. So 720 − 71 = 649 and 900 − 28 = 872.
    EXPECT_EQ(notchAttachFrame(plain, false), (RectF{649, 872, 142, 28}));
}

TEST(IslandFrame, ContentAtTheTopCentreOfThePanel) {
    // x is half the spare width, (445 − 389) / 2 = 28. y is the panel height minus the content
    // height, 216 − 188 = 28, which pins the tops together in y-up coordinates.
    EXPECT_EQ(contentRect({445, 216}, {389, 188}), (RectF{28, 28, 389, 188}));
    EXPECT_EQ(contentRect({312, 180}, {256, 152}), (RectF{28, 28, 256, 152}));
    // A host larger than the panel sticks out on both sides and below.
    EXPECT_EQ(topCenterRect({312, 156}, {445, 240}), (RectF{-66.5, -84, 445, 240}));
}

// ---- Displays ----

TEST(DisplayIdentifier, MonitorIdentityElseNameElseNumber) {
    ScreenDescription s;
    s.name = QStringLiteral("DP-1");
    s.manufacturer = QStringLiteral("Dell Inc.");
    s.model = QStringLiteral("DELL U2720Q");
    s.serial = QStringLiteral("ABC123");
    // Manufacturer, model and serial are joined with colons only when all three are present. A
    // whitespace-only serial or an empty manufacturer falls back to the connector name.
    EXPECT_EQ(displayID(s), QStringLiteral("Dell Inc.:DELL U2720Q:ABC123"));
    s.serial = QStringLiteral("  ");
    EXPECT_EQ(displayID(s), QStringLiteral("DP-1"));
    s.serial = QStringLiteral("ABC123");
    s.manufacturer.clear();
    EXPECT_EQ(displayID(s), QStringLiteral("DP-1"));
    s.name.clear();
    s.displayNumber = 69733382;
    // Without a name the display number is written in decimal. With nothing at all the id is an
    // empty QString.
    EXPECT_EQ(displayID(s), QStringLiteral("69733382"));
    s.displayNumber.reset();
    EXPECT_EQ(displayID(s), QString());
}

TEST(DisplayIdentifier, DisplayInfoUsesTheLooserNotchTest) {
    ScreenDescription s = notchedScreen();
    s.auxiliaryTopRightArea.reset();  // no notch for the metrics
    const DisplayInfo d = displayInfo(s);
    // Id and name are both the connector name because no manufacturer is set. hasNotch is true
    // even though islandMetrics sees no notch on the same screen.
    EXPECT_EQ(d, (DisplayInfo{QStringLiteral("Built-in Display"),
                              QStringLiteral("Built-in Display"), s.frame, true}));
    EXPECT_FALSE(islandMetrics(s, IslandStyle::automatic).hasNotch);
    EXPECT_FALSE(displayInfo(plainScreen()).hasNotch);
}

struct ChooseCase {
    const char* what;
    QString choice;
    PointF pointer;
    const char* want;  // nullptr: nothing
};

TEST(ChooseDisplay, ChoiceElsePointerElseNotchElseFirst) {
    // C lies left of A and is the only notched display. B starts exactly at A's right edge, which
    // makes the shared edge testable.
    const QList<DisplayInfo> displays{
        {QStringLiteral("A"), QStringLiteral("Left"), {0, 0, 1440, 900}, false},
        {QStringLiteral("B"), QStringLiteral("Right"), {1440, 0, 1920, 1080}, false},
        {QStringLiteral("C"), QStringLiteral("Laptop"), {-1512, 0, 1512, 982}, true},
    };
    const QString follow = AppPreferences::followDisplay();
    // The pointer test counts the left and top edges as inside and the right and bottom edges as
    // outside (y grows upward). A chosen id that is not connected behaves like follow. When the
    // pointer is on no display, the first notched one wins.
    const ChooseCase cases[] = {
        {"chosen display wins over the pointer", QStringLiteral("B"), {100, 100}, "B"},
        {"follow: pointer inside", follow, {100, 100}, "A"},
        {"follow: shared edge belongs to the right", follow, {1440, 500}, "B"},
        {"follow: just left of the edge", follow, {1439.5, 500}, "A"},
        {"follow: top edge is inside", follow, {100, 900}, "A"},
        {"follow: bottom edge is outside, first notch", follow, {100, 0}, "C"},
        {"not connected: follows the pointer", QStringLiteral("gone"), {2000, 500}, "B"},
        {"not connected, pointer nowhere: first notch", QStringLiteral("gone"), {-5000, 0}, "C"},
    };
    for (const auto& c : cases) {
        const auto got = chooseDisplay(displays, c.choice, c.pointer);
        ASSERT_TRUE(got.has_value()) << c.what;
        EXPECT_EQ(got->id, QString::fromUtf8(c.want)) << c.what;
    }
    // Without a notched display the first one is the last resort.
    const QList<DisplayInfo> plain = displays.mid(0, 2);
    // Without any notched display the first in the list is taken. An empty list yields no display.
    EXPECT_EQ(chooseDisplay(plain, follow, {-5000, 0})->id, QStringLiteral("A"));
    EXPECT_FALSE(chooseDisplay({}, follow, {0, 0}).has_value());
}

TEST(ChooseDisplay, FollowsPointerOnlyWithTwoScreens) {
    // Following the pointer needs the follow choice and at least two screens. A fixed id never
    // follows.
    EXPECT_FALSE(followsPointer(AppPreferences::followDisplay(), 1));
    EXPECT_TRUE(followsPointer(AppPreferences::followDisplay(), 2));
    EXPECT_FALSE(followsPointer(QStringLiteral("B"), 2));
}

TEST(DisplayPicker, EntriesAndHelpKeepAMissingChoice) {
    const QList<DisplayInfo> displays{
        {QStringLiteral("A"), QStringLiteral("Left"), {0, 0, 1440, 900}, false},
        {QStringLiteral("B"), QStringLiteral("Right"), {1440, 0, 1920, 1080}, false},
    };
    // The follow entry comes first, then one entry per connected display, labelled by name and
    // valued by id.
    const QList<DisplayPickerEntry> connected{
        {QStringLiteral("Follow active screen"), QStringLiteral("follow")},
        {QStringLiteral("Left"), QStringLiteral("A")},
        {QStringLiteral("Right"), QStringLiteral("B")},
    };
    EXPECT_EQ(displayPickerEntries(displays, QStringLiteral("follow")), connected);
    EXPECT_EQ(displayPickerEntries(displays, QStringLiteral("B")), connected);
    QList<DisplayPickerEntry> missing = connected;
    // A chosen id not among the displays gets a trailing entry so the picker can still show the
    // current choice.
    missing.append({QStringLiteral("Disconnected display"), QStringLiteral("gone")});
    EXPECT_EQ(displayPickerEntries(displays, QStringLiteral("gone")), missing);

    EXPECT_EQ(displayChoiceHelp(displays, QStringLiteral("follow")),
              QStringLiteral("Follows the screen your *pointer* is on."));
    EXPECT_EQ(displayChoiceHelp(displays, QStringLiteral("A")),
              QStringLiteral("Stays on this display."));
    EXPECT_EQ(displayChoiceHelp(displays, QStringLiteral("gone")),
              QStringLiteral("Display missing — follows your *pointer* until it returns."));
    // Every value in allIslandStyles must have non-empty help text.
    for (IslandStyle style : allIslandStyles) EXPECT_FALSE(islandStyleHelp(style).isEmpty());
}

}  // namespace
