// The real program with a TickTick account against the TickTick stand-in, seen as its users see
// it: the island read and pressed through the accessibility bus (as a screen reader does), the
// tray menu read and clicked as the desktop's panel does (the test is the desktop's tray), and
// the stand-in's record of what was completed. The program runs installed beside a
// TickTickConfiguration.json that names the stand-in (common/InstalledProgram.h).
//
// A focus phase runs to its end on the program's own wall clock, which the test moves forward:
// the program runs with libfaketime, whose offset the test rewrites (its timers keep the real
// monotonic clock, so they still fire; the phase end is read from the wall clock).
#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUuid>

#include "app/AccessibilityBus.h"
#include "app/TrayHost.h"
#include "common/InstalledProgram.h"
#include "common/PrivateBus.h"
#include "common/StandIn.h"
#include "common/TestSupport.h"
#include "platform/UserDefaults.h"
#include "preferences/AppPreferences.h"
#include "preferences/PreferenceTypes.h"
#include "ticktick/TickTickClient.h"
#include "ticktick/TickTickRecords.h"

namespace tw::test {
namespace {

const QString kService = QLatin1StringView(TickTickClient::kCredentialService);
const QString kWork = QStringLiteral("6226ff9877acee87727f6bca");
const QString kReport = QStringLiteral("63b7bebb91c0a5474805fcd4");
const QString kFakeTime = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
const QString kPickerName = QStringLiteral("Pick a task");
const QString kPickerHelp = QStringLiteral("TickTick task for this focus session");
constexpr int kQuitLimitMs = 6000;

class TickTickProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString why = InstalledProgram::unavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(QFile::exists(kFakeTime)) << "libfaketime is missing (scripts/deps)";
        ASSERT_TRUE(api.ok());
        // A token of this run only, so that finding it anywhere means it came from here.
        token = QStringLiteral("tt-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        acceptToken();
        ASSERT_TRUE(waitUntil([&] {
            return !app.bus.interface()->isServiceRegistered(InstalledProgram::kBusName).value();
        }));
        ASSERT_TRUE(app.trust({api.caFile()}));
        ASSERT_TRUE(app.install({{QStringLiteral("TickTickConfiguration.json"),
                                  QJsonObject{{QStringLiteral("APIURL"),
                                               api.url(QStringLiteral("/open/v1")).toString()}}}}));

        // TickTick on, the project chosen, tasks completed when focus ends; the island at the
        // top edge, whose open form has the task picker (the open pill has none). No completion
        // card: it would cover the picker when a phase ends.
        UserDefaults defaults(app.defaultsFile());
        defaults.setBool(QLatin1StringView(AppPreferences::tickTickEnabledKey), true);
        defaults.setString(QLatin1StringView(AppPreferences::tickTickProjectIDKey), kWork);
        defaults.setBool(QLatin1StringView(AppPreferences::tickTickCompleteOnFinishKey), true);
        defaults.setBool(QLatin1StringView(AppPreferences::celebrationsEnabledKey), false);
        defaults.setString(QLatin1StringView(AppPreferences::islandStyleKey),
                           rawValue(IslandStyle::notch));
        ASSERT_TRUE(moveClock(0));
    }
    void TearDown() override {
        // The item belongs to the test desktop's keyring, which other tests share.
        runQuietly(QStringLiteral("secret-tool"),
                   {QStringLiteral("clear"), QStringLiteral("service"), kService,
                    QStringLiteral("account"), QStringLiteral("oauth")});
    }

    void acceptToken() { api.set({{QStringLiteral("tokens"), QJsonArray{token}}}); }
    // The account as the client keeps it once TickTick accepted the pasted token.
    QByteArray account() const {
        TickTickAccount stored;
        stored.accessToken = token;
        return stored.encode();
    }

