// The settings window and the welcome tour of the real program, used the way a user uses them on
// the test desktop (Xvfb and openbox): the windows as the window manager lists them, the controls
// found where a screen reader finds them (the accessibility bus) and then clicked and typed into
// with the real pointer and keyboard (xdotool, through XTEST), the tray menu opened as the
// desktop's panel opens it (the test is the desktop's tray), and what the program keeps read back
// from its defaults file and the autostart folder.
#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <X11/keysym.h>

#include "app/AccessibilityBus.h"
#include "app/SingleInstance.h"
#include "app/TrayHost.h"
#include "common/InstalledProgram.h"
#include "common/TestSupport.h"
#include "common/X11Probe.h"
#include "platform/UserDefaults.h"

namespace tw::test {
namespace {

const QString kProgram = QStringLiteral(TW_BIN_DIR "/tarnwhistle");
const QString kBusName = QLatin1String(SingleInstance::kBusName);
const QString kSettingsTitle = QStringLiteral("Settings");
const QString kPickerTitle = QStringLiteral("Choose an app to hide while focusing");
const QString kTourTitle = QStringLiteral("Welcome to Tarnwhistle");
const QString kTourSeenKey = QStringLiteral("firstRunTourSeen");
// An application of the test's own, installed for this user only.
const QString kNotesId = QStringLiteral("org.example.LarkspurNotes");
const QString kNotesName = QStringLiteral("Larkspur Notes");
// Windows appear on the program's own timers and after a round trip through the window manager;
// on a busy machine that may take a while.
constexpr int kWindowMs = kEventWaitMs;
constexpr int kChangeMs = kEventWaitMs;

// The roles of the controls, as AT-SPI names them.
const QString kButton = QStringLiteral("push button");
const QString kCheckBox = QStringLiteral("check box");
const QString kLabel = QStringLiteral("label");
const QString kTextField = QStringLiteral("text");
const QString kTab = QStringLiteral("page tab");
const QString kListItem = QStringLiteral("list item");
const QString kPanel = QStringLiteral("filler");
const QString kTabPages = QStringLiteral("layered pane");

class SettingsProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet("DISPLAY") || !bus.isConnected())
            GTEST_SKIP() << "needs the test desktop (run under scripts/with-desktop)";
        ASSERT_TRUE(x.ok());
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        // A user who has seen the welcome tour: it would come up over the settings otherwise.
        UserDefaults(defaultsFile()).setBool(kTourSeenKey, true);
        // A copy left over from another test would take the place of ours.
        ASSERT_TRUE(
            waitUntil([&] { return !bus.interface()->isServiceRegistered(kBusName).value(); }));
        // The desktop's tray and accessibility bus are there before the program starts.
        tray = std::make_unique<TrayHost>();
        ASSERT_TRUE(tray->isRegistered());
        accessibility = std::make_unique<AccessibilityBus>(bus);
        ASSERT_TRUE(accessibility->isConnected()) << "no accessibility bus (at-spi2-core)";
    }
    void TearDown() override {
        for (auto& p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    QString defaultsFile() const {
        return config.filePath(QStringLiteral("tarnwhistle/dev.tarnwhistle.app.json"));
    }

    // ---- The program ----

    // Starts `program` as the user starts it; null unless it has claimed its bus name and shows
    // itself on the accessibility bus.
    QProcess* launch(const QString& program = kProgram) {
        auto started = std::make_unique<QProcess>();
        started->setProcessEnvironment(env);
        started->setProcessChannelMode(QProcess::ForwardedChannels);
        started->start(program, QStringList());
        if (!started->waitForStarted(5000)) return nullptr;
        processes.push_back(std::move(started));
        QProcess* p = processes.back().get();
        const bool claimed = waitUntil(
            [&] {
                const QDBusReply<uint> pid = bus.interface()->servicePid(kBusName);
                return pid.isValid() && qint64(pid.value()) == p->processId();
            },
            kEventWaitMs);
        if (!claimed) return nullptr;
        if (!waitFor([&] { return (app = accessibility->application(p->processId())).has_value(); },
                     kWindowMs))
            return nullptr;
        running = p;
        return p;
    }
    // Quits the running copy as its tray menu's Quit does, idle so without a question.
    bool quit() {
        bus.call(QDBusMessage::createMethodCall(
                     kBusName, QLatin1String(SingleInstance::kObjectPath),
                     QLatin1String(SingleInstance::kInterface), QStringLiteral("Quit")),
                 QDBus::Block, 5000);
        return waitUntil([&] { return running->state() == QProcess::NotRunning; }, 10000) &&
               waitUntil([&] { return !bus.interface()->isServiceRegistered(kBusName).value(); });
    }
    QString property(const char* name) {
        QDBusMessage get = QDBusMessage::createMethodCall(
            kBusName, QLatin1String(SingleInstance::kObjectPath),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QLatin1String(SingleInstance::kInterface) << QLatin1String(name);
        const QDBusMessage reply = bus.call(get, QDBus::Block, 5000);
        return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
    }

    // ---- What it keeps ----

    // A data value of the defaults file, as the JSON it holds; null when absent.
    QJsonValue storedJson(const QString& key) const {
        const auto bytes = UserDefaults(defaultsFile()).data(key);
        if (!bytes) return QJsonValue();
        const QJsonDocument document = QJsonDocument::fromJson(*bytes);
        if (document.isArray()) return document.array();
        if (document.isObject()) return document.object();
        return QJsonValue();
    }
    QStringList storedSites() const {
        return UserDefaults(defaultsFile())
            .stringArray(QStringLiteral("blockedSites"))
            .value_or(QStringList());
    }

    // ---- Windows, as the window manager shows them ----

    // What the title bar of a window with this title reads: the application's name follows a
    // window's own title, unless the title ends with it already (Qt's way on the Linux desktop).
    static QString titleBar(const QString& title) {
        const QString name = QStringLiteral("Tarnwhistle");
        return title.endsWith(name) ? title : title + QStringLiteral(" \u2014 ") + name;
    }
    // The running copy's window of this title on screen; 0 unless there is exactly one.
    quint32 shownWindow(const QString& title) {
        const QList<quint32> windows = x.shownWindows(running->processId(), titleBar(title));
        return windows.size() == 1 ? windows.first() : 0;
    }
    bool waitForWindow(const QString& title) {
        return waitUntil([&] { return shownWindow(title) != 0; }, kWindowMs);
    }
    bool waitForNoWindow(const QString& title) {
        return waitUntil(
            [&] { return x.shownWindows(running->processId(), titleBar(title)).isEmpty(); },
            kWindowMs);
    }
    // The window of this title on the accessibility bus.
    std::optional<Accessible> accessibleWindow(const QString& title) {
        std::optional<Accessible> found;
        waitFor(
            [&] {
                for (const Accessible& window : accessibility->children(*app)) {
                    if (accessibility->name(window) == title && accessibility->isShowing(window)) {
                        found = window;
                        return true;
                    }
                }
                return false;
            },
            kWindowMs);
        return found;
    }

    // ---- Controls, as a screen reader finds them ----

    // The first shown object under `root` (itself included) that `match` accepts; the objects of
    // hidden tabs and sections are passed over.
    std::optional<Accessible> findShown(const Accessible& root,
                                        const std::function<bool(const Accessible&)>& match,
                                        int depth = 16) {
        if (!accessibility->isShowing(root)) return std::nullopt;
        if (match(root)) return root;
        if (depth == 0) return std::nullopt;
        for (const Accessible& child : accessibility->children(root)) {
            if (auto found = findShown(child, match, depth - 1)) return found;
        }
        return std::nullopt;
    }
    std::function<bool(const Accessible&)> is(const QString& name, const QString& kind) {
        return [this, name, kind](const Accessible& a) {
            return accessibility->name(a) == name && accessibility->role(a) == kind;
        };
    }
    // Waits for the control to show under `root`.
    std::optional<Accessible> control(const Accessible& root, const QString& name,
                                      const QString& kind) {
        std::optional<Accessible> found;
        waitFor([&] { return (found = findShown(root, is(name, kind))).has_value(); }, kChangeMs);
        return found;
    }
    bool gone(const Accessible& root, const QString& name, const QString& kind) {
        return waitFor([&] { return !findShown(root, is(name, kind)); }, kChangeMs);
    }

    // ---- The pointer and the keyboard ----

    static bool xdotool(const QStringList& args) {
        return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
    }
    // Where the object is once it has come to rest: a window the window manager is still
    // placing, an island still opening or shrinking to its strip, moves what it shows. Taken when
    // two looks a quarter of a second apart (many frames of any animation) agree.
    QRect restingPlace(const Accessible& target) {
        QRect place;
        waitFor(
            [&] {
                const QRect now = accessibility->extents(target);
                const bool resting = !now.isEmpty() && now == place;
                place = now;
                return resting;
            },
            kEventWaitMs);
        return place;
    }
    // A click in the middle of the control, once it is at rest.
    bool click(const Accessible& target) {
        const QRect r = restingPlace(target);
        if (r.isEmpty()) return false;
        const QPoint middle = r.center();
        return xdotool({QStringLiteral("mousemove"), QString::number(middle.x()),
                        QString::number(middle.y()), QStringLiteral("click"), QStringLiteral("1")});
    }
    static bool key(const QString& combination) {
        return xdotool({QStringLiteral("key"), combination});
    }
    static bool type(const QString& text) { return xdotool({QStringLiteral("type"), text}); }

    // The settings window: the part of it where the open tab shows, scrolled with the mouse
    // wheel until `target` is inside it, then a click on the control.
    bool clickInSettings(const Accessible& target) {
        const auto page = findShown(
            *settings, [&](const Accessible& a) { return accessibility->role(a) == kTabPages; });
        if (!page) return false;
        const QRect area = accessibility->extents(*page);
        for (int turn = 0; turn < 40; ++turn) {
            const QRect place = accessibility->extents(target);
            if (place.isEmpty()) return false;
            if (area.contains(place)) return click(target);
            // Over the page's left margin, where no control would take the wheel for itself.
            if (!xdotool({QStringLiteral("mousemove"), QString::number(area.left() + 4),
                          QString::number(area.center().y()), QStringLiteral("click"),
                          place.top() < area.top() ? QStringLiteral("4") : QStringLiteral("5")}))
                return false;
            if (!waitUntil([&] { return accessibility->extents(target) != place; },
                           tw::test::kEventWaitMs))
                return false;  // at the end of the page and still not in sight
        }
        return false;
    }
    bool openTab(const QString& title) {
        const auto tab = control(*settings, title, kTab);
        return tab && click(*tab);
    }

    // The bus name of the running copy's tray icon once it has one (a copy that ran before may
    // have left one).
    QString trayItem() {
        QString item;
        waitUntil(
            [&] {
                for (const QString& name : tray->items()) {
                    const QDBusReply<uint> pid = bus.interface()->servicePid(name);
                    if (pid.isValid() && qint64(pid.value()) == running->processId()) item = name;
                }
                return !item.isEmpty();
            },
            kWindowMs);
        return item;
    }
    // Opens the settings from the tray menu, as a click on its entry in the panel does.
    bool openSettingsFromTray() {
        const QString item = trayItem();
        if (item.isEmpty()) return false;
        const auto menu = tray->openMenu(item);
        if (!menu) return false;
        const TrayMenuEntry* entry = menu->find(QStringLiteral("Settings\u2026"));
        if (!entry || !tray->click(item, entry->id)) return false;
        return waitForSettings();
    }
    bool waitForSettings() {
        if (!waitForWindow(kSettingsTitle)) return false;
        settings = accessibleWindow(kSettingsTitle);
        return settings.has_value();
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    QTemporaryDir config;
    QTemporaryDir data;
    QProcessEnvironment env;
    X11Probe x;
    std::unique_ptr<TrayHost> tray;
    std::unique_ptr<AccessibilityBus> accessibility;
    std::vector<std::unique_ptr<QProcess>> processes;
    QProcess* running = nullptr;         // the copy the test talks to
    std::optional<Accessible> app;       // its application on the accessibility bus
    std::optional<Accessible> settings;  // its settings window there, once open
};

// The panel draws the icon from the pixels the program gives it, drawn from the SVG picture by
// Qt's SVG plugins: without them the icon is blank.
TEST_F(SettingsProgram, TheTrayIconIsDrawn) {
    ASSERT_NE(launch(), nullptr);
    const QString item = trayItem();
    ASSERT_FALSE(item.isEmpty()) << "the program put no icon in the tray";
    const QImage icon = tray->iconPixmap(item);
    const std::optional<QString> problem = trayIconProblem(icon);
    EXPECT_FALSE(problem) << problem.value_or(QString()).toStdString();
    EXPECT_GE(icon.width(), 22);
}

TEST_F(SettingsProgram, TheTrayMenuAndTheIslandOpenTheSettingsWindow) {
    // At the top edge, whose open island has a settings control.
    UserDefaults(defaultsFile()).setString(QStringLiteral("islandStyle"), QStringLiteral("notch"));
    ASSERT_NE(launch(), nullptr);

    ASSERT_TRUE(openSettingsFromTray()) << "the tray's Settings… showed no settings window";
    const quint32 window = shownWindow(kSettingsTitle);
    EXPECT_TRUE(waitUntil([&] { return x.active() == window; }, kChangeMs))
        << "the settings window did not come to the front";
    ASSERT_TRUE(openTab(QStringLiteral("Focus")));
    ASSERT_TRUE(control(*settings, QStringLiteral("Add app\u2026"), kButton));
    x.close(window);
    ASSERT_TRUE(waitForNoWindow(kSettingsTitle));

    // The island: once the peek at launch is over, a click on it opens it, and its settings
    // control brings the window back.
    const auto island = accessibleWindow(QStringLiteral("Tarnwhistle"));
    ASSERT_TRUE(island);
    // What the island's press does now: "Open the island" or "Close the island".
    std::optional<Accessible> pressable;
    const auto pressDoes = [&]() -> QString {
        if (!pressable) {
            pressable = findShown(*island, [&](const Accessible& a) {
                for (const auto& [action, what] : accessibility->actions(a)) {
                    if (action == QStringLiteral("Press") &&
                        what.endsWith(QStringLiteral(" the island")))
                        return true;
                }
                return false;
            });
        }
        if (!pressable) return {};
        for (const auto& [action, what] : accessibility->actions(*pressable)) {
            if (action == QStringLiteral("Press")) return what;
        }
        return {};
    };
    ASSERT_TRUE(
        waitFor([&] { return pressDoes() == QStringLiteral("Open the island"); }, kWindowMs))
        << "the island did not close after its peek";
    // The closed island is the strip at the top of its window, in the middle (the window
    // shrinks to it a moment after closing).
    const QRect closed = restingPlace(*island);
    const quint32 islandWindow = shownWindow(QStringLiteral("Tarnwhistle"));
    ASSERT_NE(islandWindow, 0u);
    // The pointer on it: the island grows beneath it, its window moved by the window manager.
    // The click once the X server has the window where the island asked for it, and the pointer
    // over it: while the window manager moves a window the pointer may for a moment be on its
    // frame instead, and a press then goes to the window manager.
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(closed.center().x()),
                         QString::number(closed.top() + 4)}));
    ASSERT_TRUE(waitFor(
        [&] {
            const QRect place = restingPlace(*island);
            return x.geometry(islandWindow) == place && x.pointerOver(islandWindow);
        },
        kChangeMs))
        << "the island did not come to rest under the pointer";
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(
        waitFor([&] { return pressDoes() == QStringLiteral("Close the island"); }, kChangeMs))
        << "the click at " << closed.center().x() << "," << closed.top() + 4
        << " did not open the island, whose window is at " << accessibility->extents(*island).x()
        << "," << accessibility->extents(*island).y() << " "
        << accessibility->extents(*island).width() << "x"
        << accessibility->extents(*island).height() << "; the timer is "
        << property("RunState").toStdString();
    const auto settingsControl = control(*island, QStringLiteral("Settings"), kButton);
    ASSERT_TRUE(settingsControl) << "the open island shows no settings control";
    ASSERT_TRUE(click(*settingsControl));
    ASSERT_TRUE(waitForSettings()) << "the island's settings control showed no settings window";
    const quint32 again = shownWindow(kSettingsTitle);
    EXPECT_TRUE(waitUntil([&] { return x.active() == again; }, kChangeMs))
        << "the settings window did not come to the front";
    // The same settings as before, on the tab left open.
    EXPECT_TRUE(control(*settings, QStringLiteral("Add app\u2026"), kButton));
    EXPECT_TRUE(quit());
}

