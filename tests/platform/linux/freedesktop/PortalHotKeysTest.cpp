// The portal hot keys against a real D-Bus daemon: a private daemon stands in for the session
// bus, with a fake desktop portal registered on it from a thread of this process (the
// availability check waits for its answer while the main thread is blocked).
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <optional>

#include "common/PrivateBus.h"
#include "common/TestSupport.h"
#include "platform/linux/freedesktop/PortalHotKeys.h"
#include "preferences/PreferenceTypes.h"

using tw::HotKeyError;
using tw::HotKeyID;
using tw::HotKeyRef;
using tw::PortalHotKeys;
using tw::test::waitUntil;

namespace {

using tw::test::PrivateBus;

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// A shortcut as the portal's lists carry it, a(sa{sv}).
struct FakeShortcut {
    QString id;
    QVariantMap properties;
};

}  // namespace

// The macro specializes a Qt template, so it stands outside the anonymous namespace; it lets
// QVariant and QDBusArgument carry a FakeShortcut and, once SetUp registers it, lets D-Bus marshal
// lists of them.
Q_DECLARE_METATYPE(FakeShortcut)

namespace {

// Writes one shortcut as a structure of a string and an a{sv} map, so a QList<FakeShortcut> goes
// out as a(sa{sv}); Bind answers, ListShortcuts answers and the test's ShortcutsChanged signals
// use it.
QDBusArgument& operator<<(QDBusArgument& argument, const FakeShortcut& s) {
    argument.beginStructure();
    argument << s.id << s.properties;
    argument.endStructure();
    return argument;
}

// The reverse of the writer above; qdbus_cast relies on it to unpack the shortcuts the client
// sends to BindShortcuts.
const QDBusArgument& operator>>(const QDBusArgument& argument, FakeShortcut& s) {
    argument.beginStructure();
    argument >> s.id >> s.properties;
    argument.endStructure();
    return argument;
}

// Turns a unique bus name into the sender segment of request and session paths: the leading
// character is dropped and dots become underscores, so ":1.42" gives "1_42".
QString senderPart(const QString& uniqueName) {
    QString s = uniqueName.mid(1);
    return s.replace(QLatin1Char('.'), QLatin1Char('_'));
}

// The desktop portal as far as global shortcuts go: the interface's version, sessions answered
// through their request's Response, a bind that grants every shortcut but the refused ones and
// answers with `bindCode`, the session's bound shortcuts listed, the settings dialog asked for,
// and (when offered) the host registry that takes the application's id.
class FakePortal : public QDBusVirtualObject {
public:
    // One BindShortcuts call as received: the session it named and every shortcut sent, in order,
    // refused ones included.
    struct Bind {
        QString session;
        QList<FakeShortcut> shortcuts;
    };

    // Set by the tests to shape answers: without offerShortcuts the version lookup fails,
    // offerRegistry picks a reply or an error for Register, version is what Get returns, bindCode
    // is the Response code of every bind, and ids in refuse are left out of a bind's granted list.
    bool offerShortcuts = true;
    bool offerRegistry = false;
    uint version = 2;
    uint bindCode = 0;
    QSet<QString> refuse;

    // Every method called, in order ("Register dev.example", "CreateSession", …).
    QStringList calls() const {
        // Each accessor copies under the lock, since handleMessage appends from the portal's
        // thread while the test reads from the main thread.
        QMutexLocker lock(&mutex_);
        return calls_;
    }
    // Session paths passed to ConfigureShortcuts, in call order.
    QStringList configured() const {
        QMutexLocker lock(&mutex_);
        return configured_;
    }
    // The user binds `id` in the desktop's settings: ListShortcuts lists it from now on.
    void bindInSettings(const QString& id) {
        QMutexLocker lock(&mutex_);
        bound_.insert(id);
    }

    // Every BindShortcuts received, oldest first.
    QList<Bind> binds() const {
        QMutexLocker lock(&mutex_);
        return binds_;
    }
    // Session paths handed out by CreateSession, oldest first.
    QStringList sessions() const {
        QMutexLocker lock(&mutex_);
        return sessions_;
    }
    // Object paths on which Session.Close arrived.
    QStringList closed() const {
        QMutexLocker lock(&mutex_);
        return closed_;
    }

    // Answers introspection with nothing; the client calls the methods without it.
    QString introspect(const QString&) const override { return {}; }