    // The program's wall clock runs `seconds` further ahead of the real one from now on.
    bool moveClock(int seconds) {
        offset += seconds;
        QSaveFile file(clockDir.filePath(QStringLiteral("offset")));
        if (!file.open(QIODevice::WriteOnly)) return false;
        file.write(QByteArray("+") + QByteArray::number(offset));
        return file.commit();
    }
    QProcessEnvironment movableClock() const {
        QProcessEnvironment clock;
        clock.insert(QStringLiteral("LD_PRELOAD"), kFakeTime);
        clock.insert(QStringLiteral("FAKETIME_TIMESTAMP_FILE"),
                     clockDir.filePath(QStringLiteral("offset")));
        clock.insert(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
        clock.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
        return clock;
    }

    // One minute of focus, run to its end by moving the program's clock past it.
    void focusToItsEnd() {
        ASSERT_TRUE(app.command({QStringLiteral("start-focus"), QStringLiteral("1")}));
        ASSERT_EQ(app.property("Mode").toString(), QStringLiteral("focus"));
        ASSERT_EQ(app.property("RunState").toString(), QStringLiteral("running"));
        ASSERT_TRUE(moveClock(61));
        ASSERT_TRUE(waitFor(
            [&] { return app.property("RunState").toString() == QStringLiteral("idle"); }, 15000))
            << "the phase did not end on the program's moved clock";
        EXPECT_EQ(app.property("Mode").toString(), QStringLiteral("rest"));
    }

    // What the stand-in was sent to one path below the API.
    QJsonArray sentTo(const QString& path) {
        return api.requestsTo(QStringLiteral("/open/v1/") + path);
    }
    // The Authorization header of a request the stand-in kept.
    static QString authorization(const QJsonValue& request) {
        return StandIn::header(request, u"Authorization");
    }
    QString tasksPath() const { return QStringLiteral("project/%1/data").arg(kWork); }
    QString completePath() const {
        return QStringLiteral("project/%1/task/%2/complete").arg(kWork, kReport);
    }
    int statusOfReport() {
        const QJsonObject state =
            QJsonDocument::fromJson(api.send("GET", QStringLiteral("/_standin/state"))).object();
        for (const auto& t : state.value(QStringLiteral("tasks")).toArray()) {
            if (t.toObject().value(QStringLiteral("id")).toString() == kReport)
                return t.toObject().value(QStringLiteral("status")).toInt();
        }
        return -1;
    }

    // ---- The tray, as the panel shows it ----

    // The tray menu's task entry as the menu opens now; none without one.
    std::optional<TrayMenuEntry> trayTasks() {
        if (trayHost->items().isEmpty()) return std::nullopt;
        const auto menu = trayHost->openMenu(trayHost->items().first());
        if (!menu) return std::nullopt;
        const TrayMenuEntry* entry = menu->findWithFirst(QStringLiteral("No task"));
        if (!entry) return std::nullopt;
        return *entry;
    }
    // Opens the tray menu until its task entry shows `title` over `labels` (the menu asks for
    // a fresh list each time it opens and shows it the next time).
    bool trayShows(const QString& title, const QStringList& labels, int timeoutMs = 20000) {
        return waitFor(
            [&] {
                lastTray = trayTasks();
                return lastTray && lastTray->label() == title && lastTray->labels() == labels;
            },
            timeoutMs);
    }
    const TrayMenuEntry* trayEntry(const QString& label) const {
        return lastTray ? lastTray->find(label) : nullptr;
    }

    // ---- The island, as a screen reader reads it ----

    std::optional<Accessible> picker() { return accessibility->findNamed(*island, kPickerName); }
    // The island's own object, whose press opens or closes it, and what that press would do.
    std::optional<std::pair<Accessible, QString>> islandPress() {
        std::optional<std::pair<Accessible, QString>> out;
        accessibility->find(*island, [&](const Accessible& a) {
            for (const auto& [name, description] : accessibility->actions(a)) {
                if (name == QStringLiteral("Press") &&
                    description.endsWith(QStringLiteral(" the island"))) {
                    out = {a, description};
                    return true;
                }
            }
            return false;
        });
        return out;
    }
    // The open island, showing the task picker.
    bool openIsland() {
        return waitFor(
            [&] {
                if (picker()) return true;
                const auto press = islandPress();
                if (press && press->second == QStringLiteral("Open the island"))
                    accessibility->doAction(press->first, QStringLiteral("Press"));
                return false;
            },
            15000);
    }
    // What the picker shows (its text) and tells (its description), the island opened for it.
    std::string pickerText() {
        if (!openIsland()) return "(no picker)";
        const auto p = picker();
        return p ? accessibility->text(*p).toStdString() : std::string();
    }
    std::string pickerDescription() {
        if (!openIsland()) return "(no picker)";
        const auto p = picker();
        return p ? accessibility->description(*p).toStdString() : std::string();
    }
    // Presses the picker, reads the tasks its menu lists, and presses `choice` among them.
    QStringList pickInIsland(const QString& choice) {
        if (!openIsland()) return {QStringLiteral("(no picker)")};
        const Accessible pressed = *picker();
        if (!accessibility->doAction(pressed, QStringLiteral("Press")))
            return {QStringLiteral("(no press)")};
        QList<Accessible> entries;
        waitFor(
            [&] {
                const QList<Accessible> menu = accessibility->children(pressed);
                entries =
                    menu.isEmpty() ? QList<Accessible>{} : accessibility->children(menu.first());
                return !entries.isEmpty();
            },
            10000);
        QStringList listed;
        std::optional<Accessible> chosen;
        for (const Accessible& entry : entries) {
            listed << accessibility->name(entry);
            if (listed.last() == choice) chosen = entry;
        }
        if (chosen) accessibility->doAction(*chosen, QStringLiteral("Press"));
        EXPECT_TRUE(waitFor([&] { return accessibility->children(pressed).isEmpty(); }, 10000))
            << "the menu stayed open after " << choice.toStdString() << " was chosen";
        return listed;
    }

    StandIn api{QStringLiteral("ticktick.py")};
    InstalledProgram app;
    QTemporaryDir clockDir;
    int offset = 0;
    QString token;
    std::optional<TrayMenuEntry> lastTray;
    // The desktop's tray and its accessibility bus, for the test that looks at them; both must
    // be there before the program starts.
    std::unique_ptr<TrayHost> trayHost;
    std::unique_ptr<AccessibilityBus> accessibility;
    std::optional<Accessible> island;  // the program's application on the accessibility bus
};

TEST_F(TickTickProgram, PickedInTheIslandCompletedWhenFocusEndsAndAFailureKeepsTheTask) {
    trayHost = std::make_unique<TrayHost>();
    ASSERT_TRUE(trayHost->isRegistered());
    accessibility = std::make_unique<AccessibilityBus>(QDBusConnection::sessionBus());
    ASSERT_TRUE(accessibility->isConnected()) << "no accessibility bus (at-spi2-core)";
    ASSERT_TRUE(runQuietly(
        QStringLiteral("secret-tool"),
        {QStringLiteral("store"), QStringLiteral("--label=Tarnwhistle test"),
         QStringLiteral("service"), kService, QStringLiteral("account"), QStringLiteral("oauth")},
        account()));
    QProcessEnvironment extra = movableClock();
    extra.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    QProcess* p = app.launch(extra);
    ASSERT_NE(p, nullptr);

    // At launch the program loads the chosen project's open tasks, with the stored token.
    ASSERT_TRUE(waitFor([&] { return !sentTo(tasksPath()).isEmpty(); }, 20000));
    EXPECT_EQ(authorization(sentTo(tasksPath()).first()), QStringLiteral("Bearer ") + token);
    ASSERT_TRUE(waitFor(
        [&] { return (island = accessibility->application(p->processId())).has_value(); }, 20000))
        << "the program is not on the accessibility bus";
    // The island's peek at launch ends first.
    ASSERT_TRUE(waitFor(
        [&] {
            const auto press = islandPress();
            return press && press->second == QStringLiteral("Open the island");
        },
        10000));

    // The island's picker lists the open tasks of the project, not the completed one nor
    // another project's; one is picked there.
    ASSERT_TRUE(openIsland());
    EXPECT_EQ(pickerText(), "No task");
    EXPECT_EQ(pickerDescription(), kPickerHelp.toStdString());
    EXPECT_EQ(pickInIsland(QStringLiteral("Write report")),
              (QStringList{QStringLiteral("Write report"), QStringLiteral("Plan the sprint")}));
    EXPECT_TRUE(waitFor([&] { return pickerText() == "Write report"; }, tw::test::kEventWaitMs));

    // The tray lists the same tasks and shows the island's choice; a choice there shows in the
    // island, and the island's choice holds again.
    ASSERT_EQ(trayHost->items().size(), 1) << "the program's tray icon never registered";
    ASSERT_TRUE(trayShows(QStringLiteral("Task: Write report"),
                          {QStringLiteral("No task"), QStringLiteral("-"),
                           QStringLiteral("Write report"), QStringLiteral("Plan the sprint")}));
    EXPECT_TRUE(trayEntry(QStringLiteral("Write report"))->checked());
    EXPECT_FALSE(trayEntry(QStringLiteral("Plan the sprint"))->checked());
    ASSERT_TRUE(trayHost->click(trayHost->items().first(),
                                trayEntry(QStringLiteral("Plan the sprint"))->id));
    EXPECT_TRUE(waitFor([&] { return pickerText() == "Plan the sprint"; }, tw::test::kEventWaitMs));
    pickInIsland(QStringLiteral("Write report"));
    ASSERT_TRUE(waitFor([&] { return pickerText() == "Write report"; }, tw::test::kEventWaitMs));

    // A focus phase that runs to its end completes the task at TickTick and lets it go.
    focusToItsEnd();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFor([&] { return !sentTo(completePath()).isEmpty(); }, 20000));
    EXPECT_EQ(sentTo(completePath()).size(), 1);
    EXPECT_EQ(statusOfReport(), 2);
    EXPECT_TRUE(waitFor([&] { return pickerText() == "No task"; }, 10000));
    EXPECT_EQ(pickerDescription(), kPickerHelp.toStdString());
    EXPECT_TRUE(trayShows(
        QStringLiteral("Focus Task"),
        {QStringLiteral("No task"), QStringLiteral("-"), QStringLiteral("Plan the sprint")}));

