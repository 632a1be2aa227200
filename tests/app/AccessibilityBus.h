#pragma once

// A program's user interface as assistive technologies read it: AT-SPI over the session's
// accessibility bus. It finds an application through AT-SPI's registry, walks its objects
// (org.a11y.atspi.Accessible), reads their names, descriptions and texts, and presses them
// (org.a11y.atspi.Action), the way a screen reader or a UI testing tool does.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QProcess>
#include <QRect>
#include <functional>
#include <optional>

#include "common/TestSupport.h"

namespace tw::test {

// One object on the accessibility bus: the bus name of its application and its path.
struct Accessible {
    QString service;
    QString path;
    friend bool operator==(const Accessible&, const Accessible&) = default;
};

class AccessibilityBus {
public:
    static inline const QString kLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");

    // Connects to the accessibility bus of `session`. When no accessibility bus launcher runs
    // there, starts AT-SPI's own for as long as this object lives, without a display, so that
    // it announces the bus on the session bus only (on the display's root window every program
    // of the test desktop would find it).
    explicit AccessibilityBus(QDBusConnection session) : session_(std::move(session)) {
        if (!session_.interface()->isServiceRegistered(kBusService).value()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove(QStringLiteral("DISPLAY"));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
            launcher_.setProcessEnvironment(env);
            launcher_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            launcher_.start(kLauncher, {QStringLiteral("--launch-immediately")});
            if (!launcher_.waitForStarted(5000)) return;
            if (!waitUntil(
                    [&] { return session_.interface()->isServiceRegistered(kBusService).value(); }))
                return;
        }
        const QDBusReply<QString> address = session_.call(
            QDBusMessage::createMethodCall(kBusService, QStringLiteral("/org/a11y/bus"),
                                           kBusService, QStringLiteral("GetAddress")));
        if (!address.isValid() || address.value().isEmpty()) return;
        bus_ = QDBusConnection::connectToBus(address.value(), kConnectionName);
    }
    ~AccessibilityBus() {
        QDBusConnection::disconnectFromBus(kConnectionName);
        if (launcher_.state() != QProcess::NotRunning) {
            launcher_.terminate();
            if (!launcher_.waitForFinished(5000)) {
                launcher_.kill();
                launcher_.waitForFinished(5000);
            }
        }
    }
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    bool isConnected() const { return bus_.isConnected(); }

    // The application of process `pid` among those the registry knows.
    std::optional<Accessible> application(qint64 pid) {
        const Accessible desktop{QStringLiteral("org.a11y.atspi.Registry"), kRoot};
        for (const Accessible& app : children(desktop)) {
            const QDBusReply<uint> owner = bus_.interface()->servicePid(app.service);
            if (owner.isValid() && qint64(owner.value()) == pid) return app;
        }
        return std::nullopt;
    }

    QList<Accessible> children(const Accessible& object) {
        const QDBusMessage reply = call(object, kAccessible, QStringLiteral("GetChildren"));
        QList<Accessible> out;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
        const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString service;
            QDBusObjectPath path;
            list.beginStructure();
            list >> service >> path;
            list.endStructure();
            out << Accessible{service, path.path()};
        }
        list.endArray();
        return out;
    }

    QString name(const Accessible& object) { return property(object, QStringLiteral("Name")); }
    QString description(const Accessible& object) {
        return property(object, QStringLiteral("Description"));
    }
    // What the object shows as text (org.a11y.atspi.Text); empty without one.
    QString text(const Accessible& object) {
        QDBusMessage get = QDBusMessage::createMethodCall(object.service, object.path,
                                                          QStringLiteral("org.a11y.atspi.Text"),
                                                          QStringLiteral("GetText"));
        get << 0 << -1;
        const QDBusMessage reply = bus_.call(get, QDBus::Block, kCallMs);
        return reply.arguments().value(0).toString();
    }

    // The object's role as AT-SPI names it ("push button", "check box", "text", "frame", ...).
    QString role(const Accessible& object) {
        const QDBusMessage reply = call(object, kAccessible, QStringLiteral("GetRoleName"));
        return reply.arguments().value(0).toString();
    }