    // Runs on the portal's thread. Each call is logged first, then dispatched by interface:
    // registry, properties, session close, then the shortcut methods on kPath itself. Returning
    // false leaves a message unhandled.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        const QVariantList args = message.arguments();
        {
            QMutexLocker lock(&mutex_);
            // Register entries carry the app id, so tests can look for "Register <id>" in the log.
            calls_.append(member == QLatin1String("Register")
                              ? member + QLatin1Char(' ') + args.value(0).toString()
                              : member);
        }
        // The registry call is matched on interface alone; when not offered it fails with
        // UnknownInterface, as a desktop without the registry would answer.
        if (message.interface() == QLatin1String("org.freedesktop.host.portal.Registry") &&
            member == QLatin1String("Register")) {
            connection.send(offerRegistry ? message.createReply()
                                          : message.createErrorReply(
                                                QStringLiteral("org.freedesktop.DBus.Error."
                                                               "UnknownInterface"),
                                                QStringLiteral("No such interface")));
            return true;
        }
        // Only the shortcut interface's version property is answered; any other Get, or any Get at
        // all while offerShortcuts is false, gets InvalidArgs.
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
            member == QLatin1String("Get")) {
            if (offerShortcuts && args.value(0).toString() == kInterface &&
                args.value(1).toString() == QLatin1String("version")) {
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(version))));
            } else {
                connection.send(message.createErrorReply(
                    QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                    QStringLiteral("No such interface")));
            }
            return true;
        }
        // Close comes on a session path below kPath, which the SubPath registration routes here;
        // the path is recorded and answered with an empty reply.
        if (message.interface() == QLatin1String("org.freedesktop.portal.Session") &&
            member == QLatin1String("Close")) {
            QMutexLocker lock(&mutex_);
            closed_.append(message.path());
            connection.send(message.createReply());
            return true;
        }
        // The remaining methods must be the shortcut interface on kPath itself; anything else
        // falls through unhandled.
        if (message.interface() != kInterface || message.path() != kPath) return false;
        const QString sender = senderPart(message.service());
        // The request path comes from handle_token and the session path from session_handle_token,
        // both under the sender: a sender ":1.7" with handle_token "t" gets ".../request/1_7/t".
        // The reply carries the request path and is sent before the Response signal, which reports
        // code 0 and the session handle.
        if (member == QLatin1String("CreateSession")) {
            const QVariantMap options = qdbus_cast<QVariantMap>(args.value(0));
            const QString request = kPath + "/request/" + sender + "/" +
                                    options.value(QStringLiteral("handle_token")).toString();
            const QString session =
                kPath + "/session/" + sender + "/" +
                options.value(QStringLiteral("session_handle_token")).toString();
            {
                QMutexLocker lock(&mutex_);
                sessions_.append(session);
            }
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            respond(connection, request, {{QStringLiteral("session_handle"), session}}, 0);
            return true;
        }
        // Arguments are the session (0), the shortcuts (1) and the options (3); argument 2 is not
        // read.
        if (member == QLatin1String("BindShortcuts")) {
            Bind bind;
            bind.session = args.value(0).value<QDBusObjectPath>().path();
            bind.shortcuts = qdbus_cast<QList<FakeShortcut>>(args.value(1));
            const QVariantMap options = qdbus_cast<QVariantMap>(args.value(3));
            const QString request = kPath + "/request/" + sender + "/" +
                                    options.value(QStringLiteral("handle_token")).toString();
            QList<FakeShortcut> granted;
            {
                QMutexLocker lock(&mutex_);
                // A new bind replaces the bound set, so ListShortcuts afterwards shows only what
                // this bind granted plus anything bound in settings later.
                bound_.clear();
                for (const FakeShortcut& s : std::as_const(bind.shortcuts)) {
                    if (refuse.contains(s.id)) continue;
                    bound_.insert(s.id);
                    // Granted shortcuts are answered in the shape listed() gives, not echoed as
                    // sent.
                    granted.append(listed(s.id));
                }
                binds_.append(bind);
            }
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            // The code is bindCode whatever the list holds, so the parameterized cases can pair
            // any code with any granted list.
            respond(connection, request,
                    {{QStringLiteral("shortcuts"), QVariant::fromValue(granted)}}, bindCode);
            return true;
        }
        // Here the options come as argument 1; the answer lists every id in bound_, in the set's
        // order, with code 0.
        if (member == QLatin1String("ListShortcuts")) {
            const QVariantMap options = qdbus_cast<QVariantMap>(args.value(1));
            const QString request = kPath + "/request/" + sender + "/" +
                                    options.value(QStringLiteral("handle_token")).toString();
            QList<FakeShortcut> shortcuts;
            {
                QMutexLocker lock(&mutex_);
                for (const QString& id : std::as_const(bound_)) shortcuts.append(listed(id));
            }
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            respond(connection, request,
                    {{QStringLiteral("shortcuts"), QVariant::fromValue(shortcuts)}}, 0);
            return true;
        }
        // Records the session argument and replies at once; no Request or Response is involved.
        if (member == QLatin1String("ConfigureShortcuts")) {
            QMutexLocker lock(&mutex_);
            configured_.append(args.value(0).value<QDBusObjectPath>().path());
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

    // A granted shortcut as the fake answers it: the id with a fixed trigger description.
    static FakeShortcut listed(const QString& id) {
        return {id, {{QStringLiteral("trigger_description"), QStringLiteral("Ctrl+Alt+Space")}}};
    }

private:
    // Sends the Request's Response signal from the request path with the code and results; the
    // client has to be watching that path to see it.
    static void respond(const QDBusConnection& connection, const QString& request,
                        const QVariantMap& results, uint code) {
        QDBusMessage response = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << code << results;
        connection.send(response);
    }

    // Mutable so the const accessors can lock; it guards the logged lists and bound_, which both
    // threads touch.
    mutable QMutex mutex_;
    QStringList calls_;
    QStringList configured_;
    QSet<QString> bound_;
    QList<Bind> binds_;
    QStringList sessions_;
    QStringList closed_;
};

