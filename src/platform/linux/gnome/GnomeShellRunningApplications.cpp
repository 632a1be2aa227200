#include "platform/linux/gnome/GnomeShellRunningApplications.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingReply>
#include <QPointer>

#include <unistd.h>

#include "platform/linux/ProcessScan.h"

namespace tw {

namespace {

// A Shell that does not answer within this long is taken as one without the extension; the
// calls are small and answered at once by a working Shell.
constexpr int kTimeoutMs = 5000;

const QString kDesktopSuffix = QStringLiteral(".desktop");

RunningApplication applicationOf(const QString& appId, const QString& wmClass, uint pid) {
    RunningApplication app;
    if (appId.endsWith(kDesktopSuffix)) app.desktopId = appId.chopped(kDesktopSuffix.size());
    app.wmClass = wmClass;
    app.pid = pid;
    if (pid > 0) app.executable = procscan::executable(qint32(pid));
    return app;
}

// Windows that tell no desktop id are told apart by their class as well.
bool sameApplication(const RunningApplication& a, const RunningApplication& b) {
    if (a.desktopId != b.desktopId || a.pid != b.pid) return false;
    return !a.desktopId.isEmpty() || a.wmClass == b.wmClass;
}

struct ShellApp {
    QString appId;
    QString wmClass;
    uint pid = 0;
};

const QDBusArgument& operator>>(const QDBusArgument& in, ShellApp& app) {
    in.beginStructure();
    in >> app.appId >> app.wmClass >> app.pid;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const ShellApp& app) {
    out.beginStructure();
    out << app.appId << app.wmClass << app.pid;
    out.endStructure();
    return out;
}

}  // namespace
}  // namespace tw

Q_DECLARE_METATYPE(tw::ShellApp)

