// The site blocker end to end in a Wayland session (scripts/with-wayland): Chromium and Firefox
// ESR as native Wayland clients, whose windows X does not see, with a blocked page served on
// 127.0.0.1. The front browser is known only from the extension's own focus reports: those it
// makes when its focus changes, and its answers when the blocker, finding no browser with the
// focus, asks at a second's check. Only time is the test's: each second falls due when the fake
// scheduler advances, and the test then waits for the browser's real answer.
#include <QProcess>
#include <string>
#include <vector>

#include "app/SiteBlockingFixture.h"
#include "common/RealBrowsers.h"
#include "common/WaylandSession.h"
#include "platform/linux/DesktopSession.h"
#include "platform/linux/browser/ExtensionBrowserAutomation.h"

namespace tw::test {
namespace {

class SiteBlockingWayland : public SiteBlockingFixture,
                            public ::testing::WithParamInterface<FocusBrowser> {
protected:
    PrivateBrowser browser;
    PageServer page;
    std::unique_ptr<ExtensionBrowserAutomation> automation;
    QStringList listed;    // the windows the compositor listed last, "app id/title"
    int focusReports = 0;  // the browser's focus reports, its answers to focus requests included

    void SetUp() override {
        if (!DesktopSession::current().isWayland() ||
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            GTEST_SKIP() << "needs a Wayland session (scripts/with-wayland)";
        }
        if (!PrivateBrowser::installed(GetParam())) {
            GTEST_SKIP() << PrivateBrowser::executable(GetParam()).toStdString()
                         << " is not installed (scripts/deps installs it)";
        }
        ASSERT_TRUE(QFile::exists(kBrowserHost));
        browser.nativeWayland = true;
        automation =
            std::make_unique<ExtensionBrowserAutomation>(scheduler, browser.automationOptions());
        ASSERT_TRUE(automation->server().isListening());
        browsers = automation.get();
        browserFocus = &automation->server();
        waylandSession = true;  // as the program decides from the session; no X11 applications
        ASSERT_NO_FATAL_FAILURE(launchBlocking());
        EXPECT_EQ(delegate->frontBrowserSource(), QStringLiteral("browser focus reports"));
        QObject::connect(&automation->server(), &BrowserHostServer::focusReported,
                         [this] { ++focusReports; });
    }
    void TearDown() override {
        delegate.reset();
        browser.close();
    }

    // Whether the browser says one of its windows has the focus, once it does (or no longer).
    bool reportsFocus(bool focused, int timeoutMs = kBrowserStartMs) {
        return waitUntil(
            [&] {
                const auto f = automation->server().focused();
                return focused ? (f && f->browser == GetParam()) : !f.has_value();
            },
            timeoutMs);
    }

    // The browser's window as the compositor lists it (Chromium's app id is "chromium",
    // Firefox ESR's "firefox-esr").
    std::optional<wayland::Window> browserWindow(wayland::WaylandCompositor& compositor) {
        const QString name = GetParam() == FocusBrowser::chromium ? QStringLiteral("chromium")
                                                                  : QStringLiteral("firefox");
        std::optional<wayland::Window> found;
        listed.clear();
        waitUntil(
            [&] {
                if (const auto all = compositor.windows()) {
                    listed.clear();
                    for (const wayland::Window& w : *all)
                        listed << w.appId + QLatin1Char('/') + w.title;
                    for (const wayland::Window& w : *all) {
                        // The window showing the page (a browser may map others, unlisted).
                        if (!w.appId.contains(name, Qt::CaseInsensitive) || !w.normal ||
                            !w.title.contains(QLatin1String("Focus page")))
                            continue;
                        found = w;
                        return true;
                    }
                }
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                return false;
            },
            kBrowserStartMs);
        return found;
    }

    // Whether the compositor lists the browser's window with the focus, once it does.
    bool compositorFocused(wayland::WaylandCompositor& compositor) {
        return waitUntil(
            [&] {
                const auto w = browserWindow(compositor);
                if (w && w->focused) return true;
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                return false;
            },
            kBrowserStartMs);
    }

    // The browser opens on the page as a native Wayland window, and the user clicks on it (a
    // compositor may hold back the focus of a window it was not asked to show: GNOME Shell does
    // for a browser started again in the same session). The browser may not say at once that it
    // has the focus (native Chromium on GNOME Shell may not say it at all): the blocker asks it.
    void openBrowser() {
        const FocusBrowser b = GetParam();
        EXPECT_EQ(text(call(*automation, probe(b))), "failure -1743") << "writes the manifest";
        ASSERT_TRUE(browser.start(b, page.url()));
        ASSERT_TRUE(connected(*automation, b)) << "the extension connects through the manifest";
        ASSERT_TRUE(frontTabAt(*automation, b, page.url())) << "the page shows";
        const auto compositor = wayland::currentCompositor();
        ASSERT_TRUE(compositor) << "TW_COMPOSITOR names no compositor";
        const auto window = browserWindow(*compositor);
        ASSERT_TRUE(window) << "the compositor lists the browser's window among: "
                            << listed.join(QStringLiteral(", ")).toStdString() << " "
                            << compositor->error().toStdString();
        ASSERT_TRUE(compositor->activate(*window)) << compositor->error().toStdString();
        ASSERT_TRUE(compositorFocused(*compositor)) << "the browser's window has the focus";
        blocker().retry(b);
    }

    // Focus starts with the browser's page in front, and the blocker finds the browser: at the
    // first check when the browser said it gained the focus; otherwise the checks ask the browser
    // for its focus, a second apart, each waiting for its answer, until it says it has it.
    ::testing::AssertionResult startFocusInFront() {
        int before = focusReports;
        if (auto started = startFocus(); !started) return started;
        for (int asked = 1; warnings.empty(); ++asked) {
            if (asked > kQuestions) {
                return ::testing::AssertionFailure()
                       << "asked " << kQuestions << " times, the browser never said it has "
                       << "the focus";
            }
            if (!automation->server().focused()) {
                // That check asked, no browser having said it has the focus.
                if (!waitUntil([&] { return focusReports > before; }, kAnswerMs)) {
                    return ::testing::AssertionFailure() << "no answer to the focus request";
                }
            }
            before = focusReports;
            if (auto next = second(); !next) return next;
        }
        return ::testing::AssertionSuccess();
    }
    static constexpr int kQuestions = 60;
};

TEST_P(SiteBlockingWayland, TheFocusedNativeBrowserIsWarnedThenBlanked) {
    const FocusBrowser b = GetParam();
    ASSERT_NO_FATAL_FAILURE(openBrowser());
    const auto tab = frontTabAt(*automation, b, page.url());
    ASSERT_TRUE(tab);

    ASSERT_TRUE(startFocusInFront());
    ASSERT_TRUE(reportsFocus(true, 0));
    ASSERT_NO_FATAL_FAILURE(warnedForTenSecondsThenBlocked());
    const auto blank = frontTabAt(*automation, b, QStringLiteral("about:blank"), 10000);
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->tab, tab->tab) << "the same tab";
}

// Another application's window takes the focus during the warning: the warning ends at the
// first check after the browser knows it lost the focus, and nothing is blanked. Firefox tells
// at once; Chromium's extension finds out when asked, once Chromium has handled the compositor's
// news, which may take more than one of the test's quick seconds on a busy machine.
TEST_P(SiteBlockingWayland, ABrowserThatLosesTheFocusIsLeftAlone) {
    const auto compositor = wayland::currentCompositor();
    ASSERT_TRUE(compositor) << "TW_COMPOSITOR names no compositor";
    ASSERT_NO_FATAL_FAILURE(openBrowser());
    ASSERT_TRUE(startFocusInFront());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(second());
    ASSERT_EQ(warnings, countdown(10, 7));

    wayland::NativeWindow other(QStringLiteral("tw-other"));
    ASSERT_TRUE(other.waitMapped(*compositor)) << "the other window has the focus";
    for (int extra = 0; warnings.back() != kEnded; ++extra) {
        ASSERT_LT(extra, 5) << "the warning went on after another window took the focus";
        ASSERT_TRUE(second());
    }
    // A countdown from 10 to where the browser said so, then its end.
    auto expected = countdown(10, 12 - int(warnings.size()));
    expected.push_back(kEnded);
    EXPECT_EQ(warnings, expected);
    EXPECT_TRUE(reportsFocus(false, 10000));

    const int reportsBefore = focusReports;
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(second());
    EXPECT_EQ(warnings, expected) << "no warning while another window has the focus";
    EXPECT_TRUE(waitUntil([&] { return focusReports >= reportsBefore + 12; }, kAnswerMs))
        << "asked at each second's check, the browser answers";
    EXPECT_FALSE(automation->server().focused()) << "and says it has not the focus";
    EXPECT_TRUE(blocked.empty());
    EXPECT_TRUE(frontTabAt(*automation, GetParam(), page.url(), 10000)) << "nothing was blanked";
}

INSTANTIATE_TEST_SUITE_P(, SiteBlockingWayland,
                         ::testing::Values(FocusBrowser::chromium, FocusBrowser::firefox),
                         [](const auto& info) { return rawValue(info.param).toStdString(); });

}  // namespace
}  // namespace tw::test