// Key codes the tests pass to registerHotKey; TriggersUseTheKeysymNames pins the trigger text made
// from each.
constexpr quint32 kSpace = 49, kDown = 125, kP = 35, kF5 = 96;
constexpr quint32 kCtrlAlt = tw::modifier::control | tw::modifier::option;

class PortalHotKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The metatypes must be registered before any FakeShortcut list is marshalled, on either
        // connection.
        qDBusRegisterMetaType<FakeShortcut>();
        qDBusRegisterMetaType<QList<FakeShortcut>>();
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        // The portal and the client get separate connections to the private bus, so their messages
        // really cross the daemon.
        portalBus = bus.connect(QStringLiteral("fake-portal"));
        ASSERT_TRUE(portalBus.isConnected());
        // The thread runs before create() is called, so the portal can answer while the main
        // thread is blocked waiting on it.
        thread.start();
        options.bus = bus.connect(QStringLiteral("portal-client"));
        // Ids 1 to 3 get the names and "Action n" descriptions the binds carry; any other id gets
        // an empty ShortcutInfo, and index 0 only pads the table.
        options.describe = [](const HotKeyID& id) {
            static const char* names[] = {"", "startPause", "showIsland", "toggleStyle"};
            if (id.id < 1 || id.id > 3) return PortalHotKeys::ShortcutInfo{};
            return PortalHotKeys::ShortcutInfo{QString::fromLatin1(names[id.id]),
                                               QStringLiteral("Action %1").arg(id.id)};
        };
    }
    void TearDown() override {
        // The client goes first, while the portal is still registered and its thread running; the
        // thread is stopped only after the object is unregistered.
        hotKeys.reset();
        portalBus.unregisterObject(kPath);
        thread.quit();
        thread.wait();
    }

    void offerPortal() {
        // The object is registered before the service name is claimed, so a client that sees the
        // name finds the object already there.
        ASSERT_TRUE(portalBus.registerVirtualObject(kPath, &portal, QDBusConnection::SubPath));
        // Registering makes a helper child of the object, which moves with it.
        portal.moveToThread(&thread);
        ASSERT_TRUE(portalBus.registerService(kService));
    }

    // Registers the three actions' combinations and waits for the portal's answer.
    void registerThree() {
        // Reuses an instance the test already made, so spies and handlers attached before
        // registering stay in place.
        if (!hotKeys) hotKeys = PortalHotKeys::create(options);
        ASSERT_TRUE(hotKeys);
        for (quint32 n = 1; n <= 3; ++n) {
            // Index 0 pads both tables so n indexes them directly: 1 is Ctrl+Alt with kSpace, 2 is
            // option with kDown, 3 is Ctrl+Alt with kP.
            const quint32 keys[] = {0, kSpace, kDown, kP};
            const quint32 modifiers[] = {0, kCtrlAlt, tw::modifier::option, kCtrlAlt};
            const auto result =
                hotKeys->registerHotKey(keys[n], modifiers[n], HotKeyID{tw::kHotKeySignature, n});
            ASSERT_TRUE(result.ok());
            // refs keeps registration order, so refs[n - 1] belongs to hot key n.
            refs.append(*result.ref);
        }
        // Registering only queues the bind; isSettled waits for the portal's answer.
        ASSERT_TRUE(waitUntil([&] { return hotKeys->isSettled(); }));
    }

    // A handler that records the number of each hot key pressed in `pressed`.
    void recordPresses() {
        ASSERT_TRUE(hotKeys
                        ->installHandler([this](const HotKeyID& id) {
                            pressed.append(id.id);
                            return true;
                        })
                        .ok());
    }

    // Sends Activated from the portal's connection as the desktop would: session path, shortcut
    // id, a timestamp and empty options.
    void activate(const QString& session, const QString& shortcut) {
        QDBusMessage signal =
            QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("Activated"));
        signal << QVariant::fromValue(QDBusObjectPath(session)) << shortcut << qulonglong(1234)
               << QVariantMap();
        ASSERT_TRUE(portalBus.send(signal));
    }

    // Announces the ids as the session's shortcuts, with empty properties.
    void shortcutsChanged(const QString& session, const QStringList& ids) {
        QList<FakeShortcut> shortcuts;
        for (const QString& id : ids) shortcuts.append({id, {}});
        QDBusMessage signal =
            QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ShortcutsChanged"));
        signal << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(shortcuts);
        ASSERT_TRUE(portalBus.send(signal));
    }

    // The hot-key numbers of the reports `spy` holds (registrationFailed or registrationConfirmed)
    // of the kind `kind` (ignored for registrationConfirmed).
    static QList<quint32> reported(const QSignalSpy& spy,
                                   std::optional<HotKeyError::Kind> kind = std::nullopt) {
        // Each report carries the ref at 0, the HotKeyID at 1 and the error at 2; with a kind
        // given, reports of other kinds are skipped.
        QList<quint32> ids;
        for (const QList<QVariant>& call : spy) {
            if (kind && call.value(2).value<HotKeyError>().kind != *kind) continue;
            ids.append(call.value(1).value<HotKeyID>().id);
        }
        return ids;
    }

    // Declared first, so the daemon outlives both connections when the fixture is destroyed.
    PrivateBus bus;
    // An unconnected placeholder until SetUp connects it.
    QDBusConnection portalBus{QString()};
    FakePortal portal;
    QThread thread;
    PortalHotKeys::Options options;
    std::unique_ptr<PortalHotKeys> hotKeys;
    QList<HotKeyRef> refs;
    QList<quint32> pressed;
};

}  // namespace