TEST_F(SettingsProgram, TheKeyboardDrivesTheIslandAndClosesTheSettingsWindow) {
    ASSERT_NE(launch(), nullptr);
    const auto island = accessibleWindow(QStringLiteral("Tarnwhistle"));
    ASSERT_TRUE(island);
    const auto offers = [&](const QString& what) {
        return findShown(*island,
                         [&](const Accessible& a) {
                             for (const auto& [action, description] : accessibility->actions(a)) {
                                 if (action == QStringLiteral("Press") && description == what)
                                     return true;
                             }
                             return false;
                         })
            .has_value();
    };
    ASSERT_TRUE(waitFor([&] { return offers(QStringLiteral("Open the island")); }, kWindowMs))
        << "the island did not close after its peek";

    // The show-island shortcut (Alt+Down) opens it with the keyboard on start/pause: Space
    // starts the timer, Tab moves on, and Escape closes the island.
    ASSERT_TRUE(key(QStringLiteral("alt+Down")));
    ASSERT_TRUE(waitFor([&] { return offers(QStringLiteral("Close the island")); }, kChangeMs));
    ASSERT_TRUE(waitUntil([&] { return x.active() == shownWindow(QStringLiteral("Tarnwhistle")); },
                          kChangeMs))
        << "the open island did not take the keyboard";
    ASSERT_TRUE(key(QStringLiteral("space")));
    EXPECT_TRUE(waitUntil([&] { return property("RunState") == QStringLiteral("running"); }));
    ASSERT_TRUE(key(QStringLiteral("Tab")));
    ASSERT_TRUE(key(QStringLiteral("Escape")));
    EXPECT_TRUE(waitFor([&] { return offers(QStringLiteral("Open the island")); }, kChangeMs))
        << "Escape did not close the island";
    EXPECT_EQ(property("RunState"), QStringLiteral("running"));

    // The settings window closes with Escape, and with Ctrl+W.
    for (const QString& keys : {QStringLiteral("Escape"), QStringLiteral("ctrl+w")}) {
        ASSERT_TRUE(openSettingsFromTray());
        const quint32 window = shownWindow(kSettingsTitle);
        ASSERT_TRUE(waitUntil([&] { return x.active() == window; }, kChangeMs));
        ASSERT_TRUE(key(keys));
        EXPECT_TRUE(waitForNoWindow(kSettingsTitle)) << keys.toStdString();
    }
    // A phase runs, so quitting would ask first: the test's clean-up ends the copy.
}

