#pragma once

// What the site blocker's end-to-end tests share: the delegate launched with website blocking on
// for one rule, the blocker's warnings and blocks recorded, and its checks driven a second at a
// time. Only time is the test's: each second's check falls due when the fake scheduler advances,
// and the test then waits for the browser's real answer.

#include <QString>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/DelegateFixture.h"
#include "distraction/SiteBlocker.h"
#include "timer/TimerModel.h"

namespace tw {
inline void PrintTo(FocusBrowser browser, std::ostream* os) {
    *os << rawValue(browser).toStdString();
}
}  // namespace tw

namespace tw::test {

inline const QString kRule = QStringLiteral("127.0.0.1/reading");
inline constexpr int kAnswerMs = 30000;  // a browser answers within a second; for a busy machine

// The warnings as "<rule> <seconds left>", kEnded when the warning ends.
inline std::vector<std::string> countdown(int from, int to) {
    std::vector<std::string> out;
    for (int s = from; s >= to; --s) out.push_back(kRule.toStdString() + " " + std::to_string(s));
    return out;
}
inline const std::string kEnded = "none 0";

class SiteBlockingFixture : public DelegateFixture {
protected:
    std::vector<std::string> warnings;
    std::vector<std::string> blocked;

    // Turns website blocking on for kRule, launches the delegate and records what its blocker
    // reports.
    void launchBlocking() {
        standard.setBool(QStringLiteral("websiteBlockingEnabled"), true);
        standard.setStringArray(QStringLiteral("blockedSites"), QStringList{kRule});
        launch();
        ASSERT_NE(delegate->siteBlocker(), nullptr);
        QObject::connect(
            &blocker(), &SiteBlocker::warning,
            [this](const std::optional<QString>& rule, int secondsLeft) {
                warnings.push_back(rule.value_or(QStringLiteral("none")).toStdString() + " " +
                                   std::to_string(secondsLeft));
            });
        QObject::connect(&blocker(), &SiteBlocker::blocked,
                         [this](const QString& rule) { blocked.push_back(rule.toStdString()); });
    }

    SiteBlocker& blocker() { return *delegate->siteBlocker(); }

    // Waits until the check under way (a read and, once the warning ran out, the blank) has its
    // answer from the browser.
    ::testing::AssertionResult settled() {
        if (waitUntil([&] { return !blocker().checking(); }, kAnswerMs)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the browser did not answer";
    }
    // Focus starts; the first check is answered.
    ::testing::AssertionResult startFocus() {
        delegate->model().start(25 * 60);
        if (!waitUntil([&] { return blocker().active(); })) {
            return ::testing::AssertionFailure() << "the blocker did not start";
        }
        return settled();
    }
    // A second passes: the check that falls due is answered.
    ::testing::AssertionResult second() {
        scheduler.advance(1.0);
        return settled();
    }

    // Focus started and the front tab on the blocked page: ten seconds of warning, counted down,
    // then the warning ends and the rule is blocked.
    void warnedForTenSecondsThenBlocked() {
        for (int i = 0; i < 9; ++i) ASSERT_TRUE(second());
        EXPECT_EQ(warnings, countdown(10, 1));
        EXPECT_TRUE(blocked.empty());

        ASSERT_TRUE(second());  // the warning runs out
        auto expected = countdown(10, 1);
        expected.push_back(kEnded);
        EXPECT_EQ(warnings, expected);
        EXPECT_EQ(blocked, std::vector<std::string>{kRule.toStdString()});
    }
};

}  // namespace tw::test