    // The task is open again at TickTick, and completing it fails: the island says so and the
    // task stays picked.
    api.reset();
    acceptToken();
    api.plan({{QStringLiteral("path"), QStringLiteral("/open/v1/") + completePath()},
              {QStringLiteral("status"), 500},
              {QStringLiteral("times"), 1}});
    ASSERT_TRUE(trayShows(QStringLiteral("Focus Task"),
                          {QStringLiteral("No task"), QStringLiteral("-"),
                           QStringLiteral("Write report"), QStringLiteral("Plan the sprint")}));
    pickInIsland(QStringLiteral("Write report"));
    ASSERT_TRUE(waitFor([&] { return pickerText() == "Write report"; }, tw::test::kEventWaitMs));
    focusToItsEnd();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFor([&] { return !sentTo(completePath()).isEmpty(); }, 20000));
    const QString failed =
        QStringLiteral("Couldn't complete \u201CWrite report\u201D in TickTick.");
    EXPECT_TRUE(waitFor([&] { return pickerDescription() == failed.toStdString(); }, 10000))
        << pickerDescription();
    EXPECT_EQ(pickerText(), "Write report");
    EXPECT_EQ(statusOfReport(), 0);
    EXPECT_TRUE(trayShows(QStringLiteral("Task: Write report"),
                          {QStringLiteral("No task"), QStringLiteral("-"),
                           QStringLiteral("Write report"), QStringLiteral("Plan the sprint")}));

