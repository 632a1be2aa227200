// The program's island under the pointer on a real Wayland compositor (run under
// scripts/with-wayland), the program running through XWayland: the pointer moved as a mouse
// would, through the compositor's own input handling. Hovering the island grows it; a pill hidden
// until the pointer comes shows while the pointer is on its place.
//
// XWayland hears of the pointer only while it is over one of its own surfaces. Over a native
// Wayland window (or the compositor's own panels) the program does not see it come.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

#include "common/TestSupport.h"
#include "common/WaylandSession.h"
#include "common/XWaylandIsland.h"
#include "common/XWaylandPointerWatch.h"

namespace tw::test {
namespace {

// Away from the island, over the desktop (the harness's output is 1920x1080).
const QPoint kAway(300, 700);

class WaylandIslandHover : public ::testing::Test {
public:
    void SetUp() override {
        compositor = wayland::currentCompositor();
        if (!compositor) GTEST_SKIP() << "needs a Wayland compositor (scripts/with-wayland)";
        if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "needs xwininfo, xprop and xdotool";
        ASSERT_TRUE(config.isValid() && home.isValid() && shots.isValid());
        // The pointer comes to the seat before the program starts, away from the island.
        ASSERT_TRUE(compositor->movePointer(kAway)) << compositor->error().toStdString();
    }
    void TearDown() override {
        if (program) {
            program->terminate();
            if (!program->waitForFinished(kEventWaitMs)) program->kill();
            program->waitForFinished();
        }
        // Not over the place of the next test's island, for XWayland either: it keeps its pointer
        // where it last saw it, which a new X window there would find itself under.
        if (compositor) compositor->movePointer(kAway);
        output(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(kAway.x()),
                                           QString::number(kAway.y())});
    }

    // Starts the program with these stored preferences (the welcome tour already seen) and waits
    // until the island rests at the top centre after the launch peek.
    std::optional<XIsland> start(const QByteArray& preferences = {}) {
        QDir().mkpath(config.path() + QStringLiteral("/tarnwhistle"));
        QFile stored(config.path() + QStringLiteral("/tarnwhistle/dev.tarnwhistle.app.json"));
        if (!stored.open(QIODevice::WriteOnly)) return std::nullopt;
        stored.write("{\"firstRunTourSeen\": true" + preferences + "}\n");
        stored.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("HOME"), home.path());
        program = std::make_unique<QProcess>();
        program->setProcessEnvironment(env);
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program->setStandardOutputFile(QProcess::nullDevice());
        program->start(QStringLiteral(TW_BIN_DIR "/tarnwhistle"), throughXWayland());
        if (!program->waitForStarted(kEventWaitMs)) return std::nullopt;
        // The window is mapped at its resting size and opens for the launch peek at once: the
        // resting island is the one after the peek.
        if (!waitForIsland([](const XIsland& i) { return i.frame.height() >= 60; }))
            return std::nullopt;
        return waitForIsland([](const XIsland& i) {
            return i.frame.width() < 400 && i.frame.height() < 60 && i.frame.center().x() == 959;
        });
    }

    // Whether XWayland kept a leave for a native surface from the program (see
    // XWaylandPointerWatch): then what the program does on leaving cannot be seen.
    void skipWhereXWaylandLostTheLeave() {
        if (pointerWatch.leavesAreLost()) {
            GTEST_SKIP() << "XWayland did not report the pointer leaving: its last motion came "
                            "from the compositor re-basing the pointer, not from the pointer";
        }
    }

    // The island once it satisfies `condition`; nullopt if it never did.
    std::optional<XIsland> waitForIsland(const std::function<bool(const XIsland&)>& condition) {
        std::optional<XIsland> island;
        const bool met = waitUntil(
            [&] {
                island = findIsland();
                return island && condition(*island);
            },
            kEventWaitMs);
        return met ? island : std::nullopt;
    }

    // The part `rect` of a screenshot of the output; a null image where the compositor takes
    // none.
    QImage shot(const QRect& rect) {
        const QString file = shots.path() + QStringLiteral("/shot.png");
        QFile::remove(file);
        if (!compositor->screenshot(file)) return {};
        return QImage(file).copy(rect);
    }
    // Waits until the screenshot of `rect` is the same twice running (nothing fades any more).
    QImage settledShot(const QRect& rect) {
        QImage last;
        QImage now;
        waitUntil(
            [&] {
                last = now;
                now = shot(rect);
                return !now.isNull() && now == last;
            },
            kEventWaitMs);
        return now;
    }

    std::unique_ptr<wayland::WaylandCompositor> compositor;
    QTemporaryDir config;
    QTemporaryDir home;
    QTemporaryDir shots;
    std::unique_ptr<QProcess> program;
    XWaylandPointerWatch pointerWatch;
};

// The pointer on the resting island: it grows, as hovered; the pointer leaving: back to its size.
TEST_F(WaylandIslandHover, TheIslandGrowsUnderThePointerAndShrinksWhenItLeaves) {
    const std::optional<XIsland> rest = start();
    ASSERT_TRUE(rest) << "the island never came to rest at the top centre";
    ASSERT_TRUE(compositor->movePointer(rest->frame.center())) << compositor->error().toStdString();
    const auto hovered = waitForIsland([&](const XIsland& i) {
        return i.frame.width() > rest->frame.width() && i.frame.center().x() == 959;
    });
    ASSERT_TRUE(hovered) << "the island did not grow under the pointer";
    ASSERT_TRUE(compositor->movePointer(kAway)) << compositor->error().toStdString();
    const bool shrank =
        waitForIsland([&](const XIsland& i) { return i.frame == rest->frame; }).has_value();
    if (!shrank) skipWhereXWaylandLostTheLeave();
    if (IsSkipped()) return;
    EXPECT_TRUE(shrank) << "the island did not shrink back when the pointer left";
}