TEST_F(PortalHotKeysTest, NotOfferedWithoutThePortalOrItsInterface) {
    // With no service on the bus create() gives nullptr; with the service but no version answer it
    // does too.
    EXPECT_EQ(PortalHotKeys::create(options), nullptr);
    portal.offerShortcuts = false;
    offerPortal();
    EXPECT_EQ(PortalHotKeys::create(options), nullptr);
}

TEST_F(PortalHotKeysTest, TriggersUseTheKeysymNames) {
    using tw::modifier::command;
    using tw::modifier::shift;
    // Modifiers come first in a fixed order (SHIFT before LOGO, whatever the argument order), then
    // the key's name.
    EXPECT_EQ(PortalHotKeys::trigger(kSpace, kCtrlAlt), "CTRL+ALT+space");
    EXPECT_EQ(PortalHotKeys::trigger(kF5, command | shift), "SHIFT+LOGO+F5");
    EXPECT_EQ(PortalHotKeys::trigger(kDown, tw::modifier::option), "ALT+Down");
    EXPECT_EQ(PortalHotKeys::trigger(27, tw::modifier::control), "CTRL+minus");
    EXPECT_EQ(PortalHotKeys::trigger(10, tw::modifier::control), "CTRL+less");  // the ISO key
    EXPECT_EQ(PortalHotKeys::trigger(89, tw::modifier::control), "CTRL+KP_7");
    // A key missing from the table yields an empty trigger, which registerHotKey refuses at once.
    EXPECT_EQ(PortalHotKeys::trigger(52, tw::modifier::control), "");  // not in the key table

    offerPortal();
    hotKeys = PortalHotKeys::create(options);
    ASSERT_TRUE(hotKeys);
    const HotKeyID id{tw::kHotKeySignature, 1};
    EXPECT_EQ(hotKeys->registerHotKey(52, kCtrlAlt, id).error, HotKeyError::invalidCombination());
    // A modifier bit outside the known ones is refused the same way, synchronously.
    EXPECT_EQ(hotKeys->registerHotKey(kSpace, kCtrlAlt | 1, id).error,
              HotKeyError::invalidCombination());
}

