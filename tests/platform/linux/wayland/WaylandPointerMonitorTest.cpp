// The Wayland pointer monitor: the pointer as this application's own windows see it (entering,
// moving, pressing, leaving), nowhere once it has left them, and the keyboard going to another
// application reported as a press outside. The events are Qt's own, so any window system serves.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <vector>

#include "common/TestSupport.h"
#include "platform/linux/wayland/WaylandPointerMonitor.h"
#include "support/QtCoordinates.h"

namespace tw {
namespace {

struct Seen {
    PointerEvent::Type type;
    PointF location;
    bool overApplication;
};

void send(QObject* to, QEvent&& event) {
    QCoreApplication::sendEvent(to, &event);
}

QMouseEvent press(Qt::MouseButton button, QPointF global) {
    return QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5), global, button, button,
                       Qt::NoModifier);
}

TEST(WaylandPointerMonitorTest, FollowsThePointerOverOwnWindowsAndLosesItWhenItLeaves) {
    QWindow window;
    WaylandPointerMonitor monitor;
    EXPECT_FALSE(monitor.isPolling());
    EXPECT_EQ(monitor.location(), WaylandPointerMonitor::nowhere);
    std::vector<Seen> seen;
    auto watch =
        monitor.watch(pointermask::moved | pointermask::buttons, [&](const PointerEvent& e) {
            seen.push_back({e.type, e.location, e.overApplication});
        });
    ASSERT_TRUE(watch);

    const QPointF at(300, 20);
    send(&window, QEnterEvent(QPointF(5, 5), QPointF(5, 5), at));
    EXPECT_EQ(monitor.location(), pointFromQtGlobal(at));
    const QPointF further(310, 22);
    send(&window, QMouseEvent(QEvent::MouseMove, QPointF(15, 7), further, Qt::NoButton,
                              Qt::NoButton, Qt::NoModifier));
    send(&window, press(Qt::LeftButton, further));
    send(&window, press(Qt::RightButton, further));
    send(&window, press(Qt::MiddleButton, further));  // no watch has a mask for it
    // A widget's copy of an event is not a second one.
    QWidget widget;
    send(&widget, QEnterEvent(QPointF(1, 1), QPointF(1, 1), QPointF(900, 900)));
    EXPECT_EQ(monitor.location(), pointFromQtGlobal(further));
    send(&window, QEvent(QEvent::Leave));
    EXPECT_EQ(monitor.location(), WaylandPointerMonitor::nowhere);

    using T = PointerEvent::Type;
    const std::vector<Seen> expected = {
        {T::moved, pointFromQtGlobal(at), true},
        {T::moved, pointFromQtGlobal(further), true},
        {T::leftDown, pointFromQtGlobal(further), true},
        {T::rightDown, pointFromQtGlobal(further), true},
        {T::moved, WaylandPointerMonitor::nowhere, false},
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].type, expected[i].type);
        EXPECT_EQ(seen[i].location, expected[i].location);
        EXPECT_EQ(seen[i].overApplication, expected[i].overApplication);
    }
    // Nowhere is on no screen.
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    const QPoint nowhere = pointToQtGlobal(WaylandPointerMonitor::nowhere, primary).toPoint();
    for (QScreen* s : QGuiApplication::screens()) EXPECT_FALSE(s->geometry().contains(nowhere));
}

// The application losing the keyboard to another one is the click outside it can see.
TEST(WaylandPointerMonitorTest, ReportsTheKeyboardLeavingTheApplicationAsAPressOutside) {
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "needs a window system that activates windows";
    WaylandPointerMonitor monitor;
    int outside = 0;
    int inside = 0;
    auto watch = monitor.watch(pointermask::leftDown, [&](const PointerEvent& e) {
        (e.overApplication ? inside : outside)++;
    });
    QWindow window;
    window.resize(100, 100);
    window.show();
    window.requestActivate();
    ASSERT_TRUE(test::waitUntil([&] { return QGuiApplication::focusWindow() == &window; }))
        << "the window never had the keyboard";
    EXPECT_EQ(outside, 0);
    window.hide();
    ASSERT_TRUE(test::waitUntil([&] { return QGuiApplication::focusWindow() == nullptr; }));
    EXPECT_EQ(outside, 1);
    EXPECT_EQ(inside, 0);
}

}  // namespace
}  // namespace tw
