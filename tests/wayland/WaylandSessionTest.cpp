// The Wayland session harness itself, on the compositor scripts/with-wayland runs: the session's
// environment, a native window as the compositor reports it, keys reaching it, and screenshots.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QImage>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include "common/WaylandSession.h"

using namespace tw::test;
using namespace tw::test::wayland;

namespace {

// Each test gets the compositor the session reports. When there is none, SetUp skips the test, so
// the test bodies never run with a null compositor_.
class WaylandSession : public ::testing::Test {
protected:
    void SetUp() override {
        compositor_ = currentCompositor();
        if (!compositor_) GTEST_SKIP() << "not in a Wayland session of scripts/with-wayland";
    }
    std::unique_ptr<WaylandCompositor> compositor_;
};

// What each known compositor's session should show: the XDG_CURRENT_DESKTOP value and, where the
// compositor has one, its session bus name.
struct Desktop {
    const char* compositor;
    const char* currentDesktop;
    const char* busName;  // the compositor's name on the session bus, if it has one
};
// A compositor missing from this table fails the environment test at its ASSERT_NE rather than
// being skipped.
const Desktop kDesktops[] = {
    {"sway", "sway", nullptr},
    {"kwin", "KDE", "org.kde.KWin"},
    {"gnome-shell", "GNOME", "org.gnome.Shell"},
};

TEST_F(WaylandSession, EnvironmentNamesTheCompositorAndItsDisplays) {
    const Desktop* desktop = nullptr;
    // Compares the compositor's name with each entry; the names are distinct, so at most one entry
    // matches.
    for (const Desktop& d : kDesktops) {
        if (compositor_->name() == QLatin1String(d.compositor)) desktop = &d;
    }
    ASSERT_NE(desktop, nullptr);
    EXPECT_EQ(qgetenv("XDG_SESSION_TYPE"), "wayland");
    EXPECT_EQ(qgetenv("XDG_CURRENT_DESKTOP"), desktop->currentDesktop);

    // Connects to the Wayland socket at XDG_RUNTIME_DIR/WAYLAND_DISPLAY; a failed connection means
    // no compositor serves the display the environment names.
    QLocalSocket wayland;
    wayland.connectToServer(qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/') +
                            qEnvironmentVariable("WAYLAND_DISPLAY"));
    EXPECT_TRUE(wayland.waitForConnected(kEventWaitMs)) << wayland.errorString().toStdString();

    // XWayland is up and managed by the compositor's X11 window manager.
    QProcess xprop;
    // xprop prints "window id" only when an X11 window manager has set _NET_SUPPORTING_WM_CHECK on
    // the root window, which needs XWayland running and managed.
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    ASSERT_TRUE(xprop.waitForFinished(kEventWaitMs));
    EXPECT_TRUE(xprop.readAllStandardOutput().contains("window id"));

    if (desktop->busName) {
        EXPECT_TRUE(QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QLatin1String(desktop->busName)));
    } else {
        // sway has no bus name, so its presence is checked through the IPC socket SWAYSOCK points
        // at.
        EXPECT_TRUE(QFile::exists(qEnvironmentVariable("SWAYSOCK")));
    }
}

TEST_F(WaylandSession, NativeWindowIsMappedFocusedOnTopAndListed) {
    NativeWindow window(QStringLiteral("dev.tarnwhistle.TestWindow"),
                        QStringLiteral("Harness window"));
    const auto w = window.waitMapped(*compositor_);
    ASSERT_TRUE(w) << compositor_->error().toStdString();
    EXPECT_EQ(w->title, QStringLiteral("Harness window"));
    // Comparing with an optional holding true passes both when the compositor reports false and
    // when it reports nothing; keepAbove and inTaskbar below use the same pattern.
    EXPECT_NE(w->xwayland, std::optional<bool>(true));
    EXPECT_TRUE(w->normal);
    EXPECT_FALSE(w->minimized);
    EXPECT_TRUE(w->onTop);
    // The window must lie within a 1920x1080 output; the screenshot test assumes the same size.
    EXPECT_TRUE(QRect(0, 0, 1920, 1080).contains(w->geometry));
    EXPECT_GE(w->geometry.width(), 100);
    EXPECT_NE(w->keepAbove, std::optional<bool>(true));
    EXPECT_NE(w->inTaskbar, std::optional<bool>(false));
    EXPECT_TRUE(window.waitForLine(QStringLiteral("focus in")));

    // A second window takes the focus and is stacked over the first where they meet.
    NativeWindow second(QStringLiteral("dev.tarnwhistle.SecondWindow"), QStringLiteral("Second"));
    ASSERT_TRUE(second.waitMapped(*compositor_)) << compositor_->error().toStdString();
    // Waits until the first window reports that it lost the focus, which shows the second has
    // taken it before stacking is compared.
    const auto first =
        compositor_->waitForWindow(window.match(), [](const Window& w) { return !w.focused; });
    ASSERT_TRUE(first);
    const auto upper = compositor_->findWindow(second.match());
    ASSERT_TRUE(upper);
    EXPECT_TRUE(upper->onTop);
    // The first window stays on top only where the two do not overlap; if their geometries
    // intersect, the second covers it and onTop must be false.
    EXPECT_EQ(first->onTop, !first->geometry.intersects(upper->geometry));
}