// A pill hidden until the pointer comes, seen as the user sees it: in a screenshot of the output
// where the compositor takes one (what lies below shows through the hidden pill), else by the
// opacity the window asks of the compositor.
class HiddenPill {
public:
    explicit HiddenPill(WaylandIslandHover& test) : test_(test) {
        if (test_.compositor->screenshotsAvailable()) below_ = test_.settledShot(kTop);
    }
    // Once the pill rests after the launch peek.
    void rest(const XIsland& pill) {
        pill_ = pill;
        place_ = pill.frame.intersected(kTop);
    }
    const XIsland& pill() const { return pill_; }
    bool waitHidden() {
        return waitUntil([&] { return below_.isNull() ? pill_.opacity() == 0 : looks() == 0; },
                         kEventWaitMs);
    }
    bool waitShown() {
        return waitUntil(
            [&] {
                return below_.isNull() ? pill_.opacity() == 1
                                       : looks() > place_.width() * place_.height() / 4;
            },
            kEventWaitMs);
    }

private:
    // The top of the output, where the pill rests.
    static constexpr QRect kTop{0, 0, 1920, 100};
    // How many of the pill's pixels differ from what lies below it.
    int looks() {
        const QImage now = test_.settledShot(kTop).copy(place_);
        const QImage below = below_.copy(place_);
        if (now.size() != below.size()) return -1;
        int n = 0;
        for (int y = 0; y < now.height(); ++y)
            for (int x = 0; x < now.width(); ++x) n += now.pixel(x, y) != below.pixel(x, y);
        return n;
    }

    WaylandIslandHover& test_;
    QImage below_;
    XIsland pill_;
    QRect place_;
};

const QByteArray kHiddenPill = ", \"islandStyle\": \"pill\", \"pillHideUntilHover\": true";

// Invisible at rest, shown while the pointer is on its place, hidden again when the pointer
// leaves; shown, a click opens it.
TEST_F(WaylandIslandHover, AHiddenPillShowsWhileThePointerIsOnItsPlace) {
    HiddenPill pill(*this);
    const std::optional<XIsland> rest = start(kHiddenPill);
    ASSERT_TRUE(rest) << "the pill never came to rest at the top centre";
    pill.rest(*rest);
    ASSERT_TRUE(pill.waitHidden()) << "the pill did not hide";

    // Beside the centre: XWayland may still have its pointer at the previous test's island's
    // centre, and a pointer arriving where XWayland has it makes no motion there.
    const QPoint centre = rest->frame.center() + QPoint(40, 0);
    ASSERT_TRUE(compositor->movePointer(centre)) << compositor->error().toStdString();
    EXPECT_TRUE(pill.waitShown()) << "the pill did not show under the pointer";
    ASSERT_TRUE(compositor->movePointer(kAway)) << compositor->error().toStdString();
    const bool hidden = pill.waitHidden();
    if (!hidden) skipWhereXWaylandLostTheLeave();
    if (IsSkipped()) return;
    EXPECT_TRUE(hidden) << "the pill did not hide again when the pointer left";

    // Back, and a click: it opens.
    ASSERT_TRUE(compositor->movePointer(centre)) << compositor->error().toStdString();
    ASSERT_TRUE(pill.waitShown());
    // The click comes as from a hand: the pointer moves a little on the pill, then presses.
    // (XWayland 22.1 loses a press that follows the pointer's arrival with no motion between:
    // see the README.)
    ASSERT_TRUE(compositor->movePointer(centre + QPoint(2, 0), true))
        << compositor->error().toStdString();
    EXPECT_TRUE(waitForIsland([&](const XIsland& i) { return i.frame.height() > 100; }))
        << "a click on the shown pill did not open it";
}

// The same pill with a native Wayland window maximised below it (on sway the pill rests on
// swaybar, another native surface): the pointer comes to the pill's place from the window, and
// leaves for it.
TEST_F(WaylandIslandHover, AHiddenPillShowsWhenThePointerComesFromANativeWindow) {
    wayland::NativeWindow work(QStringLiteral("tw-work"), QStringLiteral("Work"),
                               QStringLiteral("#e07a1f"), true);
    ASSERT_TRUE(work.waitMapped(*compositor, false)) << compositor->error().toStdString();
    // Maximised: on the compositor's whole work area.
    const auto window = compositor->waitForWindow(
        work.match(), [](const wayland::Window& w) { return w.geometry.width() == 1920; });
    ASSERT_TRUE(window) << "the native window was not maximised";
    HiddenPill pill(*this);
    const std::optional<XIsland> rest = start(kHiddenPill);
    ASSERT_TRUE(rest) << "the pill never came to rest at the top centre";
    pill.rest(*rest);
    ASSERT_TRUE(pill.waitHidden()) << "the pill did not hide";

    ASSERT_TRUE(compositor->movePointer(window->geometry.center()))
        << compositor->error().toStdString();
    ASSERT_TRUE(work.waitForLine(QStringLiteral("pointer in")));
    ASSERT_TRUE(compositor->movePointer(rest->frame.center())) << compositor->error().toStdString();
    EXPECT_TRUE(pill.waitShown()) << "the pill did not show under the pointer";
    ASSERT_TRUE(compositor->movePointer(window->geometry.center()))
        << compositor->error().toStdString();
    const bool hidden = pill.waitHidden();
    if (!hidden) skipWhereXWaylandLostTheLeave();
    if (IsSkipped()) return;
    EXPECT_TRUE(hidden) << "the pill did not hide again when the pointer left";
}

}  // namespace
}  // namespace tw::test
