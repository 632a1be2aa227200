/*
 * Keeps the last window list a backend reported and answers the application queries by scanning
 * it. watch() and Watch's destructor keep a count of watchers. When the count first rises above
 * zero, activeOwner_ is set to the current frontmost application as the baseline. While the count
 * is above zero, setWindows compares each new list with the previous one. report then emits
 * launched for applications that gained their first window and activated when the active window's
 * application differs from activeOwner_. windowsChanged is emitted last.
 */
#include "platform/linux/WindowListApplications.h"

#include <algorithm>

namespace tw {

// Holding a Watch keeps reports flowing, and destroying it releases the count. Through the
// QPointer, a Watch that outlives its owner does nothing on destruction.
class WindowListApplications::Watch final : public ApplicationWatch {
public:
    explicit Watch(WindowListApplications* owner) : owner_(owner) {}
    ~Watch() override {
        if (owner_) owner_->release();
    }

private:
    QPointer<WindowListApplications> owner_;
};

WindowListApplications::WindowListApplications(qint64 ownPid, QObject* parent)
    : RunningApplications(parent), ownPid_(ownPid) {}

WindowListApplications::~WindowListApplications() = default;

// The desktop id and pid decide the question. Only when both are unknown (empty id, pid 0) does
// wmClass tell windows apart; otherwise wmClass is ignored.
bool WindowListApplications::sameApplication(const RunningApplication& a,
                                             const RunningApplication& b) {
    if (a.desktopId != b.desktopId || a.pid != b.pid) return false;
    return !(a.desktopId.isEmpty() && a.pid == 0) || a.wmClass == b.wmClass;
}

// Gives nothing when no window is active or when the active id matches no window in the list.
std::optional<RunningApplication> WindowListApplications::frontmost() const {
    if (activeId_.isEmpty()) return std::nullopt;
    for (const ListedWindow& w : windows_) {
        if (w.id == activeId_) return w.application;
    }
    return std::nullopt;
}

// Gives one entry per distinct application, in the order of each application's first window. An
// empty desktop id always gives an empty list.
QList<RunningApplication> WindowListApplications::running(const QString& desktopId) const {
    QList<RunningApplication> apps;
    if (desktopId.isEmpty()) return apps;
    for (const ListedWindow& w : windows_) {
        if (w.application.desktopId != desktopId) continue;
        const bool listed = std::any_of(apps.cbegin(), apps.cend(), [&](const auto& a) {
            return sameApplication(a, w.application);
        });
        if (!listed) apps << w.application;
    }
    return apps;
}

bool WindowListApplications::isHidden(const RunningApplication& application) const {
    return !isShown(application);
}

// A window counts as shown when it is not minimised. An application with no window in the list
// counts as hidden.
bool WindowListApplications::isShown(const RunningApplication& application) const {
    return std::any_of(windows_.cbegin(), windows_.cend(), [&](const ListedWindow& w) {
        return !w.minimized && sameApplication(w.application, application);
    });
}

QList<ListedWindow> WindowListApplications::windowsToHide(
    const RunningApplication& application) const {
    QList<ListedWindow> out;
    for (const ListedWindow& w : windows_) {
        // This program's own windows stay, whatever it is asked.
        if (ownPid_ > 0 && w.application.pid == ownPid_) continue;
        if (sameApplication(w.application, application)) out << w;
    }
    return out;
}

void WindowListApplications::hidingApplication(const RunningApplication& application) {
    if (activeOwner_ && sameApplication(*activeOwner_, application)) activeOwner_.reset();
}

// The first watch stores the application already in front, so that application is not reported as
// activated when the next list arrives.
std::unique_ptr<ApplicationWatch> WindowListApplications::watch() {
    if (watchCount_++ == 0) activeOwner_ = frontmost();
    return std::make_unique<Watch>(this);
}

void WindowListApplications::release() {
    // Extra releases at zero are ignored. Only the last release clears the baseline.
    if (watchCount_ == 0 || --watchCount_ > 0) return;
    activeOwner_.reset();
}

void WindowListApplications::setWindows(QList<ListedWindow> windows, const QString& activeId) {
    const QList<ListedWindow> before = std::exchange(windows_, std::move(windows));
    activeId_ = activeId;
    const bool first = !listed_;
    listed_ = true;
    // The emitted signals may destroy this object, so every step after an emit checks self.
    const QPointer<WindowListApplications> self(this);
    // The first list becomes the baseline and reports nothing, because nothing earlier exists to
    // compare it with.
    if (!first && watchCount_ > 0) {
        report(before);
        if (!self) return;
    } else if (watchCount_ > 0) {
        activeOwner_ = frontmost();
    }
    Q_EMIT windowsChanged();
}

// A new window id counts as a launch only when its application had no window in the previous list.
// A second window of a running application is not a launch. Each application is reported once per
// list.
void WindowListApplications::report(const QList<ListedWindow>& before) {
    QList<RunningApplication> launched;
    for (const ListedWindow& w : std::as_const(windows_)) {
        const auto same = [&](const ListedWindow& k) { return k.id == w.id; };
        if (std::any_of(before.cbegin(), before.cend(), same)) continue;
        const auto ranBefore = [&](const ListedWindow& k) {
            return sameApplication(k.application, w.application);
        };
        if (std::any_of(before.cbegin(), before.cend(), ranBefore)) continue;
        const auto reported = [&](const RunningApplication& a) {
            return sameApplication(a, w.application);
        };
        if (std::none_of(launched.cbegin(), launched.cend(), reported)) launched << w.application;
    }
    const QPointer<WindowListApplications> self(this);
    // A launch comes before the activation of the same application, as it happened.
    for (const RunningApplication& app : std::as_const(launched)) {
        Q_EMIT this->launched(app);
        // Stops when a slot destroyed this object or released every watch.
        if (!self || watchCount_ == 0) return;
    }
    const std::optional<RunningApplication> owner = frontmost();
    if (!owner) {
        // Compositors may pass through "no active window" between two windows of one
        // application: no change. An application that hid or closed its windows meanwhile is no
        // longer in front, though, and bringing it back is an activation.
        if (activeOwner_ && !isShown(*activeOwner_)) activeOwner_.reset();
        return;
    }
    // The same application still in front, even through a different window, is not a new
    // activation.
    if (activeOwner_ && sameApplication(*activeOwner_, *owner)) return;
    activeOwner_ = owner;
    Q_EMIT activated(*owner);
}

}  // namespace tw