TEST_F(SettingsProgram, ARecordedStartPauseShortcutReplacesTheOldOneAndStartsTheTimer) {
    ASSERT_NE(launch(), nullptr);
    ASSERT_TRUE(openSettingsFromTray());
    ASSERT_TRUE(openTab(QStringLiteral("Shortcuts")));

    // The row "Start / pause": its title, the shortcut it shows, its record button.
    std::optional<Accessible> shown;
    std::optional<Accessible> record;
    ASSERT_TRUE(waitFor(
        [&] {
            return findShown(*settings,
                             [&](const Accessible& row) {
                                 const QList<Accessible> parts = accessibility->children(row);
                                 if (parts.size() < 3 || accessibility->name(parts[0]) !=
                                                             QStringLiteral("Start / pause"))
                                     return false;
                                 shown = parts[1];
                                 record = parts[2];
                                 return true;
                             })
                .has_value();
        },
        kChangeMs));
    EXPECT_EQ(accessibility->name(*shown), QStringLiteral("Ctrl+Alt+Space"));
    ASSERT_EQ(accessibility->name(*record), QStringLiteral("Record\u2026"));

    // The line under the rows, as a screen reader reads it.
    const QString idleHint = QStringLiteral("Works from any app. Include Ctrl, Alt, or Super.");
    EXPECT_TRUE(control(*settings, idleHint, kLabel));

    ASSERT_TRUE(clickInSettings(*record));
    ASSERT_TRUE(waitFor(
        [&] { return accessibility->name(*record) == QStringLiteral("Press shortcut\u2026"); },
        kChangeMs));
    EXPECT_TRUE(
        control(*settings, QStringLiteral("Press a key combination. Escape cancels."), kLabel));
    ASSERT_TRUE(key(QStringLiteral("ctrl+alt+k")));
    EXPECT_TRUE(waitFor([&] { return accessibility->name(*shown) == QStringLiteral("Ctrl+Alt+K"); },
                        kChangeMs))
        << accessibility->name(*shown).toStdString();
    EXPECT_EQ(accessibility->name(*record), QStringLiteral("Record\u2026"));
    EXPECT_TRUE(control(*settings, idleHint, kLabel));
    // Stored as the platform-neutral key code (K), control and option, and its label.
    EXPECT_EQ(storedJson(QStringLiteral("startPauseShortcut")),
              QJsonValue(QJsonObject{{QStringLiteral("keyCode"), 40},
                                     {QStringLiteral("modifiers"), 6144},
                                     {QStringLiteral("keyLabel"), QStringLiteral("K")}}));
    // The new combination is the program's from now on, and the old one is free for other
    // applications again.
    const quint16 ctrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    EXPECT_FALSE(x.grabbable(XK_k, ctrlAlt));
    EXPECT_TRUE(x.grabbable(XK_space, ctrlAlt));

    // Used with the settings window closed, from whatever has the keyboard.
    x.close(shownWindow(kSettingsTitle));
    ASSERT_TRUE(waitForNoWindow(kSettingsTitle));
    ASSERT_EQ(property("RunState"), QStringLiteral("idle"));
    ASSERT_TRUE(key(QStringLiteral("ctrl+alt+k")));
    EXPECT_TRUE(waitUntil([&] { return property("RunState") == QStringLiteral("running"); }))
        << "the recorded shortcut did not start the timer";
    EXPECT_EQ(property("Mode"), QStringLiteral("focus"));
}

