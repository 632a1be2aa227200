#include "app/FrontBrowser.h"

#include <QPointer>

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

}  // namespace

FrontBrowserSource chooseFrontBrowserSource(bool waylandSession, RunningApplications* applications,
                                            BrowserFocus* browserFocus) {
    const QPointer<RunningApplications> apps(applications);
    const QPointer<BrowserFocus> focus(browserFocus);
    FrontBrowserSource source;
    if (waylandSession) {
        // A browser that says it has the focus is in front; otherwise a browser running under
        // XWayland may be, when X shows it active (X shows none while a native window has the
        // focus).
        source.front = [apps, focus] {
            if (const auto reported = reportedBrowser(focus)) return reported;
            return activeBrowser(apps);
        };
        source.eachSecond = true;
        if (focus) {
            source.name = apps ? QStringLiteral("browser focus reports, XWayland active window")
                               : QStringLiteral("browser focus reports");
        } else {
            source.name = apps ? QStringLiteral("XWayland active window") : QStringLiteral("none");
        }
        return source;
    }
    // X11: the active window decides whenever there is one; only without one do the browsers'
    // reports count, and then a change in them is a change of the front.
    source.front = [apps, focus] {
        bool activeWindow = false;
        const auto browser = activeBrowser(apps, &activeWindow);
        if (activeWindow) return browser;
        return reportedBrowser(focus);
    };
    if (focus) {
        source.followFocusReports = [apps] { return !apps || !apps->frontmost().has_value(); };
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
