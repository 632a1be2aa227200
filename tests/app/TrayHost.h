#pragma once

// A desktop's tray as the test desktop's own: a StatusNotifierWatcher on the session bus (what a
// panel's tray offers) that takes the programs' tray icons, and a reader of an icon's menu as
// the panel shows it (com.canonical.dbusmenu: the menu's layout, its opening and a click).
// Programs decide at start whether the desktop has a tray, so the watcher must be there first.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QImage>
#include <QVariantMap>
#include <optional>

namespace tw::test {

// One entry of a tray menu, with its submenu.
struct TrayMenuEntry {
    int id = 0;
    QVariantMap properties;
    QList<TrayMenuEntry> children;

    QString label() const { return properties.value(QStringLiteral("label")).toString(); }
    bool isSeparator() const {
        return properties.value(QStringLiteral("type")).toString() == QStringLiteral("separator");
    }
    bool checked() const { return properties.value(QStringLiteral("toggle-state")).toInt() == 1; }
    // The entry with this label, among these entries and their submenus.
    const TrayMenuEntry* find(const QString& wanted) const {
        for (const TrayMenuEntry& child : children) {
            if (child.label() == wanted) return &child;
            if (const TrayMenuEntry* deeper = child.find(wanted)) return deeper;
        }
        return nullptr;
    }
    // The entry that opens a submenu whose first entry is `first`.
    const TrayMenuEntry* findWithFirst(const QString& first) const {
        for (const TrayMenuEntry& child : children) {
            if (!child.children.isEmpty() && child.children.first().label() == first) return &child;
            if (const TrayMenuEntry* deeper = child.findWithFirst(first)) return deeper;
        }
        return nullptr;
    }
    // The labels of the entries, separators as "-".
    QStringList labels() const {
        QStringList out;
        for (const TrayMenuEntry& child : children)
            out << (child.isSeparator() ? QStringLiteral("-") : child.label());
        return out;
    }
};

inline const QDBusArgument& operator>>(const QDBusArgument& argument, TrayMenuEntry& entry) {
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        TrayMenuEntry inner;
        child.variant().value<QDBusArgument>() >> inner;
        entry.children << inner;
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

class TrayHost final : public QDBusVirtualObject {
public:
    // Takes the watcher's name on the session bus on a connection of its own.
    TrayHost() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName)) {
        registered_ =
            bus_.registerVirtualObject(kWatcherPath, this) && bus_.registerService(kWatcherService);
    }
    ~TrayHost() override {
        bus_.unregisterService(kWatcherService);
        bus_.unregisterObject(kWatcherPath);
        QDBusConnection::disconnectFromBus(kConnectionName);
    }
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    bool isRegistered() const { return registered_; }
    // The bus names of the tray icons registered so far, in order.
    const QStringList& items() const { return items_; }

