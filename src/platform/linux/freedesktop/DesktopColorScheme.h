#pragma once

// The desktop's light or dark preference: the appearance setting "color-scheme" the Settings
// portal offers (org.freedesktop.appearance), read at start and followed as it changes.

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>

namespace tw {

class DesktopColorScheme final : public QObject {
    Q_OBJECT
public:
    enum class Preference { none, dark, light };

    // Reads the preference once (a portal that does not answer within a short while counts as
    // none) and follows the portal's changes on `bus`.
    explicit DesktopColorScheme(QDBusConnection bus, QObject* parent = nullptr);

    Preference preference() const { return preference_; }
    // The portal's value: 1 prefers dark, 2 prefers light, anything else none.
    static Preference fromPortalValue(const QVariant& value);

Q_SIGNALS:
    void preferenceChanged(Preference preference);

private Q_SLOTS:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    QDBusConnection bus_;
    Preference preference_ = Preference::none;
};

}  // namespace tw
