// The Focus tab's lengths: the same focus and break lengths the island's chips set, with the
// same limits, each side showing the other's change at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSpinBox>
#include <QTest>

#include "island/IslandActions.h"
#include "island/IslandState.h"
#include "settings/SettingsControllerFixture.h"

namespace tw::test {
namespace {

bool hasDisplay() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

#define NEEDS_DISPLAY() \
    if (!hasDisplay()) GTEST_SKIP() << "needs the test desktop (run under scripts/with-desktop)"

TEST(SettingsTabs, TheFocusTabSetsTheLengthsTheIslandSets) {
    NEEDS_DISPLAY();
    SettingsScene s;
    s.controller->setSelectedTab(SettingsTab::focus);
    auto* focus = s.find<QSpinBox>(QStringLiteral("focusMinutes"));
    auto* rest = s.find<QSpinBox>(QStringLiteral("breakMinutes"));
    ASSERT_NE(focus, nullptr);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(focus->value(), 25);
    EXPECT_EQ(rest->value(), 5);
    // The island's limits.
    EXPECT_EQ(focus->minimum(), IslandActions::minMinutes);
    EXPECT_EQ(focus->maximum(), IslandActions::maxMinutes);
    EXPECT_EQ(rest->maximum(), IslandActions::maxMinutes);

    // A chip's step on the island shows here at once.
    IslandState island{IslandMetrics{}};
    IslandActions chips(s.model, island, s.prefs);
    chips.activate(IslandControl::focusPlus, IslandContent::expanded);
    EXPECT_EQ(focus->value(), 26);
    chips.activate(IslandControl::breakMinus, IslandContent::expanded);
    EXPECT_EQ(rest->value(), 4);

    // A value set here is the timer's, stored as the island's chips store it.
    rest->setValue(12);
    EXPECT_EQ(s.model.breakMinutes(), 12);
    EXPECT_EQ(s.defaults.integer(QStringLiteral("breakMinutes")), 12);
    rest->setValue(500);
    EXPECT_EQ(s.model.breakMinutes(), 120);
    // Typed digits apply on Return, not one by one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.window()));
    focus->setFocus();
    focus->selectAll();
    QTest::keyClicks(focus, QStringLiteral("40"));
    EXPECT_EQ(s.model.focusMinutes(), 26);
    QTest::keyClick(focus, Qt::Key_Return);
    EXPECT_EQ(s.model.focusMinutes(), 40);
    EXPECT_EQ(s.model.remaining(), 40 * 60) << "the idle focus phase follows";
}

}  // namespace
}  // namespace tw::test
