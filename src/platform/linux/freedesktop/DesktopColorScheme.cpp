/*
 * Tracks the desktop's light or dark preference through the Settings portal. The constructor first
 * tries ReadOne and then the older Read, each blocking for up to kReadMs. If neither answers, the
 * preference stays none. It then subscribes to SettingChanged and emits preferenceChanged only
 * when the value actually changes.
 */
#include "platform/linux/freedesktop/DesktopColorScheme.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace tw {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
// Asked once at start: a portal that is slower than this is taken as having no preference.
constexpr int kReadMs = 1000;

// A value as the portal returns it: ReadOne gives the value in a variant, the older Read one
// more variant deep.
QVariant unwrap(QVariant value) {
    // Removes every layer of QDBusVariant: Read's variant inside a variant takes two passes, and
    // ReadOne's takes one.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

}  // namespace

DesktopColorScheme::DesktopColorScheme(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    // Without a bus the preference stays none and no change signal is followed.
    if (!bus_.isConnected()) return;
    for (const char* method : {"ReadOne", "Read"}) {
        QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                           QString::fromLatin1(method));
        read << kGroup << kKey;
        const QDBusMessage reply = bus_.call(read, QDBus::Block, kReadMs);
        // An error reply or empty reply falls through to the next method.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) continue;
        preference_ = fromPortalValue(unwrap(reply.arguments().constFirst()));
        break;
    }
    bus_.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(settingChanged(QString, QString, QDBusVariant)));
}

DesktopColorScheme::Preference DesktopColorScheme::fromPortalValue(const QVariant& value) {
    bool ok = false;
    // A value that is not a number counts as no preference.
    const uint v = unwrap(value).toUInt(&ok);
    if (!ok) return Preference::none;
    if (v == 1) return Preference::dark;
    if (v == 2) return Preference::light;
    return Preference::none;
}

void DesktopColorScheme::settingChanged(const QString& group, const QString& key,
                                        const QDBusVariant& value) {
    if (group != kGroup || key != kKey) return;
    const Preference preference = fromPortalValue(value.variant());
    // Repeated reports of the same value are not announced.
    if (preference == preference_) return;
    preference_ = preference;
    Q_EMIT preferenceChanged(preference_);
}

}  // namespace tw
