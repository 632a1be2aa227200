/*
 * Reports and changes the state of the program's GNOME Shell extension over D-Bus. status asks the
 * Shell for the extension's info and for the global switch for user extensions, and falls back to
 * the data directories when the Shell does not know the extension. state maps that status onto
 * HidingAccess states. enable turns user extensions on when they are off, then asks the Shell to
 * enable the extension, with each call blocking for at most kTimeoutMs.
 */
#include "platform/linux/gnome/GnomeShellExtension.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QVariantMap>

namespace tw {

namespace {

constexpr int kTimeoutMs = 5000;

// The Shell's own numbers for an extension's state.
enum ShellState { kEnabled = 1, kDisabled = 2, kError = 3, kOutOfDate = 4, kInitialized = 6 };

// A blocking call to the Shell's object; a timeout or a missing Shell yields a message that is not
// a reply, which callers check for.
QDBusMessage shellCall(const QDBusConnection& bus, const QString& interface, const QString& method,
                       const QVariantList& args) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"), interface, method);
    message.setArguments(args);
    return bus.call(message, QDBus::Block, kTimeoutMs);
}

const QString kExtensions = QStringLiteral("org.gnome.Shell.Extensions");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

}  // namespace

GnomeShellExtension::GnomeShellExtension(QDBusConnection bus, QStringList dataDirs)
    : bus_(std::move(bus)), dataDirs_(std::move(dataDirs)) {}

QStringList GnomeShellExtension::defaultDataDirs() {
    return QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
}

// A metadata.json in any data directory counts as installed, even when the Shell has not loaded
// it.
bool GnomeShellExtension::installedOnDisk() const {
    for (const QString& dir : dataDirs_) {
        const QString metadata = dir + QStringLiteral("/gnome-shell/extensions/") +
                                 QLatin1String(kUuid) + QStringLiteral("/metadata.json");
        if (QFileInfo(metadata).isFile()) return true;
    }
    return false;
}

GnomeShellExtension::Status GnomeShellExtension::status() const {
    const QDBusMessage info =
        shellCall(bus_, kExtensions, QStringLiteral("GetExtensionInfo"), {QLatin1String(kUuid)});
    if (info.type() != QDBusMessage::ReplyMessage) return Status::noShell;
    const QVariant first = info.arguments().value(0);
    // The info dict may arrive as a raw QDBusArgument or already demarshalled, so both forms are
    // handled.
    const QVariantMap map = first.canConvert<QDBusArgument>()
                                ? qdbus_cast<QVariantMap>(first.value<QDBusArgument>())
                                : first.toMap();
    // An empty map means the Shell does not know the extension; files on disk then give
    // needsLogin.
    if (map.isEmpty()) return installedOnDisk() ? Status::needsLogin : Status::notInstalled;
    const QDBusMessage user = shellCall(bus_, kProperties, QStringLiteral("Get"),
                                        {kExtensions, QStringLiteral("UserExtensionsEnabled")});
    // With no reply for the property, user extensions count as on, so the extension's own state
    // decides.
    const bool userEnabled = user.type() != QDBusMessage::ReplyMessage ||
                             user.arguments().value(0).value<QDBusVariant>().variant().toBool();
    // State 1 with user extensions off gives disabled, 3 or 4 give failed, and any other number,
    // kInitialized included, gives disabled.
    switch (map.value(QStringLiteral("state")).toInt()) {
        case kEnabled:
            return userEnabled ? Status::enabled : Status::disabled;
        case kError:
        case kOutOfDate:
            return Status::failed;
        default:
            return Status::disabled;
    }
}

HidingAccess::State GnomeShellExtension::state() const {
    switch (status()) {
        case Status::enabled:
            return State::ready;
        case Status::disabled:
            return State::disabled;
        case Status::needsLogin:
            return State::needsLogin;
        case Status::failed:
            return State::failed;
        case Status::notInstalled:
        // Both fall through to notInstalled: with no Shell the extension cannot be in use.
        case Status::noShell:
            break;
    }
    return State::notInstalled;
}

bool GnomeShellExtension::enable() {
    const QDBusMessage user = shellCall(bus_, kProperties, QStringLiteral("Get"),
                                        {kExtensions, QStringLiteral("UserExtensionsEnabled")});
    // Only an explicit false is changed; with no reply the Set is skipped, and its result is not
    // checked.
    if (user.type() == QDBusMessage::ReplyMessage &&
        !user.arguments().value(0).value<QDBusVariant>().variant().toBool()) {
        shellCall(bus_, kProperties, QStringLiteral("Set"),
                  {kExtensions, QStringLiteral("UserExtensionsEnabled"),
                   QVariant::fromValue(QDBusVariant(true))});
    }
    const QDBusMessage reply =
        shellCall(bus_, kExtensions, QStringLiteral("EnableExtension"), {QLatin1String(kUuid)});
    // True only when the Shell replies and the first argument of the reply is true.
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

}  // namespace tw
