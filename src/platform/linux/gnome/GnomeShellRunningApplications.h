#pragma once

// The running applications of a GNOME Wayland session, as Tarnwhistle's Shell extension shows
// them (dev.tarnwhistle.Shell on the session bus): only the Shell sees every window there. An
// application is a desktop id as the Shell's window tracker matched it and a process. Hiding
// minimises every window of the application; activations and launches are the extension's
// signals, received only while a watch is held. When the extension does not answer, no
// application is seen and nothing is hidden.

#include <QDBusConnection>
#include <QString>
#include <memory>

#include "platform/RunningApplications.h"

namespace tw {

class GnomeShellRunningApplications final : public RunningApplications {
    Q_OBJECT
public:
    static constexpr auto kService = "dev.tarnwhistle.Shell";
    static constexpr auto kPath = "/dev/tarnwhistle/Shell";
    static constexpr auto kInterface = "dev.tarnwhistle.Shell";

    explicit GnomeShellRunningApplications(QDBusConnection bus, QObject* parent = nullptr);
    ~GnomeShellRunningApplications() override;

    // Whether the extension runs in the Shell of this bus and answers.
    static bool answers(const QDBusConnection& bus);

    std::optional<RunningApplication> frontmost() const override;
    QList<RunningApplication> running(const QString& desktopId) const override;
    bool isHidden(const RunningApplication& application) const override;
    void hide(const RunningApplication& application) override;
    std::unique_ptr<ApplicationWatch> watch() override;

    int watchCount() const { return watchCount_; }

private Q_SLOTS:
    void focusedAppChanged(const QString& appId, const QString& wmClass, uint pid);
    void appLaunched(const QString& appId, const QString& wmClass, uint pid);

private:
    class Watch;

    bool follow(bool on);
    void release();

    QDBusConnection bus_;
    qint64 ownPid_ = 0;
    int watchCount_ = 0;
    // While watched: the application in front.
    std::optional<RunningApplication> activeOwner_;
};

}  // namespace tw
