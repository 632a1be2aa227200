#pragma once

// Where the site blocker learns which browser is in front. On X11 the active window says it, and
// a change of the active application is announced. A native Wayland window is not visible to X
// (XWayland shows no active window then), so the browsers' own reports of their focus answer
// there; as nothing announces a change of the front, the blocker asks each second. A browser may
// gain the focus without reporting it (native Chromium on GNOME Shell), so while none says it has
// the focus, the browsers are asked for it at the blocker's checks.

#include <QString>
#include <functional>

#include "distraction/SiteBlocker.h"

namespace tw {

class BrowserFocus;
class RunningApplications;

struct FrontBrowserSource {
    SiteBlocker::FrontBrowser front;
    // Whether to ask `front` every second while the blocker could check (nothing announces a
    // change then); read at each decision.
    std::function<bool()> eachSecond = [] { return false; };
    // Whether a change in the browsers' focus reports may change the front now: then the
    // blocker decides afresh. Empty: the reports are not followed as announcements.
    std::function<bool()> followFocusReports;
    // Called at each of the blocker's checks: asks the browsers for their focus while the front
    // is not known otherwise and none says it has it, at most once a second. Empty: never asks.
    std::function<void()> askFocus;
    // What was chosen, as the diagnostics report names it.
    QString name;
};

// The browsers are asked for their focus no more often than this (uptime seconds; a check's
// timer may fire a millisecond short of a whole second).
inline constexpr double kFocusRequestInterval = 0.999;

// `applications`: the desktop's applications (the X11 active window, also XWayland's); may be
// null. `browserFocus`: the browsers' own focus reports; may be null. `now`: the monotonic clock
// that spaces the focus requests.
FrontBrowserSource chooseFrontBrowserSource(bool waylandSession, RunningApplications* applications,
                                            BrowserFocus* browserFocus, SiteBlocker::Uptime now);

}  // namespace tw
