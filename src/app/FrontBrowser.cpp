#include "app/FrontBrowser.h"

#include <QPointer>
#include <memory>

#include "platform/BrowserFocus.h"
#include "platform/RunningApplications.h"

namespace tw {

namespace {

std::optional<FocusBrowser> activeBrowser(const QPointer<RunningApplications>& applications,
                                          bool* activeWindow = nullptr) {
    const auto app = applications ? applications->frontmost() : std::nullopt;
    if (activeWindow) *activeWindow = app.has_value();
    return app ? focusBrowserOf(*app) : std::nullopt;
}

std::optional<FocusBrowser> reportedBrowser(const QPointer<BrowserFocus>& focus) {
    const auto focused = focus ? focus->focused() : std::nullopt;
    return focused ? std::optional(focused->browser) : std::nullopt;
}

bool noActiveWindow(const QPointer<RunningApplications>& applications) {
    return !applications || !applications->frontmost().has_value();
}

// Asks the browsers for their focus when `unknown` holds and none says it has it, no more often
// than kFocusRequestInterval.
std::function<void()> focusRequests(const QPointer<BrowserFocus>& focus,
                                    std::function<bool()> unknown, SiteBlocker::Uptime now) {
    auto lastAsked = std::make_shared<std::optional<double>>();
    return [focus, unknown = std::move(unknown), now = std::move(now), lastAsked] {
        if (!focus || focus->focused() || !unknown()) return;
        const double t = now();
        if (*lastAsked && t - **lastAsked < kFocusRequestInterval) return;
        *lastAsked = t;
        focus->askFocus();
    };
}

}  // namespace

FrontBrowserSource chooseFrontBrowserSource(bool waylandSession, RunningApplications* applications,
                                            BrowserFocus* browserFocus, SiteBlocker::Uptime now) {
    const QPointer<RunningApplications> apps(applications);
    const QPointer<BrowserFocus> focus(browserFocus);
    FrontBrowserSource source;
    if (waylandSession) {
        // A browser that says it has the focus is in front; otherwise the front application as
        // the applications backend sees it (the compositor's, or only XWayland's windows where
        // the desktop tells nothing more).
        source.front = [apps, focus] {
            if (const auto reported = reportedBrowser(focus)) return reported;
            return activeBrowser(apps);
        };
        source.eachSecond = [] { return true; };
        if (focus) {
            // What X shows may be stale while a native window has the focus: the browsers are
            // asked whenever none says it has it.
            source.askFocus = focusRequests(
                focus, [] { return true; }, std::move(now));
            source.name = apps ? QStringLiteral("browser focus reports, else the front application")
                               : QStringLiteral("browser focus reports");
        } else {
            source.name = apps ? QStringLiteral("the front application") : QStringLiteral("none");
        }
        return source;
    }
    // X11: the active window decides whenever there is one; only without one do the browsers'
    // reports count, and then a change in them is a change of the front. While X shows no active
    // window the blocker checks each second, asking the browsers while none says it has the
    // focus.
    source.front = [apps, focus] {
        bool activeWindow = false;
        const auto browser = activeBrowser(apps, &activeWindow);
        if (activeWindow) return browser;
        return reportedBrowser(focus);
    };
    if (focus) {
        source.followFocusReports = [apps] { return noActiveWindow(apps); };
        source.eachSecond = [apps] { return noActiveWindow(apps); };
        source.askFocus = focusRequests(
            focus, [apps] { return noActiveWindow(apps); }, std::move(now));
    }
    if (apps) {
        source.name = focus ? QStringLiteral("X11 active window, else browser focus reports")
                            : QStringLiteral("X11 active window");
    } else {
        source.name = focus ? QStringLiteral("browser focus reports") : QStringLiteral("none");
    }
    return source;
}

}  // namespace tw
