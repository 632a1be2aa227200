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

// What X shows active, if anything, and the browser that says it has the focus, if any.
void showFront(FakeRunningApplications& apps, const std::optional<RunningApplication>& active,
               FakeBrowserFocus& focus, std::optional<FocusBrowser> reported) {
    if (active) {
        apps.add(*active);
        apps.activate(*active);
    }
    focus.report(reported);
}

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
        FakeBrowserFocus focus;
        showFront(apps, c.active, focus, c.reported);
        const FrontBrowserSource source =
            chooseFrontBrowserSource(c.wayland, &apps, &focus, [] { return 0.0; });
        EXPECT_EQ(source.front(), c.front);
        // Asked each second where nothing announces a change: Wayland, and X11 showing no
        // active window.
        EXPECT_EQ(source.eachSecond(), c.wayland || !c.active);
        // On X11 a changed report matters only while X shows no active window.
        ASSERT_EQ(bool(source.followFocusReports), !c.wayland);
        if (source.followFocusReports) {
            EXPECT_EQ(source.followFocusReports(), !c.active);
        }
    }
}

// The browsers are asked for their focus at the blocker's checks only where the front is not known
// otherwise (Wayland, or X11 showing no active window) and none says it has it; no more than once
// a second by the blocker's clock, however often the checks come.
TEST(FrontBrowserSource, AsksTheBrowsersForTheirFocusWhileNoneClaimsIt) {
    struct Case {
        const char* name;
        bool wayland;
        std::optional<RunningApplication> active;
        std::optional<FocusBrowser> reported;
        bool asks;
    } cases[] = {
        {"wayland, none claims it", true, std::nullopt, std::nullopt, true},
        {"wayland, X shows a browser", true, kChromium, std::nullopt, true},
        {"wayland, one claims it", true, std::nullopt, FocusBrowser::firefox, false},
        {"x11 without an active window", false, std::nullopt, std::nullopt, true},
        {"x11 without an active window, one claims it", false, std::nullopt, FocusBrowser::firefox,
         false},
        {"x11 active window", false, kTerminal, std::nullopt, false},
        {"x11 active browser", false, kChromium, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRunningApplications apps;
        FakeBrowserFocus focus;
        showFront(apps, c.active, focus, c.reported);
        double now = 100.0;
        const FrontBrowserSource source =
            chooseFrontBrowserSource(c.wayland, &apps, &focus, [&now] { return now; });
        ASSERT_TRUE(source.askFocus);
        source.askFocus();
        EXPECT_EQ(focus.asked(), c.asks ? 1 : 0);
        if (!c.asks) continue;
        // Checks closer together (a decision between two seconds) ask no more often.
        for (const double t : {100.0, 100.5, 100.99}) {
            now = t;
            source.askFocus();
        }
        EXPECT_EQ(focus.asked(), 1);
        now = 101.0;
        source.askFocus();
        EXPECT_EQ(focus.asked(), 2) << "a second later";
        now = 101.5;
        source.askFocus();
        now = 102.2;
        source.askFocus();
        EXPECT_EQ(focus.asked(), 3) << "spaced from the last question, not by whole seconds";
    }
    // Without the browsers' reports there is no one to ask.
    FakeRunningApplications apps;
    EXPECT_FALSE(chooseFrontBrowserSource(true, &apps, nullptr, [] { return 0.0; }).askFocus);
    EXPECT_FALSE(chooseFrontBrowserSource(false, &apps, nullptr, [] { return 0.0; }).askFocus);
}

TEST(FrontBrowserSource, NamesWhatWasChosen) {
    FakeRunningApplications apps;
    FakeBrowserFocus focus;
    const auto now = [] { return 0.0; };
    EXPECT_EQ(chooseFrontBrowserSource(false, &apps, &focus, now).name,
              QStringLiteral("X11 active window, else browser focus reports"));
    EXPECT_EQ(chooseFrontBrowserSource(false, &apps, nullptr, now).name,
              QStringLiteral("X11 active window"));
    EXPECT_EQ(chooseFrontBrowserSource(true, &apps, &focus, now).name,
              QStringLiteral("browser focus reports, else the front application"));
    EXPECT_EQ(chooseFrontBrowserSource(true, nullptr, &focus, now).name,
              QStringLiteral("browser focus reports"));
    EXPECT_EQ(chooseFrontBrowserSource(true, nullptr, nullptr, now).name, QStringLiteral("none"));
    EXPECT_FALSE(chooseFrontBrowserSource(true, nullptr, nullptr, now).front());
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
              QStringLiteral("browser focus reports, else the front application"));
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

// No browser says it has the focus (native Chromium on GNOME Shell may not say it gained it): the
// checks ask the browsers, once a second and only while a focus phase runs with sites to block;
// an answer that a browser has it brings that browser's check at the next second.
TEST_F(DelegateFrontBrowser, OnWaylandTheBrowsersAreAskedWhileNoneClaimsTheFocus) {
    waylandSession = true;
    launch();
    scheduler.advance(3.0);
    EXPECT_EQ(focus.asked(), 0) << "not before focus starts";
    startFocus();
    EXPECT_EQ(focus.asked(), 1) << "at the first check";
    scheduler.advance(1.0);
    scheduler.advance(1.0);
    EXPECT_EQ(focus.asked(), 3) << "at each second's check";
    EXPECT_EQ(tabs.waiting(), 0);

    focus.report(FocusBrowser::chromium);  // the answer: a window of Chromium has the focus
    scheduler.advance(1.0);
    EXPECT_EQ(focus.asked(), 3) << "not while a browser has it";
    ASSERT_EQ(tabs.waiting(), 1);
    EXPECT_EQ(tabs.next().browser, FocusBrowser::chromium);
    tabs.answerJson(kVideoTab);
    EXPECT_EQ(delegate->siteBlocker()->pending()->rule, QStringLiteral("video.example"));

    delegate->model().pause();
    QCoreApplication::processEvents();
    focus.report(std::nullopt);
    scheduler.advance(5.0);
    EXPECT_EQ(focus.asked(), 3) << "not while focus is paused";
}

// X11 showing no active window: the browsers are asked at each second's check like on Wayland;
// once X shows one, it decides and they are not asked.
TEST_F(DelegateFrontBrowser, OnX11TheBrowsersAreAskedOnlyWithoutAnActiveWindow) {
    launch();
    startFocus();
    scheduler.advance(2.0);
    EXPECT_EQ(focus.asked(), 3) << "at the first check and each second";

    apps.activate(kTerminal);
    QCoreApplication::processEvents();
    scheduler.advance(3.0);
    EXPECT_EQ(focus.asked(), 3) << "X shows the active window";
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