    // The token is in none of the files the program wrote: the keyring keeps it, encrypted.
    app.quit();
    ASSERT_TRUE(waitUntil([&] { return InstalledProgram::finished(p); }, kQuitLimitMs));
    EXPECT_EQ(app.tokenOutsideTheKeyring(token.toUtf8()), QStringList());
}

TEST_F(TickTickProgram, WithoutAKeyringTheTokenIsOnlyInTheFileOnlyTheUserCanRead) {
    // A desktop session without a keyring: the program's bus has no services at all.
    PrivateBus session(PrivateBus::Services::none);
    ASSERT_FALSE(session.address().isEmpty());
    app.env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session.address());
    app.bus = session.connect(QStringLiteral("ticktick-without-keyring"));
    ASSERT_TRUE(app.bus.isConnected());
    ASSERT_TRUE(app.writeCredentials({{kService, account()}}));
    // And no tray icon, whose menu would ask for the tasks when it is made.
    UserDefaults(app.defaultsFile())
        .setBool(QLatin1StringView(AppPreferences::menuBarIconEnabledKey), false);

    QProcess* p = app.launch();
    ASSERT_NE(p, nullptr);
    // It loads the chosen project's tasks at launch, with the stored token.
    ASSERT_TRUE(waitFor([&] { return !sentTo(tasksPath()).isEmpty(); }, 20000));
    EXPECT_EQ(authorization(sentTo(tasksPath()).first()), QStringLiteral("Bearer ") + token);
    app.quit();
    ASSERT_TRUE(waitUntil([&] { return InstalledProgram::finished(p); }, kQuitLimitMs));

    const InstalledProgram::Files files = app.filesHolding({token.toUtf8(), account().toBase64()});
    EXPECT_EQ(files.holding, QStringList{app.credentialsFile()});
    EXPECT_EQ(files.unreadable, QStringList());
    EXPECT_EQ(InstalledProgram::mode(app.credentialsFile()), 0600);
    EXPECT_EQ(InstalledProgram::mode(QFileInfo(app.credentialsFile()).path()), 0700);
}

}  // namespace
}  // namespace tw::test
