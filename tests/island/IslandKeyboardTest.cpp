// The island by keyboard, on its real window (the panel with the island view) under a window
// manager: opened with the shortcut, by the tray or by a click, it takes the keyboard; Tab and
// Shift+Tab go round every control with a visible ring, Space and Return activate, and Escape
// closes it. Key presses go through the window system's path (QTest on the QWindow).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QSet>
#include <QTest>
#include <QWindow>
#include <memory>

#include "common/TestSupport.h"
#include "island/IslandAccessibility.h"
#include "island/IslandController.h"
#include "island/IslandPanel.h"
#include "island/IslandView.h"
#include "island/IslandViewStyle.h"
#include "platform/UserDefaults.h"
#include "platform/fake/FakePointerMonitor.h"
#include "platform/fake/FakeReducedMotion.h"
#include "platform/fake/FakeScheduler.h"
#include "platform/fake/FakeSound.h"
#include "preferences/AppPreferences.h"
#include "timer/TimerModel.h"

namespace tw::test {
namespace {

using C = IslandControl;
using Mode = TimerModel::Mode;

// The island as the program makes it, over a fake clock, pointer and motion setting.
struct KeyboardIsland {
    explicit KeyboardIsland(IslandStyle style) {
        prefs.setIslandStyle(style);
        DesktopIslandParts parts;
        auto pointerPart = std::make_unique<FakePointerMonitor>();
        pointer = pointerPart.get();
        pointer->setLocation({300, 300});
        parts.pointer = std::move(pointerPart);
        auto motion = std::make_unique<FakeReducedMotion>();
        motion->reduced = true;  // no fades: the ring is drawn at once
        parts.reducedMotion = std::move(motion);
        controller = makeDesktopIsland(model, prefs, clock, nullptr, nullptr, std::move(parts));
        panel = dynamic_cast<IslandPanel*>(&controller->window());
        view = panel ? qobject_cast<IslandView*>(panel->contentWidget()) : nullptr;
        controller->applyVisibility();
    }

    FakeScheduler clock;
    UserDefaults defaults;
    AppPreferences prefs{defaults};
    FakeSound::Log chime;
    TimerModel model{prefs, defaults, clock, std::make_unique<FakeSound>(&chime)};
    FakePointerMonitor* pointer = nullptr;
    std::unique_ptr<IslandController> controller;
    IslandPanel* panel = nullptr;
    IslandView* view = nullptr;