    // The menu of the icon `item` as it opens now: told that it is about to show (a program
    // may build it then), then read whole.
    std::optional<TrayMenuEntry> openMenu(const QString& item) {
        const QString path = menuPath(item);
        if (path.isEmpty()) return std::nullopt;
        QDBusMessage aboutToShow = QDBusMessage::createMethodCall(item, path, kMenuInterface,
                                                                  QStringLiteral("AboutToShow"));
        aboutToShow << 0;
        bus_.call(aboutToShow, QDBus::Block, kCallMs);
        QDBusMessage layout =
            QDBusMessage::createMethodCall(item, path, kMenuInterface, QStringLiteral("GetLayout"));
        layout << 0 << -1 << QStringList();
        const QDBusMessage reply = bus_.call(layout, QDBus::Block, kCallMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
            return std::nullopt;
        TrayMenuEntry root;
        reply.arguments().at(1).value<QDBusArgument>() >> root;
        return root;
    }
    // The largest picture of the icon `item` as the panel draws it (IconPixmap: ARGB32 pixels in
    // network byte order, one picture per size); a null image when the icon has none.
    QImage iconPixmap(const QString& item) {
        const QDBusMessage reply = itemProperty(item, QStringLiteral("IconPixmap"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        const QDBusArgument pictures =
            reply.arguments().at(0).value<QDBusVariant>().variant().value<QDBusArgument>();
        QImage largest;
        pictures.beginArray();
        while (!pictures.atEnd()) {
            int width = 0;
            int height = 0;
            QByteArray bytes;
            pictures.beginStructure();
            pictures >> width >> height >> bytes;
            pictures.endStructure();
            if (width <= 0 || height <= 0 || bytes.size() != qsizetype(width) * height * 4)
                continue;
            if (width <= largest.width()) continue;
            QImage image(width, height, QImage::Format_ARGB32);
            const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x, p += 4)
                    image.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
            }
            largest = image;
        }
        pictures.endArray();
        return largest;
    }
    // Clicks the entry `id` of the icon's menu.
    bool click(const QString& item, int id) {
        const QString path = menuPath(item);
        if (path.isEmpty()) return false;
        QDBusMessage event =
            QDBusMessage::createMethodCall(item, path, kMenuInterface, QStringLiteral("Event"));
        event << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
        return bus_.call(event, QDBus::Block, kCallMs).type() == QDBusMessage::ReplyMessage;
    }

    QString introspect(const QString&) const override {
        return QStringLiteral(R"(<interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface>
)");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        if (message.interface() == kWatcherService) {
            if (member == QStringLiteral("RegisterStatusNotifierItem")) {
                // A bus name, or an object path of the sender's.
                const QString named = message.arguments().value(0).toString();
                items_ << (named.startsWith(u'/') ? message.service() : named);
                return connection.send(message.createReply());
            }
            if (member == QStringLiteral("RegisterStatusNotifierHost"))
                return connection.send(message.createReply());
            return false;
        }
        if (message.interface() == QStringLiteral("org.freedesktop.DBus.Properties") &&
            member == QStringLiteral("Get")) {
            const QString property = message.arguments().value(1).toString();
            QVariant value;
            if (property == QStringLiteral("IsStatusNotifierHostRegistered")) value = true;
            if (property == QStringLiteral("ProtocolVersion")) value = 0;
            if (property == QStringLiteral("RegisteredStatusNotifierItems")) value = items_;
            if (!value.isValid()) return false;
            return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        }
        return false;
    }

private:
    static inline const QString kConnectionName = QStringLiteral("tarnwhistle-test-tray-host");
    static inline const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
    static inline const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
    static inline const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");
    static inline const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
    static inline const QString kItemPath = QStringLiteral("/StatusNotifierItem");
    // A busy program answers late; D-Bus's own default.
    static constexpr int kCallMs = 25000;

    // The reply to a read of the icon's property `name`.
    QDBusMessage itemProperty(const QString& item, const QString& name) {
        QDBusMessage get = QDBusMessage::createMethodCall(
            item, kItemPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        get << kItemInterface << name;
        return bus_.call(get, QDBus::Block, kCallMs);
    }
    // Where the icon's menu is, as the icon tells.
    QString menuPath(const QString& item) {
        return itemProperty(item, QStringLiteral("Menu"))
            .arguments()
            .value(0)
            .value<QDBusVariant>()
            .variant()
            .value<QDBusObjectPath>()
            .path();
    }

    QDBusConnection bus_;
    bool registered_ = false;
    QStringList items_;
};

// The tray icon's two pictures: a light glyph for dark panels, a dark one for light panels.
enum class TrayGlyph { light, dark };

// What is wrong with a tray icon's picture, or nothing when it shows the timer as a `glyph`
// glyph on a clear background: enough of the glyph's shade, clear ground around it, and none of
// the other shade (which would vanish into a panel of that shade).
inline std::optional<QString> trayIconProblem(const QImage& icon, TrayGlyph glyph) {
    if (icon.isNull()) return QStringLiteral("the icon has no picture");
    int light = 0;
    int dark = 0;
    int clear = 0;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            const QRgb p = icon.pixel(x, y);
            if (qAlpha(p) < 16) {
                ++clear;
            } else if (qAlpha(p) > 200 && qGray(p) > 170) {
                ++light;
            } else if (qAlpha(p) > 200 && qGray(p) < 90) {
                ++dark;
            }
        }
    }
    const int area = icon.width() * icon.height();
    const QString counts = QStringLiteral("%1x%2: %3 light, %4 dark, %5 clear pixels")
                               .arg(icon.width())
                               .arg(icon.height())
                               .arg(light)
                               .arg(dark)
                               .arg(clear);
    const int wanted = glyph == TrayGlyph::light ? light : dark;
    const int other = glyph == TrayGlyph::light ? dark : light;
    if (wanted < area / 20 || clear < area / 20 || other > area / 100) {
        return (glyph == TrayGlyph::light ? QStringLiteral("not a light glyph: ")
                                          : QStringLiteral("not a dark glyph: ")) +
               counts;
    }
    return std::nullopt;
}

// Nothing when the icon is either glyph, as the desktop's panel asks.
inline std::optional<QString> trayIconProblem(const QImage& icon) {
    const auto asLight = trayIconProblem(icon, TrayGlyph::light);
    if (!asLight) return std::nullopt;
    const auto asDark = trayIconProblem(icon, TrayGlyph::dark);
    if (!asDark) return std::nullopt;
    return *asLight + QStringLiteral("; ") + *asDark;
}

}  // namespace tw::test