// All three registrations of one turn go into a single session and a single bind, in registration
// order, each with its preferred trigger and description.
TEST_F(PortalHotKeysTest, BindsTheCombinationsOfOneTurnInOneSession) {
    offerPortal();
    ASSERT_NO_FATAL_FAILURE(registerThree());
    EXPECT_EQ(hotKeys->portalVersion(), 2u);
    ASSERT_EQ(portal.sessions().size(), 1);
    const auto binds = portal.binds();
    ASSERT_EQ(binds.size(), 1);
    EXPECT_EQ(binds[0].session, portal.sessions()[0]);
    const QList<FakeShortcut>& sent = binds[0].shortcuts;
    ASSERT_EQ(sent.size(), 3);
    const QStringList ids = {"startPause", "showIsland", "toggleStyle"};
    const QStringList triggers = {"CTRL+ALT+space", "ALT+Down", "CTRL+ALT+p"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].id, ids[i]);
        EXPECT_EQ(sent[i].properties.value("preferred_trigger").toString(), triggers[i]);
        EXPECT_EQ(sent[i].properties.value("description").toString(),
                  QStringLiteral("Action %1").arg(i + 1));
    }
    for (HotKeyRef ref : std::as_const(refs)) EXPECT_TRUE(hotKeys->isRegistered(ref));

    // Releasing one binds the rest in a new session and closes the old one.
    hotKeys->unregisterHotKey(refs[1]);
    // waitUntil also waits for the second bind, since isSettled may hold before the release has
    // been sent.
    ASSERT_TRUE(waitUntil([&] { return hotKeys->isSettled() && portal.binds().size() == 2; }));
    EXPECT_EQ(portal.closed(), QStringList{portal.sessions()[0]});
    const auto rebound = portal.binds()[1];
    EXPECT_EQ(rebound.session, portal.sessions()[1]);
    ASSERT_EQ(rebound.shortcuts.size(), 2);
    EXPECT_EQ(rebound.shortcuts[0].id, "startPause");
    EXPECT_EQ(rebound.shortcuts[1].id, "toggleStyle");
}

TEST_F(PortalHotKeysTest, ActivationReachesTheHandlerOfItsCombination) {
    offerPortal();
    ASSERT_NO_FATAL_FAILURE(registerThree());
    ASSERT_NO_FATAL_FAILURE(recordPresses());
    const QString session = portal.sessions().value(0);
    // Another session's shortcut of the same name is not ours.
    activate(kPath + "/session/other/x", "showIsland");
    // Signals arrive in order, so a press from the foreign session would show up in the list
    // checked below.
    activate(session, "showIsland");
    ASSERT_TRUE(waitUntil([&] { return !pressed.isEmpty(); }));
    activate(session, "toggleStyle");
    ASSERT_TRUE(waitUntil([&] { return pressed.size() == 2; }));
    EXPECT_EQ(pressed, (QList<quint32>{2, 3}));
}