TEST_F(SettingsProgram, BlockedSitesAndHiddenAppsAreAddedAndRemoved) {
    // An application installed for this user, in a data folder of the desktop's list.
    QTemporaryDir share;
    ASSERT_TRUE(QDir().mkpath(share.filePath(QStringLiteral("applications"))));
    {
        QFile entry(share.filePath(QStringLiteral("applications/") + kNotesId +
                                   QStringLiteral(".desktop")));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(
            "[Desktop Entry]\nType=Application\nName=Larkspur Notes\nExec=larkspur-notes %F\n"
            "Icon=accessories-text-editor\n");
    }
    const QString systemDirs =
        env.value(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/local/share:/usr/share"));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), share.path() + QLatin1Char(':') + systemDirs);
    ASSERT_NE(launch(), nullptr);
    ASSERT_TRUE(openSettingsFromTray());
    ASSERT_TRUE(openTab(QStringLiteral("Focus")));

    // Sites: typed into the field, added with the button and with Return.
    const auto field = control(*settings, QStringLiteral("Domain or path"), kTextField);
    ASSERT_TRUE(field);
    const auto add = control(*settings, QStringLiteral("Add"), kButton);
    ASSERT_TRUE(add);
    ASSERT_TRUE(clickInSettings(*field));
    ASSERT_TRUE(type(QStringLiteral("example.org")));
    ASSERT_TRUE(clickInSettings(*add));
    EXPECT_TRUE(waitFor([&] { return storedSites() == QStringList{QStringLiteral("example.org")}; },
                        kChangeMs))
        << storedSites().join(u' ').toStdString();
    EXPECT_TRUE(control(*settings, QStringLiteral("Remove example.org"), kButton));
    EXPECT_EQ(accessibility->text(*field), QString());  // emptied once added
    ASSERT_TRUE(clickInSettings(*field));
    ASSERT_TRUE(type(QStringLiteral("news.example.com/today")));
    ASSERT_TRUE(key(QStringLiteral("Return")));
    const QStringList both{QStringLiteral("example.org"), QStringLiteral("news.example.com/today")};
    EXPECT_TRUE(waitFor([&] { return storedSites() == both; }, kChangeMs))
        << storedSites().join(u' ').toStdString();

    const auto removeFirst = control(*settings, QStringLiteral("Remove example.org"), kButton);
    ASSERT_TRUE(removeFirst);
    ASSERT_TRUE(clickInSettings(*removeFirst));
    EXPECT_TRUE(waitFor(
        [&] { return storedSites() == QStringList{QStringLiteral("news.example.com/today")}; },
        kChangeMs))
        << storedSites().join(u' ').toStdString();
    EXPECT_TRUE(gone(*settings, QStringLiteral("Remove example.org"), kButton));
    EXPECT_TRUE(control(*settings, QStringLiteral("Remove news.example.com/today"), kButton));

    // An application: chosen in the picker, found by its name.
    const auto addApp = control(*settings, QStringLiteral("Add app\u2026"), kButton);
    ASSERT_TRUE(addApp);
    ASSERT_TRUE(clickInSettings(*addApp));
    ASSERT_TRUE(waitForWindow(kPickerTitle));
    const auto picker = accessibleWindow(kPickerTitle);
    ASSERT_TRUE(picker);
    const auto search = control(*picker, QStringLiteral("Search applications"), kTextField);
    ASSERT_TRUE(search);
    ASSERT_TRUE(control(*picker, kNotesName, kListItem))
        << "the picker does not list the test's application";
    ASSERT_TRUE(click(*search));
    ASSERT_TRUE(type(QStringLiteral("larkspur")));
    // Only the application searched for is left in the list.
    EXPECT_TRUE(waitFor(
        [&] {
            QStringList listed;
            findShown(*picker, [&](const Accessible& a) {
                if (accessibility->role(a) == kListItem) listed << accessibility->name(a);
                return false;
            });
            return listed == QStringList{kNotesName};
        },
        kChangeMs));
    const auto choose = control(*picker, QStringLiteral("Add"), kButton);
    ASSERT_TRUE(choose);
    ASSERT_TRUE(click(*choose));
    ASSERT_TRUE(waitForNoWindow(kPickerTitle));
    const QJsonArray notes{
        QJsonObject{{QStringLiteral("bundleID"), kNotesId}, {QStringLiteral("name"), kNotesName}}};
    EXPECT_TRUE(
        waitFor([&] { return storedJson(QStringLiteral("hiddenApps")) == notes; }, kChangeMs))
        << QJsonDocument(storedJson(QStringLiteral("hiddenApps")).toArray()).toJson().toStdString();

    const auto removeNotes = control(*settings, QStringLiteral("Remove ") + kNotesName, kButton);
    ASSERT_TRUE(removeNotes);
    ASSERT_TRUE(clickInSettings(*removeNotes));
    EXPECT_TRUE(waitFor([&] { return storedJson(QStringLiteral("hiddenApps")) == QJsonArray(); },
                        kChangeMs));
    EXPECT_TRUE(gone(*settings, QStringLiteral("Remove ") + kNotesName, kButton));
    // The sites were left as they were.
    EXPECT_EQ(storedSites(), QStringList{QStringLiteral("news.example.com/today")});
    EXPECT_TRUE(quit());
}

TEST_F(SettingsProgram, LaunchAtLoginIsAnAutostartEntryOfTheInstalledCopy) {
    const QString autostart = config.filePath(QStringLiteral("autostart"));
    const QString entry = autostart + QStringLiteral("/dev.tarnwhistle.app.desktop");
    const QString launchAtLogin = QStringLiteral("Launch at login");

    // The copy in the build folder asks for an installed copy, and writes nothing.
    ASSERT_NE(launch(), nullptr);
    ASSERT_TRUE(openSettingsFromTray());
    auto toggle = control(*settings, launchAtLogin, kCheckBox);
    ASSERT_TRUE(toggle);
    ASSERT_TRUE(clickInSettings(*toggle));
    EXPECT_TRUE(control(*settings,
                        QStringLiteral("Install Tarnwhistle and open the installed copy before "
                                       "enabling launch at login."),
                        kLabel));
    EXPECT_FALSE(accessibility->has(*toggle, AccessibilityBus::State::checked));
    EXPECT_FALSE(QFileInfo::exists(autostart));
    ASSERT_TRUE(quit());

    // Installed into a prefix of its own, as `cmake --install` (or a package) puts it.
    QTemporaryDir prefix;
    ASSERT_TRUE(runQuietly(QStringLiteral(TW_CMAKE),
                           {QStringLiteral("--install"), QStringLiteral(TW_BUILD_DIR),
                            QStringLiteral("--prefix"), prefix.path()}));
    ASSERT_TRUE(QFile::exists(
        prefix.filePath(QStringLiteral("share/applications/dev.tarnwhistle.app.desktop"))));
    const QString installed = prefix.filePath(QStringLiteral("bin/tarnwhistle"));
    ASSERT_NE(launch(installed), nullptr);
    ASSERT_TRUE(openSettingsFromTray());
    toggle = control(*settings, launchAtLogin, kCheckBox);
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(accessibility->has(*toggle, AccessibilityBus::State::checked));

    ASSERT_TRUE(clickInSettings(*toggle));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(entry); }, kChangeMs))
        << "no autostart entry after switching launch at login on";
    EXPECT_TRUE(waitFor(
        [&] { return accessibility->has(*toggle, AccessibilityBus::State::checked); }, kChangeMs));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=") + installed))
        << lines.join(u'\n').toStdString();
    // A well-formed entry, as the desktop's session manager reads it.
    EXPECT_TRUE(runQuietly(QStringLiteral("desktop-file-validate"), {entry}));
    EXPECT_TRUE(gone(*settings,
                     QStringLiteral("Install Tarnwhistle and open the installed copy "
                                    "before enabling launch at login."),
                     kLabel));

    ASSERT_TRUE(clickInSettings(*toggle));
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(entry); }, kChangeMs))
        << "the autostart entry stayed after switching launch at login off";
    EXPECT_TRUE(waitFor(
        [&] { return !accessibility->has(*toggle, AccessibilityBus::State::checked); }, kChangeMs));
    EXPECT_TRUE(quit());
}