    // AT-SPI's states (AtspiStateType), the ones the tests ask about.
    enum class State { checked = 4, showing = 25 };
    bool has(const Accessible& object, State state) {
        const QDBusMessage reply = call(object, kAccessible, QStringLiteral("GetState"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
        QList<uint> words;
        reply.arguments().constFirst().value<QDBusArgument>() >> words;
        const int bit = int(state);
        return words.size() > bit / 32 && (words[bit / 32] & (1u << (bit % 32))) != 0;
    }
    // Showing: it and every object above it are shown (not a hidden tab's, say); one scrolled out
    // of sight still counts as showing.
    bool isShowing(const Accessible& object) { return has(object, State::showing); }

    // Where the object is on the screen (org.a11y.atspi.Component); empty when it has no place.
    QRect extents(const Accessible& object) {
        QDBusMessage get = QDBusMessage::createMethodCall(
            object.service, object.path, QStringLiteral("org.a11y.atspi.Component"),
            QStringLiteral("GetExtents"));
        get << uint(0);  // screen coordinates
        const QDBusMessage reply = bus_.call(get, QDBus::Block, kCallMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        const QDBusArgument box = reply.arguments().constFirst().value<QDBusArgument>();
        int x = 0, y = 0, width = 0, height = 0;
        box.beginStructure();
        box >> x >> y >> width >> height;
        box.endStructure();
        return QRect(x, y, width, height);
    }

    // The names of the object's actions and what each does, in order.
    QList<std::pair<QString, QString>> actions(const Accessible& object) {
        const QDBusMessage reply = call(object, kAction, QStringLiteral("GetActions"));
        QList<std::pair<QString, QString>> out;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
        const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString actionName;
            QString description;
            QString keys;
            list.beginStructure();
            list >> actionName >> description >> keys;
            list.endStructure();
            out.append({actionName, description});
        }
        list.endArray();
        return out;
    }
    // Asks the object to do its action `actionName` ("Press"); false when it has none of that
    // name. The answer is not awaited: pressing a control that opens a menu returns only once
    // the menu closes.
    bool doAction(const Accessible& object, const QString& actionName) {
        const auto list = actions(object);
        for (qsizetype n = 0; n < list.size(); ++n) {
            if (list[n].first != actionName) continue;
            QDBusMessage press = QDBusMessage::createMethodCall(
                object.service, object.path, kAction, QStringLiteral("DoAction"));
            press << int(n);
            return bus_.send(press);
        }
        return false;
    }

    // The first object under `root` (itself included), depth first, that `match` accepts.
    std::optional<Accessible> find(const Accessible& root,
                                   const std::function<bool(const Accessible&)>& match,
                                   int depth = 8) {
        if (match(root)) return root;
        if (depth == 0) return std::nullopt;
        for (const Accessible& child : children(root)) {
            if (auto found = find(child, match, depth - 1)) return found;
        }
        return std::nullopt;
    }
    std::optional<Accessible> findNamed(const Accessible& root, const QString& wanted) {
        return find(root, [&](const Accessible& a) { return name(a) == wanted; });
    }

    static inline const QString kRoot = QStringLiteral("/org/a11y/atspi/accessible/root");

private:
    static inline const QString kBusService = QStringLiteral("org.a11y.Bus");
    static inline const QString kConnectionName = QStringLiteral("tarnwhistle-test-a11y");
    static inline const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
    static inline const QString kAction = QStringLiteral("org.a11y.atspi.Action");
    // A busy program answers late; D-Bus's own default.
    static constexpr int kCallMs = 25000;

    QDBusMessage call(const Accessible& object, const QString& interface, const QString& method) {
        return bus_.call(
            QDBusMessage::createMethodCall(object.service, object.path, interface, method),
            QDBus::Block, kCallMs);
    }
    QString property(const Accessible& object, const QString& propertyName) {
        QDBusMessage get = QDBusMessage::createMethodCall(
            object.service, object.path, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        get << kAccessible << propertyName;
        const QDBusMessage reply = bus_.call(get, QDBus::Block, kCallMs);
        return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
    }

    QDBusConnection session_;
    QProcess launcher_;
    QDBusConnection bus_{QStringLiteral("no-accessibility-bus")};
};

}  // namespace tw::test