TEST_F(PortalHotKeysTest, AShortcutLeftOutOfTheAnswerWaitsAndDoesNotFire) {
    portal.refuse = {"showIsland"};
    offerPortal();
    hotKeys = PortalHotKeys::create(options);
    ASSERT_TRUE(hotKeys);
    QSignalSpy failed(hotKeys.get(), &PortalHotKeys::registrationFailed);
    ASSERT_NO_FATAL_FAILURE(recordPresses());
    // The handler and spy are in place before registering, so the refusal is caught as the bind's
    // answer arrives.
    ASSERT_NO_FATAL_FAILURE(registerThree());
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][0].value<HotKeyRef>(), refs[1]);
    EXPECT_EQ(failed[0][1].value<HotKeyID>().id, 2u);
    // A shortcut left out of the answer is reported as waiting for confirmation; it stays
    // registered but not bound.
    EXPECT_EQ(failed[0][2].value<HotKeyError>().kind, HotKeyError::Kind::needsConfirmation);
    EXPECT_TRUE(hotKeys->isBound(refs[0]));
    EXPECT_FALSE(hotKeys->isBound(refs[1]));
    EXPECT_TRUE(hotKeys->isRegistered(refs[1]));
    EXPECT_TRUE(hotKeys->isBound(refs[2]));

    const QString session = portal.sessions().value(0);
    activate(kPath + "/session/other/x", "showIsland");
    activate(session, "startPause");
    ASSERT_TRUE(waitUntil([&] { return !pressed.isEmpty(); }));
    EXPECT_EQ(pressed, QList<quint32>{1});
    // Releasing the waiting one binds the rest again.
    hotKeys->unregisterHotKey(refs[1]);
    ASSERT_TRUE(waitUntil([&] { return hotKeys->isSettled() && portal.binds().size() == 2; }));
    EXPECT_EQ(portal.binds()[1].shortcuts.size(), 2);
}

// What a bind's answer makes of the three registrations, by the portal's response code and the
// shortcuts it lists: bound, waiting for the user's confirmation, or dropped.
struct BindCase {
    const char* name;
    uint code;
    QSet<QString> leftOut;
    QList<quint32> waiting;
    QList<quint32> dropped;
};

class PortalBindAnswerTest : public PortalHotKeysTest,
                             public ::testing::WithParamInterface<BindCase> {};

TEST_P(PortalBindAnswerTest, ListedShortcutsAreBoundWhateverTheCode) {
    const BindCase& c = GetParam();
    portal.bindCode = c.code;
    portal.refuse = c.leftOut;
    offerPortal();
    hotKeys = PortalHotKeys::create(options);
    ASSERT_TRUE(hotKeys);
    QSignalSpy failed(hotKeys.get(), &PortalHotKeys::registrationFailed);
    ASSERT_NO_FATAL_FAILURE(registerThree());
    EXPECT_EQ(reported(failed, HotKeyError::Kind::needsConfirmation), c.waiting);
    EXPECT_EQ(reported(failed, HotKeyError::Kind::refused), c.dropped);
    EXPECT_EQ(failed.count(), c.waiting.size() + c.dropped.size());
    for (quint32 n = 1; n <= 3; ++n) {
        const HotKeyRef ref = refs[int(n) - 1];
        const bool waiting = c.waiting.contains(n), dropped = c.dropped.contains(n);
        // A hot key is bound only if neither waiting nor dropped, and registered unless dropped.
        EXPECT_EQ(hotKeys->isBound(ref), !waiting && !dropped) << n;
        EXPECT_EQ(hotKeys->isRegistered(ref), !dropped) << n;
    }
}

// With code 0 or 2, whatever is listed is bound and whatever is left out waits; code 1 drops all
// three as refused. Each case is named by its name field.
INSTANTIATE_TEST_SUITE_P(
    Answers, PortalBindAnswerTest,
    ::testing::Values(
        BindCase{"AllListed", 0, {}, {}, {}},
        // KWin 5.27: success and an empty list.
        BindCase{"EmptyList", 0, {"startPause", "showIsland", "toggleStyle"}, {1, 2, 3}, {}},
        BindCase{"PartialList", 0, {"toggleStyle"}, {3}, {}},
        // GNOME 48 after its dialog: response 2 with the shortcuts the user took.
        BindCase{"OtherWithList", 2, {}, {}, {}},
        BindCase{"OtherWithPartialList", 2, {"startPause"}, {1}, {}},
        BindCase{"Declined", 1, {"startPause", "showIsland", "toggleStyle"}, {}, {1, 2, 3}}),
    [](const ::testing::TestParamInfo<BindCase>& info) { return std::string(info.param.name); });