TEST_F(SettingsProgram, TheWelcomeTourGoesThroughItsFourScreensAndStartsTheFirstSession) {
    QFile::remove(defaultsFile());  // a first launch
    ASSERT_NE(launch(), nullptr);
    // It comes up by itself a moment after launch.
    ASSERT_TRUE(waitForWindow(kTourTitle));
    const auto tour = accessibleWindow(kTourTitle);
    ASSERT_TRUE(tour);

    const QStringList titles = {
        QStringLiteral("This is your island."),
        QStringLiteral("Start without stopping."),
        QStringLiteral("Pick what pulls you away."),
        QStringLiteral("Twenty-five minutes. That's it."),
    };
    // The screens in turn, each left with a press of one of its buttons. The tour also moves on
    // by itself after a while; going back shows that the presses are what moves it here.
    struct Press {
        int screen;
        QString button;
    };
    const QString next = QStringLiteral("Next");
    const std::vector<Press> presses = {
        {1, next}, {2, QStringLiteral("Back")},
        {1, next}, {2, next},
        {3, next}, {4, QStringLiteral("Start my first session")},
    };
    for (const Press& press : presses) {
        SCOPED_TRACE(press.screen);
        SCOPED_TRACE(press.button.toStdString());
        const QString step = QStringLiteral("%1, step %2 of %3")
                                 .arg(kTourTitle)
                                 .arg(press.screen)
                                 .arg(titles.size());
        ASSERT_TRUE(control(*tour, step, kPanel)) << "the tour is not at this screen";
        ASSERT_TRUE(control(*tour, titles[press.screen - 1], kLabel));
        // Back is offered on every screen but the first.
        EXPECT_EQ(findShown(*tour, is(QStringLiteral("Back"), kButton)).has_value(),
                  press.screen > 1);
        const auto button = control(*tour, press.button, kButton);
        ASSERT_TRUE(button);
        ASSERT_TRUE(click(*button));
    }

    EXPECT_TRUE(waitUntil([&] { return property("RunState") == QStringLiteral("running"); }))
        << "no session started at the end of the tour";
    EXPECT_EQ(property("Mode"), QStringLiteral("focus"));
    EXPECT_TRUE(waitForNoWindow(kTourTitle));
    EXPECT_TRUE(UserDefaults(defaultsFile()).boolValue(kTourSeenKey));
}

}  // namespace
}  // namespace tw::test
