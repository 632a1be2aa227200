#pragma once

// Running applications told by a compositor that reports its window list (a KWin script, the
// foreign-toplevel protocol of wlroots compositors): the backend hands over every top-level window
// with its application, whether it is minimised and which one is active; this class answers the
// questions from the last list and derives launches and activations from its changes, reported
// while a watch is held. An application is the set of windows that share a desktop entry id and a
// process, as on X11. Hiding is the backend's.

#include <QList>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "platform/RunningApplications.h"

namespace tw {

// One top-level window as the compositor reports it.
struct ListedWindow {
    QString id;  // unique while the window lives, never reused by the backend
    RunningApplication application;
    bool minimized = false;

    friend bool operator==(const ListedWindow&, const ListedWindow&) = default;
};

class WindowListApplications : public RunningApplications {
    Q_OBJECT
public:
    explicit WindowListApplications(qint64 ownPid, QObject* parent = nullptr);
    ~WindowListApplications() override;

    // Whether two windows' applications are the same one: the same desktop entry id and process;
    // windows that tell neither are told apart by their class.
    static bool sameApplication(const RunningApplication& a, const RunningApplication& b);

    std::optional<RunningApplication> frontmost() const override;
    QList<RunningApplication> running(const QString& desktopId) const override;
    bool isHidden(const RunningApplication& application) const override;
    std::unique_ptr<ApplicationWatch> watch() override;

    int watchCount() const { return watchCount_; }
    // The backend has reported its first list.
    bool hasList() const { return listed_; }
    const QList<ListedWindow>& windows() const { return windows_; }

Q_SIGNALS:
    // A new list arrived (after the launches and activations it caused were reported).
    void windowsChanged();

protected:
    // The compositor's list now and the id of the active window (empty: none). The first list
    // only sets what is known; later ones report what changed while watched.
    void setWindows(QList<ListedWindow> windows, const QString& activeId);
    // The windows of the application that this process does not own, those it may hide.
    QList<ListedWindow> windowsToHide(const RunningApplication& application) const;
    // Called by hide(): the application is no longer in front, so bringing it back is an
    // activation even if the compositor never reports "no active window" in between.
    void hidingApplication(const RunningApplication& application);

private:
    class Watch;
    void release();
    bool isShown(const RunningApplication& application) const;
    void report(const QList<ListedWindow>& before);

    qint64 ownPid_ = 0;
    QList<ListedWindow> windows_;
    QString activeId_;
    bool listed_ = false;
    int watchCount_ = 0;
    std::optional<RunningApplication> activeOwner_;
};

}  // namespace tw