    IslandState& island() { return controller->island(); }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(panel->windowHandle(), k, modifiers);
    }
    bool hasKeyboard() { return panel->isActiveWindow() && view->hasFocus(); }
    // Whether the ring of `c` is drawn: its colour just outside the control's left edge, where
    // the island is otherwise black.
    bool ringDrawn(C c) {
        view->finishAnimations();  // the opening's morph
        const QImage image = view->grab().toImage();
        const QRectF r = view->controlRect(c);
        const double dpr = image.devicePixelRatio();
        const QPoint at(int((r.left() - 3) * dpr), int(r.center().y() * dpr));
        const QColor seen = image.pixelColor(at);
        const QColor ring = islandstyle::white(0.9);
        return std::abs(seen.red() - ring.red()) < 40 &&
               std::abs(seen.green() - ring.green()) < 40 &&
               std::abs(seen.blue() - ring.blue()) < 40;
    }
};

class IslandKeyboardTest : public ::testing::TestWithParam<IslandStyle> {
protected:
    void SetUp() override {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
            QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server with a window manager (scripts/with-desktop)";
    }
};

TEST_P(IslandKeyboardTest, TabGoesRoundEveryControlWithARingAndEscapeCloses) {
    KeyboardIsland k(GetParam());
    ASSERT_NE(k.view, nullptr);
    // The showIsland shortcut (and the tray's entry) opens it with the keyboard.
    k.controller->toggleExpanded();
    ASSERT_TRUE(k.island().isExpanded());
    ASSERT_TRUE(waitUntil([&] { return k.hasKeyboard(); }));

    // It starts on start/pause, with its ring.
    const QList<C> order = k.view->layout().focusOrder();
    ASSERT_GE(order.size(), 5);
    EXPECT_EQ(k.view->focusedControl(), C::startPause);
    EXPECT_TRUE(k.view->showsFocusRing());
    EXPECT_TRUE(k.ringDrawn(C::startPause));
    // Every control the island shows is in the round, except the progress it only shows.
    for (int n = 0; n < int(C::count); ++n) {
        const C c = C(n);
        if (c == C::progress || k.view->controlRect(c).isEmpty()) continue;
        EXPECT_TRUE(order.contains(c)) << n;
    }

    // Tab visits each once and comes back; Shift+Tab goes the other way.
    QSet<C> visited;
    for (qsizetype i = 0; i < order.size(); ++i) {
        k.key(Qt::Key_Tab);
        ASSERT_TRUE(k.view->focusedControl().has_value());
        visited << *k.view->focusedControl();
        EXPECT_TRUE(k.hasKeyboard()) << "Tab stays in the island";
    }
    EXPECT_EQ(visited.size(), order.size());
    EXPECT_EQ(k.view->focusedControl(), C::startPause);
    k.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(k.view->focusedControl(),
              order[(order.indexOf(C::startPause) + order.size() - 1) % order.size()]);
    EXPECT_TRUE(k.ringDrawn(*k.view->focusedControl()));

    // Assistive technologies find the same control focused.
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(k.view);
    ASSERT_NE(root, nullptr);
    QAccessibleInterface* focused = root->focusChild();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(focused->state().focused);
    EXPECT_EQ(focused->rect(), k.view->controlRect(*k.view->focusedControl())
                                   .toAlignedRect()
                                   .translated(k.view->mapToGlobal(QPoint(0, 0))));

    // Space and Return press the focused button.
    k.key(Qt::Key_Tab);
    ASSERT_EQ(k.view->focusedControl(), C::startPause);
    k.key(Qt::Key_Space);
    EXPECT_EQ(k.model.runState(), TimerModel::RunState::running);
    k.key(Qt::Key_Return);
    EXPECT_EQ(k.model.runState(), TimerModel::RunState::paused);
    // On the countdown Return opens its field, Escape there drops the draft and keeps the
    // island open, and the keyboard comes back to the countdown.
    while (k.view->focusedControl() != C::countdown) k.key(Qt::Key_Tab);
    k.key(Qt::Key_Return);
    ASSERT_TRUE(k.view->countdownField()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return k.view->countdownField()->hasFocus(); }));
    QTest::keyClicks(k.view->countdownField(), QStringLiteral("7"));
    k.key(Qt::Key_Escape);
    EXPECT_FALSE(k.view->countdownField()->isVisible());
    EXPECT_TRUE(k.island().isExpanded());
    EXPECT_EQ(k.view->focusedControl(), C::countdown);
    EXPECT_EQ(k.model.remaining(), 25 * 60);

    // Escape closes it and gives the keyboard back.
    k.key(Qt::Key_Escape);
    EXPECT_FALSE(k.island().isExpanded());
    EXPECT_FALSE(k.view->focusedControl().has_value());
    EXPECT_TRUE(k.panel->windowHandle()->flags() & Qt::WindowDoesNotAcceptFocus);
}

TEST_P(IslandKeyboardTest, OpenedByAClickItTakesTheKeyboardWithoutARingUntilTab) {
    KeyboardIsland k(GetParam());
    ASSERT_NE(k.view, nullptr);
    ASSERT_TRUE(
        waitUntil([&] { return k.panel->isVisible() && k.panel->windowHandle()->isExposed(); }));
    QTest::mouseClick(k.view, Qt::LeftButton, {}, k.view->islandRect().center().toPoint());
    ASSERT_TRUE(k.island().isExpanded());
    ASSERT_TRUE(waitUntil([&] { return k.hasKeyboard(); }));
    EXPECT_FALSE(k.view->showsFocusRing()) << "a click shows no ring";
    EXPECT_FALSE(k.ringDrawn(C::startPause));
    k.key(Qt::Key_Tab);
    EXPECT_TRUE(k.view->showsFocusRing());
    EXPECT_TRUE(k.ringDrawn(*k.view->focusedControl()));
    k.key(Qt::Key_Escape);
    EXPECT_FALSE(k.island().isExpanded());

    // Opened without the keyboard (a peek, a card), the island leaves the keyboard where it is,
    // until it is clicked.
    k.controller->peek();
    ASSERT_TRUE(k.island().isExpanded());
    QCoreApplication::processEvents();
    EXPECT_FALSE(k.view->focusedControl().has_value());
    EXPECT_TRUE(k.panel->windowHandle()->flags() & Qt::WindowDoesNotAcceptFocus);
    QTest::mouseClick(k.view, Qt::LeftButton, {}, k.view->controlRect(C::reset).center().toPoint());
    ASSERT_TRUE(waitUntil([&] { return k.hasKeyboard(); }));
    EXPECT_EQ(k.view->focusedControl(), C::reset);
    k.key(Qt::Key_Escape);
    EXPECT_FALSE(k.island().isExpanded());
}

INSTANTIATE_TEST_SUITE_P(Styles, IslandKeyboardTest,
                         ::testing::Values(IslandStyle::pill, IslandStyle::notch),
                         [](const auto& info) {
                             return info.param == IslandStyle::pill ? std::string("Pill")
                                                                    : std::string("TopEdge");
                         });

}  // namespace
}  // namespace tw::test