namespace tw {

class GnomeShellRunningApplications::Watch final : public ApplicationWatch {
public:
    explicit Watch(GnomeShellRunningApplications* owner) : owner_(owner) {}
    ~Watch() override {
        if (owner_) owner_->release();
    }

private:
    QPointer<GnomeShellRunningApplications> owner_;
};

namespace {

QDBusMessage call(const QDBusConnection& bus, const QString& method,
                  const QVariantList& args = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        QLatin1String(GnomeShellRunningApplications::kService),
        QLatin1String(GnomeShellRunningApplications::kPath),
        QLatin1String(GnomeShellRunningApplications::kInterface), method);
    message.setArguments(args);
    return bus.call(message, QDBus::Block, kTimeoutMs);
}

bool answered(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace

GnomeShellRunningApplications::GnomeShellRunningApplications(QDBusConnection bus, QObject* parent)
    : RunningApplications(parent), bus_(std::move(bus)), ownPid_(::getpid()) {
    qDBusRegisterMetaType<ShellApp>();
    qDBusRegisterMetaType<QList<ShellApp>>();
}

GnomeShellRunningApplications::~GnomeShellRunningApplications() {
    if (watchCount_ > 0) follow(false);
}

bool GnomeShellRunningApplications::answers(const QDBusConnection& bus) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        QLatin1String(kService), QLatin1String(kPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message.setArguments({QLatin1String(kInterface), QStringLiteral("Version")});
    const QDBusMessage reply = bus.call(message, QDBus::Block, kTimeoutMs);
    return answered(reply);
}

std::optional<RunningApplication> GnomeShellRunningApplications::frontmost() const {
    const QDBusMessage reply = call(bus_, QStringLiteral("FocusedApp"));
    if (!answered(reply) || reply.arguments().size() != 3) return std::nullopt;
    const QVariantList a = reply.arguments();
    const uint pid = a[2].toUInt();
    const QString appId = a[0].toString();
    if (appId.isEmpty() && pid == 0) return std::nullopt;
    return applicationOf(appId, a[1].toString(), pid);
}

QList<RunningApplication> GnomeShellRunningApplications::running(const QString& desktopId) const {
    QList<RunningApplication> apps;
    if (desktopId.isEmpty()) return apps;
    const QDBusMessage reply = call(bus_, QStringLiteral("RunningApps"));
    if (!answered(reply) || reply.arguments().size() != 1) return apps;
    const auto list = qdbus_cast<QList<ShellApp>>(reply.arguments().front().value<QDBusArgument>());
    for (const ShellApp& a : list) {
        if (a.appId != desktopId + kDesktopSuffix) continue;
        apps << applicationOf(a.appId, a.wmClass, a.pid);
    }
    return apps;
}

bool GnomeShellRunningApplications::isHidden(const RunningApplication& application) const {
    // The extension names applications by desktop id alone: one without cannot be hidden.
    if (application.desktopId.isEmpty()) return true;
    const QDBusMessage reply =
        call(bus_, QStringLiteral("IsHidden"),
             {application.desktopId + kDesktopSuffix, uint(qMax<qint64>(application.pid, 0))});
    // A Shell that does not answer cannot hide anything either.
    return !answered(reply) || reply.arguments().value(0).toBool();
}

void GnomeShellRunningApplications::hide(const RunningApplication& application) {
    // This program's own windows stay, whatever it is asked; the Shell names no application
    // without its desktop id.
    if (application.desktopId.isEmpty() || application.pid == ownPid_) return;
    const QDBusMessage reply =
        call(bus_, QStringLiteral("MinimizeApp"),
             {application.desktopId + kDesktopSuffix, uint(qMax<qint64>(application.pid, 0))});
    // A hidden application is no longer in front: bringing it back is an activation.
    if (answered(reply) && activeOwner_ && sameApplication(*activeOwner_, application))
        activeOwner_.reset();
}

std::unique_ptr<ApplicationWatch> GnomeShellRunningApplications::watch() {
    if (watchCount_++ == 0) {
        follow(true);
        // Read after subscribing, so that a change in between is not missed.
        activeOwner_ = frontmost();
    }
    return std::make_unique<Watch>(this);
}

void GnomeShellRunningApplications::release() {
    if (watchCount_ == 0 || --watchCount_ > 0) return;
    follow(false);
    activeOwner_.reset();
}

bool GnomeShellRunningApplications::follow(bool on) {
    const QString service = QLatin1String(kService);
    const QString path = QLatin1String(kPath);
    const QString interface = QLatin1String(kInterface);
    if (on) {
        return bus_.connect(service, path, interface, QStringLiteral("FocusedAppChanged"), this,
                            SLOT(focusedAppChanged(QString, QString, uint))) &&
               bus_.connect(service, path, interface, QStringLiteral("AppLaunched"), this,
                            SLOT(appLaunched(QString, QString, uint)));
    }
    bus_.disconnect(service, path, interface, QStringLiteral("FocusedAppChanged"), this,
                    SLOT(focusedAppChanged(QString, QString, uint)));
    bus_.disconnect(service, path, interface, QStringLiteral("AppLaunched"), this,
                    SLOT(appLaunched(QString, QString, uint)));
    return true;
}

void GnomeShellRunningApplications::focusedAppChanged(const QString& appId, const QString& wmClass,
                                                      uint pid) {
    if (watchCount_ == 0) return;
    if (appId.isEmpty() && pid == 0) {
        // No window has the focus (the overview, a passage between two windows): no change of
        // application, unless the one in front hid or closed its windows meanwhile.
        if (activeOwner_ && isHidden(*activeOwner_)) activeOwner_.reset();
        return;
    }
    const RunningApplication owner = applicationOf(appId, wmClass, pid);
    if (activeOwner_ && sameApplication(*activeOwner_, owner)) return;
    activeOwner_ = owner;
    Q_EMIT activated(owner);
}

void GnomeShellRunningApplications::appLaunched(const QString& appId, const QString& wmClass,
                                                uint pid) {
    if (watchCount_ == 0) return;
    Q_EMIT launched(applicationOf(appId, wmClass, pid));
}

}  // namespace tw
