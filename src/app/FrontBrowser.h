#pragma once

// Where the site blocker learns which browser is in front. On X11 the active window says it, and
// a change of the active application is announced. A native Wayland window is not visible to X
// (XWayland shows no active window then), so the browsers' own reports of their focus answer
// there; as nothing announces a change of the front, the blocker asks each second.

#include <QString>
#include <functional>

#include "distraction/SiteBlocker.h"

namespace tw {

class BrowserFocus;
class RunningApplications;

struct FrontBrowserSource {
    SiteBlocker::FrontBrowser front;
    // Ask `front` every second while the blocker could check (no announcement of changes).
    bool eachSecond = false;
    // Whether a change in the browsers' focus reports may change the front now: then the
    // blocker decides afresh. Empty: the reports are not followed as announcements.
    std::function<bool()> followFocusReports;
    // What was chosen, as the diagnostics report names it.
    QString name;
};

// `applications`: the desktop's applications (the X11 active window, also XWayland's); may be
// null. `browserFocus`: the browsers' own focus reports; may be null.
FrontBrowserSource chooseFrontBrowserSource(bool waylandSession, RunningApplications* applications,
                                            BrowserFocus* browserFocus);

}  // namespace tw
