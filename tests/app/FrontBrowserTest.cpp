// Where the site blocker learns the front browser: the X11 active window, the browsers' own
// focus reports, or both, by session; and the delegate's blocker following them.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/DelegateFixture.h"
#include "app/FrontBrowser.h"
#include "distraction/SiteBlocker.h"
#include "platform/fake/FakeBrowserAutomation.h"
#include "platform/fake/FakeBrowserFocus.h"
#include "platform/fake/FakeRunningApplications.h"

namespace tw::test {
namespace {

const RunningApplication kChromium{"chromium", "Chromium", 4100, "/usr/lib/chromium/chromium"};
const RunningApplication kTerminal{"foot", "foot", 4200, "/usr/bin/foot"};
const char* const kVideoTab = R"({"window":"1","tab":"7","url":"https://video.example/"})";

TEST(FrontBrowserSource, EachSessionAsksWhereTheFrontIsKnown) {
    struct Case {
        const char* name;
        bool wayland;
        std::optional<RunningApplication> active;  // what X shows active
        std::optional<FocusBrowser> reported;      // the browser that says it has the focus
        std::optional<FocusBrowser> front;
    } cases[] = {
        // X11: the active window decides whenever there is one.
        {"x11 browser", false, kChromium, FocusBrowser::firefox, FocusBrowser::chromium},
        {"x11 other", false, kTerminal, FocusBrowser::firefox, std::nullopt},
        {"x11 none", false, std::nullopt, FocusBrowser::firefox, FocusBrowser::firefox},
        {"x11 nothing", false, std::nullopt, std::nullopt, std::nullopt},
        // Wayland: the report first (X shows nothing of a native window), then XWayland.
        {"native", true, std::nullopt, FocusBrowser::firefox, FocusBrowser::firefox},
        {"native over stale X", true, kChromium, FocusBrowser::firefox, FocusBrowser::firefox},
        {"xwayland", true, kChromium, std::nullopt, FocusBrowser::chromium},
        {"xwayland other", true, kTerminal, std::nullopt, std::nullopt},
        {"wayland nothing", true, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRunningApplications apps;
        if (c.active) {
            apps.add(*c.active);
            apps.activate(*c.active);
        }
        FakeBrowserFocus focus;
        focus.report(c.reported);
        const FrontBrowserSource source = chooseFrontBrowserSource(c.wayland, &apps, &focus);
        EXPECT_EQ(source.front(), c.front);
        EXPECT_EQ(source.eachSecond, c.wayland);
        // On X11 a changed report matters only while X shows no active window.
        ASSERT_EQ(bool(source.followFocusReports), !c.wayland);
        if (source.followFocusReports) {
            EXPECT_EQ(source.followFocusReports(), !c.active);
        }
    }
}

TEST(FrontBrowserSource, NamesWhatWasChosen) {
    FakeRunningApplications apps;
    FakeBrowserFocus focus;
    EXPECT_EQ(chooseFrontBrowserSource(false, &apps, &focus).name,
              QStringLiteral("X11 active window, else browser focus reports"));
    EXPECT_EQ(chooseFrontBrowserSource(false, &apps, nullptr).name,
              QStringLiteral("X11 active window"));
    EXPECT_EQ(chooseFrontBrowserSource(true, &apps, &focus).name,
              QStringLiteral("browser focus reports, XWayland active window"));
    EXPECT_EQ(chooseFrontBrowserSource(true, nullptr, &focus).name,
              QStringLiteral("browser focus reports"));
    EXPECT_EQ(chooseFrontBrowserSource(true, nullptr, nullptr).name, QStringLiteral("none"));
    EXPECT_FALSE(chooseFrontBrowserSource(true, nullptr, nullptr).front());
}

class DelegateFrontBrowser : public DelegateFixture {
protected:
    FakeRunningApplications apps;
    FakeBrowserAutomation tabs;
    FakeBrowserFocus focus;

    void SetUp() override {
        applications = &apps;
        browsers = &tabs;
        browserFocus = &focus;
        apps.add(kTerminal);
        standard.setBool(QStringLiteral("websiteBlockingEnabled"), true);
        standard.setStringArray(QStringLiteral("blockedSites"),
                                QStringList{QStringLiteral("video.example")});
    }
    void startFocus() {
        delegate->model().start(25 * 60);
        QCoreApplication::processEvents();
    }
};

// A native Wayland browser: X shows nothing, the browser's report brings it to the front, and the
// next second's check finds it without any announcement.
TEST_F(DelegateFrontBrowser, OnWaylandTheReportedBrowserIsCheckedEachSecond) {
    waylandSession = true;
    launch();
    EXPECT_EQ(delegate->frontBrowserSource(),
              QStringLiteral("browser focus reports, XWayland active window"));
    startFocus();
    EXPECT_EQ(tabs.waiting(), 0);
    focus.report(FocusBrowser::firefox);
    EXPECT_EQ(tabs.waiting(), 0) << "not at once: at the next second";
    scheduler.advance(1.0);
    ASSERT_EQ(tabs.waiting(), 1);
    EXPECT_EQ(tabs.next().browser, FocusBrowser::firefox);
    tabs.answerJson(kVideoTab);
    EXPECT_EQ(delegate->siteBlocker()->pending()->rule, QStringLiteral("video.example"));

    focus.report(std::nullopt);  // the browser lost the focus
    scheduler.advance(1.0);
    EXPECT_FALSE(delegate->siteBlocker()->pending().has_value());
    EXPECT_EQ(tabs.waiting(), 0);
}

// On X11 the active window decides; only while X shows none does a browser's report bring it to
// the front, at once.
TEST_F(DelegateFrontBrowser, OnX11AReportCountsOnlyWithoutAnActiveWindow) {
    launch();
    EXPECT_EQ(delegate->frontBrowserSource(),
              QStringLiteral("X11 active window, else browser focus reports"));
    apps.activate(kTerminal);
    startFocus();
    focus.report(FocusBrowser::firefox);
    QCoreApplication::processEvents();
    scheduler.advance(3.0);
    EXPECT_EQ(tabs.waiting(), 0) << "X shows another application active";

    apps.quit(kTerminal);  // X shows no active window
    focus.report(FocusBrowser::firefox);
    QCoreApplication::processEvents();
    ASSERT_EQ(tabs.waiting(), 1);
    EXPECT_EQ(tabs.next().browser, FocusBrowser::firefox);
}

}  // namespace
}  // namespace tw::test
