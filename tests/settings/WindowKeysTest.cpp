// The settings, history and welcome windows as windows of the desktop: where they open (inside the
// screen's free area, clear of the island, smaller and scrolling where the screen is), and that
// Escape and Ctrl+W close them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QWindow>
#include <functional>

#include "common/TestSupport.h"
#include "settings/FirstRunTourController.h"
#include "settings/FirstRunTourView.h"
#include "settings/FirstRunTourWindow.h"
#include "settings/SettingsControllerFixture.h"
#include "settings/WindowPlacement.h"

namespace tw::test {
namespace {

using settingsui::fitWindow;

bool hasDisplay() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

#define NEEDS_DISPLAY() \
    if (!hasDisplay()) GTEST_SKIP() << "needs the test desktop (run under scripts/with-desktop)"

TEST(WindowPlacement, FitsTheFreeAreaAndOpensBelowTheIsland) {
    const QMargins frame(1, 30, 1, 1);
    const QSize settings(520, 560);
    const QSize minimum(360, 240);
    // A 960 × 540 screen (1920 × 1080 at scale 2) under a 28-point top panel, and its island.
    const QRect small(0, 28, 960, 512);
    const QRect island(376, 28, 208, 40);
    const struct {
        const char* what;
        QRect available;
        std::optional<QRect> keepClear;
        QSize preferred;
        QRect expected;  // the client geometry
    } cases[] = {
        // Room enough: centred at its size, the island far above it.
        {"large screen", QRect(0, 0, 1920, 1052), island, settings, QRect(700, 260, 520, 560)},
        // Too short: as tall as the free area allows, its title bar inside it.
        {"short screen", small, std::nullopt, settings, QRect(220, 58, 520, 481)},
        // Too short and the island at the top centre: below the island, shorter still.
        {"short screen with the island", small, island, settings, QRect(220, 106, 520, 433)},
        // The island in a corner does not push a centred window down.
        {"island in a corner", QRect(0, 0, 1920, 1052), QRect(0, 0, 208, 40), settings,
         QRect(700, 260, 520, 560)},
        // Narrow: the width shrinks as well.
        {"narrow screen", QRect(0, 0, 480, 900), std::nullopt, settings, QRect(1, 184, 478, 560)},
        // Below the island not even the minimum fits: the whole area, over the island.
        {"no room below the island", QRect(0, 0, 960, 300), QRect(0, 0, 960, 100), settings,
         QRect(220, 30, 520, 269)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect client = fitWindow(c.preferred, minimum, frame, c.available, c.keepClear);
        EXPECT_EQ(client, c.expected);
        const QRect outer = client.marginsAdded(frame);
        EXPECT_TRUE(c.available.contains(outer));
    }
}

// The three windows, opened the way the program opens them.
struct Windows {
    SettingsScene s;
    std::unique_ptr<FirstRunTourController> tour;
    std::optional<QRect> island;

    Windows()
        : s([this](SettingsController::Environment& env) {
              env.islandFrame = [this] { return island; };
          }) {
        tour = std::make_unique<FirstRunTourController>(s.model, s.defaults, s.clock);
        tour->islandFrame = [this] { return island; };
    }

    QWidget* open(const QString& which) {
        if (which == QLatin1String("settings")) {
            s.controller->show();
            return s.controller->settingsWindow();
        }
        if (which == QLatin1String("history")) {
            s.controller->showHistory();
            return s.controller->historyWindow();
        }
        tour->show();
        return tour->window();
    }
};

const QStringList kWindows{QStringLiteral("settings"), QStringLiteral("history"),
                           QStringLiteral("tour")};

TEST(WindowKeys, EscapeAndCtrlWCloseEachWindow) {
    NEEDS_DISPLAY();
    for (const QString& which : kWindows) {
        for (const QKeySequence& keys :
             {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
            SCOPED_TRACE((which + QLatin1Char(' ') + keys.toString()).toStdString());
            Windows w;
            QWidget* window = w.open(which);
            ASSERT_NE(window, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            QTest::keySequence(window->windowHandle(), keys);
            EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); }));
        }
    }
    // While a shortcut is recorded, Escape cancels the recording and the window stays.
    Windows w;
    QWidget* settings = w.open(QStringLiteral("settings"));
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    w.s.controller->startRecording(ShortcutAction::showIsland);
    QTest::keyClick(settings->windowHandle(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.s.controller->isRecording());
    EXPECT_TRUE(settings->isVisible());
}

TEST(WindowPlacement, EachWindowOpensInsideTheScreenBelowTheIslandAndScrollsWhenSmaller) {
    NEEDS_DISPLAY();
    for (const QString& which : kWindows) {
        SCOPED_TRACE(which.toStdString());
        Windows w;
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen) screen = QGuiApplication::primaryScreen();
        const QRect area = screen->availableGeometry();
        // An island reaching far down the top centre leaves less room than any window wants.
        w.island = QRect(area.center().x() - 104, area.top(), 208, area.height() - 380);
        QWidget* window = w.open(which);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(waitUntil([&] { return window->frameGeometry() != window->geometry(); }));
        const QRect outer = window->frameGeometry();
        EXPECT_GT(outer.top(), w.island->bottom()) << "below the island";
        EXPECT_LE(outer.bottom(), area.bottom()) << "inside the free area";
        EXPECT_LT(window->height(), 380);
        // What does not fit scrolls; the tour first gives up its empty room.
        QScrollArea* scroll = nullptr;
        if (auto* tabs = window->findChild<QTabWidget*>())
            scroll = qobject_cast<QScrollArea*>(tabs->currentWidget());
        else
            scroll = window->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        QScrollBar* bar = scroll->verticalScrollBar();
        const auto reachable = [&] {
            return scroll->widget()->height() <= scroll->viewport()->height() ||
                   (bar->isVisible() &&
                    bar->maximum() >= scroll->widget()->height() - scroll->viewport()->height());
        };
        EXPECT_TRUE(waitUntil(reachable));
        if (which == QLatin1String("settings")) {
            EXPECT_TRUE(bar->isVisible());
        }
        if (which == QLatin1String("tour")) {
            const QWidget* next = w.tour->window()->view()->nextButton();
            const QRect shown(next->mapTo(window, QPoint(0, 0)), next->size());
            EXPECT_TRUE(window->rect().contains(shown)) << "the tour's Next is in the window";
        }
    }
}

}  // namespace
}  // namespace tw::test