TEST_F(WaylandSession, MinimisedWindowIsReportedMinimisedAndNotOnTop) {
    NativeWindow window(QStringLiteral("dev.tarnwhistle.MinimisedWindow"));
    const auto w = window.waitMapped(*compositor_);
    ASSERT_TRUE(w) << compositor_->error().toStdString();
    ASSERT_TRUE(compositor_->minimize(*w)) << compositor_->error().toStdString();
    // The focus leaves it too, a moment after on GNOME Shell.
    const auto minimised = compositor_->waitForWindow(
        window.match(), [](const Window& w) { return w.minimized && !w.focused; });
    ASSERT_TRUE(minimised) << compositor_->error().toStdString();
    EXPECT_FALSE(minimised->onTop);
    // The same handle shows that minimising keeps the window's identity and does not list it as a
    // new window.
    EXPECT_EQ(minimised->handle, w->handle);
}

// XWayland windows are found by their WM_CLASS class, as X11 programs (browsers among them) are.
TEST_F(WaylandSession, XWaylandWindowIsFoundByItsClass) {
    QProcess app;
    app.start(QStringLiteral(TW_BIN_DIR "/tw-test-windows"),
              {QStringLiteral("--class"), QStringLiteral("TwXWaylandProbe")});
    const auto w =
        compositor_->waitForWindow({QStringLiteral("TwXWaylandProbe"), {}},
                                   [](const Window& w) { return !w.geometry.isEmpty(); });
    // The probe is killed before any assertion, so it is gone whichever way the checks go.
    app.kill();
    app.waitForFinished(kEventWaitMs);
    ASSERT_TRUE(w) << compositor_->error().toStdString();
    EXPECT_NE(w->xwayland, std::optional<bool>(false));
    EXPECT_TRUE(w->normal);
}

TEST_F(WaylandSession, KeysReachTheFocusedNativeWindow) {
    NativeWindow window(QStringLiteral("dev.tarnwhistle.TypingWindow"));
    ASSERT_TRUE(window.waitMapped(*compositor_)) << compositor_->error().toStdString();
    // Typing starts only after the window reports focus, so that the keys go to it and not to the
    // window that had the focus before.
    ASSERT_TRUE(window.waitForLine(QStringLiteral("focus in")));

    ASSERT_TRUE(compositor_->typeText(QStringLiteral("Hello, 42")))
        << compositor_->error().toStdString();
    EXPECT_TRUE(window.waitForTyped(QStringLiteral("Hello, 42")))
        << window.lines().join(" | ").toStdString();

    // The window logs each combination as a "key ..." line, with modifiers in Ctrl, Shift order,
    // as the expected text shows.
    ASSERT_TRUE(compositor_->pressKeys(QStringLiteral("ctrl+shift+k")))
        << compositor_->error().toStdString();
    EXPECT_TRUE(window.waitForLine(QStringLiteral("key Ctrl+Shift+K")))
        << window.lines().join(" | ").toStdString();
    ASSERT_TRUE(compositor_->pressKeys(QStringLiteral("F5"))) << compositor_->error().toStdString();
    EXPECT_TRUE(window.waitForLine(QStringLiteral("key F5")))
        << window.lines().join(" | ").toStdString();
}

TEST_F(WaylandSession, ScreenshotIsAPngOfTheOutputShowingTheWindow) {
    if (!compositor_->screenshotsAvailable()) GTEST_SKIP() << compositor_->error().toStdString();
    const QColor color(QStringLiteral("#1f9ee0"));
    NativeWindow window(QStringLiteral("dev.tarnwhistle.PaintedWindow"), QStringLiteral("Painted"),
                        color.name());
    const auto w = window.waitMapped(*compositor_);
    ASSERT_TRUE(w) << compositor_->error().toStdString();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("screen.png"));
    // The window shows its colour once the compositor has drawn a frame with it.
    QImage image;
    // Screenshots are taken again until the window's centre pixel has its colour, because early
    // frames may not show it yet; after the timeout shown is false, and the file and its size are
    // still checked.
    const bool shown = waitUntil([&] {
        if (!compositor_->screenshot(path) || !image.load(path)) return false;
        return image.pixelColor(w->geometry.center()) == color;
    });
    ASSERT_TRUE(QFile::exists(path)) << compositor_->error().toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The first eight bytes must be the standard PNG signature.
    EXPECT_EQ(file.read(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(image.size(), QSize(1920, 1080));
    EXPECT_TRUE(shown) << "centre pixel "
                       << image.pixelColor(w->geometry.center()).name().toStdString();
    // Copies the screenshot to the path this variable names; QFile::copy does not overwrite a file
    // that already exists there.
    if (qEnvironmentVariableIsSet("TW_WAYLAND_KEEP_SCREENSHOT")) {
        QFile::copy(path, qEnvironmentVariable("TW_WAYLAND_KEEP_SCREENSHOT"));
    }
}

}  // namespace