TEST_F(PortalHotKeysTest, ShortcutsBoundLaterBecomeBoundAndFire) {
    // Every shortcut is refused, so all three start out waiting.
    portal.refuse = {"startPause", "showIsland", "toggleStyle"};
    offerPortal();
    hotKeys = PortalHotKeys::create(options);
    ASSERT_TRUE(hotKeys);
    QSignalSpy confirmed(hotKeys.get(), &PortalHotKeys::registrationConfirmed);
    ASSERT_NO_FATAL_FAILURE(recordPresses());
    ASSERT_NO_FATAL_FAILURE(registerThree());
    const QString session = portal.sessions().value(0);

    // The desktop announces one the user bound.
    shortcutsChanged(kPath + "/session/other/x", {"startPause"});
    shortcutsChanged(session, {"showIsland"});
    ASSERT_TRUE(waitUntil([&] { return confirmed.count() == 1; }));
    EXPECT_EQ(reported(confirmed), QList<quint32>{2});
    EXPECT_TRUE(hotKeys->isBound(refs[1]));
    EXPECT_FALSE(hotKeys->isBound(refs[0]));

    // Another bound in the desktop's settings shows up when the bindings are read again.
    portal.bindInSettings("toggleStyle");
    portal.bindInSettings("showIsland");
    // refreshBindings reads the list again through ListShortcuts; showIsland, already confirmed,
    // is not reported again, so only toggleStyle adds a report.
    hotKeys->refreshBindings();
    ASSERT_TRUE(waitUntil([&] { return confirmed.count() == 2 && hotKeys->isSettled(); }));
    EXPECT_EQ(reported(confirmed), (QList<quint32>{2, 3}));
    EXPECT_TRUE(portal.calls().contains("ListShortcuts"));
    EXPECT_FALSE(hotKeys->isBound(refs[0]));

    activate(session, "toggleStyle");
    ASSERT_TRUE(waitUntil([&] { return !pressed.isEmpty(); }));
    EXPECT_EQ(pressed, QList<quint32>{3});
}

TEST_F(PortalHotKeysTest, TheDesktopsShortcutSettingsOpenFromVersionTwo) {
    offerPortal();
    ASSERT_NO_FATAL_FAILURE(registerThree());
    ASSERT_TRUE(hotKeys->canOpenShortcutSettings());
    // The settings dialog is asked for with the session the bind used.
    hotKeys->openShortcutSettings();
    ASSERT_TRUE(waitUntil([&] { return !portal.configured().isEmpty(); }));
    EXPECT_EQ(portal.configured(), QStringList{portal.sessions().value(0)});
    hotKeys.reset();

    // After the reset a fresh instance is made, which reads the lower version.
    portal.version = 1;
    ASSERT_NO_FATAL_FAILURE(registerThree());
    EXPECT_FALSE(hotKeys->canOpenShortcutSettings());
}

TEST_F(PortalHotKeysTest, TheApplicationIsRegisteredWithTheHostRegistryFirstWhereOffered) {
    options.appId = QStringLiteral("dev.tarnwhistle.app");
    offerPortal();
    // Without the registry the portal is used all the same.
    ASSERT_NO_FATAL_FAILURE(registerThree());
    // The failed registry call is tolerated and the portal is used all the same; the call is still
    // the first one logged.
    EXPECT_FALSE(hotKeys->registeredAppId());
    EXPECT_EQ(portal.calls().value(0), "Register dev.tarnwhistle.app");
    for (HotKeyRef ref : std::as_const(refs)) EXPECT_TRUE(hotKeys->isBound(ref));
    hotKeys.reset();
    refs.clear();

    // With it, before any other call of the connection.
    portal.offerRegistry = true;
    // A new connection gives a new unique name, so the registration is made afresh for it.
    options.bus = bus.connect(QStringLiteral("portal-client-2"));
    ASSERT_NO_FATAL_FAILURE(registerThree());
    EXPECT_TRUE(hotKeys->registeredAppId());
    const QStringList calls = portal.calls();
    // The log holds both instances' calls; the last Register belongs to the second, and the first
    // run's entry sits at index 0, so this one must come later.
    const int registration = int(calls.lastIndexOf("Register dev.tarnwhistle.app"));
    ASSERT_GT(registration, 0);
    EXPECT_EQ(calls.mid(registration + 1, 2), (QStringList{"Get", "CreateSession"}));
}
