// The diagnostics report: its lines from a set of values, the values gathered from the
// components, and what it must never carry.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <climits>
#include <functional>
#include <memory>

#include "common/TestSupport.h"
#include "island/IslandGeometry.h"
#include "platform/UserDefaults.h"
#include "platform/fake/FakeComputerName.h"
#include "platform/fake/FakeCredentialStore.h"
#include "platform/fake/FakeScheduler.h"
#include "platform/fake/FakeUrlOpener.h"
#include "preferences/AppPreferences.h"
#include "settings/DiagnosticsReport.h"
#include "sync/CloudClient.h"
#include "sync/CloudRecords.h"
#include "sync/WebsiteAddress.h"
#include "timer/DriftLog.h"
#include "timer/TimerModel.h"

namespace tw::test {
namespace {

using diagnostics::count;
using diagnostics::grouped;

// Tests the diagnostics report at two stages: diagnosticsReport turns a DiagnosticsValues into
// label-padded lines, and gatherDiagnostics fills those values from the timer model, preferences,
// drift log, cloud client, website address and display list referenced by DiagnosticsSources. The
// formatting tests start from typical() and change a few fields per case, finding the affected
// line by its 11-character label. GatherTest builds real components on a fake clock in UTC and
// checks the derived counts. The final test fills every component with private text and requires
// that none of it appears in the report. kNow is the generation time passed to the formatting
// tests.
const Instant kNow = at("UTC", 2026, 12, 8, 23, 50);

// Values chosen so that thousands grouping (1234 becomes "1,234"), plural nouns and both on and
// off wordings all show up in one report; chimeMuted is not set here.
DiagnosticsValues typical() {
    DiagnosticsValues v;
    v.appVersion = QStringLiteral("0.1.0");
    v.build = QStringLiteral("d81778d02e95");
    // The two empty trailing members leave the report without a Desktop line, which keeps a
    // typical report at 20 lines.
    v.system = {QStringLiteral("Debian GNU/Linux 12"),
                QStringLiteral("x86_64"),
                QStringLiteral("LENOVO 20XW0055GE"),
                {},
                {}};
    v.screenCount = 2;
    v.mode = QStringLiteral("focus");
    v.phaseMinutes = 25;
    v.runState = QStringLiteral("running");
    v.tab = QStringLiteral("General");
    v.timerRunning = true;
    v.sessions = 1234;
    v.focusMinutes = 12345;
    v.activeDays = 310;
    v.streak = 4;
    v.bestStreak = 21;
    v.drifts = 1002;
    v.connected = true;
    v.websiteSource = QStringLiteral("packaged");
    v.website = QStringLiteral("https://tarnwhistle.example/");
    v.restored = false;
    v.startPauseShortcut = QStringLiteral("Ctrl+Alt+Space");
    v.showHideShortcut = QStringLiteral("Alt+\u2193");
    v.chimeVolume = 63;
    v.celebrations = true;
    v.trayIcon = true;
    v.launchAtLogin = false;
    v.hiddenApps = 2;
    v.blockedSites = 7;
    v.tickTick = true;
    v.doNotDisturb = false;
    return v;
}

// A report must end in a line feed; splitting then leaves one empty string after it, which is
// dropped so the list holds exactly the printed lines.
QStringList linesOf(const QString& report) {
    EXPECT_TRUE(report.endsWith(QLatin1Char('\n')));
    QStringList lines = report.split(QLatin1Char('\n'));
    lines.removeLast();  // after the final line feed
    return lines;
}

// Twenty lines: a title block, a blank line, one line per labelled section, another blank line and
// the privacy note.
TEST(DiagnosticsReportTest, EveryLineOfATypicalReport) {
    const QStringList expected{
        QStringLiteral("Tarnwhistle diagnostics"),
        QStringLiteral("Generated 2026-12-08T23:50:00Z"),
        QString(),
        QStringLiteral("App        Tarnwhistle 0.1.0 (build d81778d02e95)"),
        QStringLiteral("System     Debian GNU/Linux 12, x86_64, LENOVO 20XW0055GE"),
        QStringLiteral("Displays   2 screens"),
        QStringLiteral("Timer      focus, 25 min, running"),
        QStringLiteral("Context    General tab, timer running"),
        QStringLiteral("History    1,234 sessions, 12,345 min over 310 days"),
        QStringLiteral("Streak     4 days now, best 21"),
        QStringLiteral("Drift      1,002 blocked-site drifts in 7 days"),
        QStringLiteral("Sync       connected"),
        QStringLiteral("Website    https://tarnwhistle.example/ (packaged)"),
        QStringLiteral("Session    started fresh"),
        QStringLiteral("Shortcuts  Ctrl+Alt+Space start/pause, Alt+\u2193 show/hide"),
        QStringLiteral("Sound      chime 63%, celebrations on"),
        QStringLiteral("Startup    launch at login off, tray icon on"),
        QStringLiteral(
            "Focus      2 hidden apps, 7 blocked sites, TickTick on, Do Not Disturb off"),
        QString(),
        QStringLiteral(
            "Privacy: no account e-mail address, no focus labels and no site list are included."),
    };
    EXPECT_EQ(linesOf(diagnosticsReport(typical(), kNow)), expected);
}

TEST(DiagnosticsReportTest, LinesThatChangeWithTheValues) {
    // Each case changes the typical values and names the line (by its label) that must read so.
    const struct {
        const char* what;
        std::function<void(DiagnosticsValues&)> change;
        const char* line;
    } cases[] = {
        {"one screen", [](auto& v) { v.screenCount = 1; }, "Displays   1 screen"},
        {"no screen", [](auto& v) { v.screenCount = 0; }, "Displays   0 screens"},
        {"singular history",
         [](auto& v) {
             v.sessions = 1;
             v.focusMinutes = 25;
             v.activeDays = 1;
         },
         "History    1 session, 25 min over 1 day"},
        {"empty history",
         [](auto& v) {
             v.sessions = 0;
             v.focusMinutes = 0;
             v.activeDays = 0;
         },
         "History    0 sessions, 0 min over 0 days"},
        {"one-day streak", [](auto& v) { v.streak = 1; }, "Streak     1 day now, best 21"},
        {"plain best streak", [](auto& v) { v.bestStreak = 1500; },
         "Streak     4 days now, best 1500"},
        {"break, paused",
         [](auto& v) {
             v.mode = QStringLiteral("break");
             v.phaseMinutes = 5;
             v.runState = QStringLiteral("paused");
             v.timerRunning = false;
         },
         "Timer      break, 5 min, paused"},
        {"timer not running", [](auto& v) { v.timerRunning = false; },
         "Context    General tab, timer not running"},
        {"restored", [](auto& v) { v.restored = true; },
         "Session    restored a saved session (crash/quit)"},
        {"not connected", [](auto& v) { v.connected = false; }, "Sync       not connected"},
        {"the user's website",
         [](auto& v) {
             v.websiteSource = QStringLiteral("set by the user");
             // A user-set address is reported only by its source, so clearing it leaves the line
             // as just the source.
             v.website.clear();
         },
         "Website    set by the user"},
        {"no website",
         [](auto& v) {
             v.websiteSource = QStringLiteral("none");
             v.website.clear();
         },
         "Website    none"},
        {"muted",
         [](auto& v) {
             v.chimeMuted = true;
             v.celebrations = false;
         },
         "Sound      chime muted, celebrations off"},
        {"startup",
         [](auto& v) {
             v.launchAtLogin = true;
             v.trayIcon = false;
         },
         "Startup    launch at login on, tray icon off"},
        {"focus flags",
         [](auto& v) {
             v.hiddenApps = 1;
             v.blockedSites = 1;
             v.tickTick = false;
             v.doNotDisturb = true;
         },
         "Focus      1 hidden app, 1 blocked site, TickTick off, Do Not Disturb on"},
        {"one drift", [](auto& v) { v.drifts = 1; }, "Drift      1 blocked-site drift in 7 days"},
        {"no drift", [](auto& v) { v.drifts = 0; }, "Drift      0 blocked-site drifts in 7 days"},
        {"unknown system",
         [](auto& v) {
             // A default SystemDescription prints "unknown" for each of its three shown parts.
             v.system = SystemDescription{};
             v.build = QStringLiteral("unknown");
         },
         "System     unknown, unknown, unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DiagnosticsValues v = typical();
        c.change(v);
        const QString line = QString::fromUtf8(c.line);
        // Labels are padded to 11 characters, so the first 11 of the expected line, such as
        // "Displays   ", match exactly one line of the report.
        const QString label = line.left(11);
        const QStringList lines = linesOf(diagnosticsReport(v, kNow));
        const auto found = std::find_if(lines.begin(), lines.end(),
                                        [&](const QString& l) { return l.startsWith(label); });
        ASSERT_NE(found, lines.end());
        EXPECT_EQ(*found, line);
        // No change adds or removes a line; even an empty website or history still prints its
        // line.
        EXPECT_EQ(lines.size(), 20);
    }
}

// A desktop, once set, adds a line at index 5 right after System at index 4, making 21 lines; each
// chosen backend is appended after a colon as its role followed by its name, comma separated.
TEST(DiagnosticsReportTest, TheDesktopLineNamesTheSessionAndTheChosenBackends) {
    const struct {
        const char* what;
        QList<BackendChoice> backends;
        const char* line;
    } cases[] = {
        {"no backend told", {}, "Desktop    Wayland (KDE)"},
        {"backends",
         {{QStringLiteral("shortcuts"), QStringLiteral("GlobalShortcuts portal")},
          {QStringLiteral("hiding"), QStringLiteral("KWin script")}},
         "Desktop    Wayland (KDE): shortcuts GlobalShortcuts portal, hiding KWin script"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DiagnosticsValues v = typical();
        v.system.desktop = QStringLiteral("Wayland (KDE)");
        v.system.backends = c.backends;
        const QStringList lines = linesOf(diagnosticsReport(v, kNow));
        ASSERT_EQ(lines.size(), 21);
        // Right after the system it runs on.
        EXPECT_TRUE(lines[4].startsWith(QStringLiteral("System     ")));
        EXPECT_EQ(lines[5], QString::fromUtf8(c.line));
    }
}

// Without a tab the Context line at index 7 is left out, so History moves up from index 8 to 7 and
// the report has 19 lines.
TEST(DiagnosticsReportTest, NoTabLeavesTheContextLineOut) {
    DiagnosticsValues v = typical();
    v.tab.clear();
    const QStringList lines = linesOf(diagnosticsReport(v, kNow));
    EXPECT_EQ(lines.size(), 19);
    EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("Context")));
    EXPECT_TRUE(lines[7].startsWith(QStringLiteral("History    ")));
}

TEST(DiagnosticsReportTest, NumbersAndCounts) {
    const struct {
        qint64 n;
        const char* text;
    } numbers[] = {{0, "0"},
                   {7, "7"},
                   {999, "999"},
                   {1000, "1,000"},
                   {12345, "12,345"},
                   {1234567, "1,234,567"},
                   {-1234, "-1,234"},
                   {-999, "-999"},
                   {LLONG_MAX, "9,223,372,036,854,775,807"},
                   {LLONG_MIN, "-9,223,372,036,854,775,808"}};
    // Commas go every three digits from the right with the sign kept in front; LLONG_MIN checks
    // the one value whose magnitude does not fit in a positive qint64.
    for (const auto& c : numbers) EXPECT_EQ(grouped(c.n), QString::fromUtf8(c.text)) << c.n;

    EXPECT_EQ(count(1, QStringLiteral("day")), QStringLiteral("1 day"));
    EXPECT_EQ(count(0, QStringLiteral("day")), QStringLiteral("0 days"));
    // Only exactly 1 takes the singular, so -1 gets the plural noun.
    EXPECT_EQ(count(-1, QStringLiteral("day")), QStringLiteral("-1 days"));
    EXPECT_EQ(count(2500, QStringLiteral("session")), QStringLiteral("2,500 sessions"));

    // Labels are padded to 11 characters, and a longer one would be cut.
    EXPECT_EQ(diagnostics::labelled(QStringLiteral("Shortcuts"), QStringLiteral("x")),
              QStringLiteral("Shortcuts  x"));
    // "Twelve chars" is 12 characters, so it is cut to "Twelve char" and the value follows with no
    // space, while "Shortcuts" (9) gets two spaces of padding.
    EXPECT_EQ(diagnostics::labelled(QStringLiteral("Twelve chars"), QStringLiteral("x")),
              QStringLiteral("Twelve charx"));
}

TEST(DiagnosticsReportTest, GeneratedIsWholeSecondsInUtc) {
    // Generated 59.75 s after kNow, at 23:50:59.75, the line reads 23:50:59, so fractions of a
    // second are dropped rather than rounded.
    const QStringList lines = linesOf(diagnosticsReport(typical(), kNow + 59.75));
    EXPECT_EQ(lines[1], QStringLiteral("Generated 2026-12-08T23:50:59Z"));
}

TEST(DiagnosticsReportTest, ActionTexts) {
    EXPECT_EQ(diagnostics::copiedNote(),
              QStringLiteral("Copied. Paste it into the feedback form's Diagnostics field."));
    EXPECT_EQ(diagnostics::savedNote(QStringLiteral("Tarnwhistle-diagnostics.txt")),
              QStringLiteral("Saved to Tarnwhistle-diagnostics.txt."));
    EXPECT_EQ(diagnostics::saveFailedNote(), QStringLiteral("Could not save the report."));
    EXPECT_EQ(diagnostics::suggestedFileName(), QStringLiteral("Tarnwhistle-diagnostics.txt"));
}

// The components the report is gathered from, on a fake clock in UTC.
class GatherTest : public ::testing::Test {
public:
    // Sets the time zone to UTC for the fixture's lifetime, so the "yyyy-MM-dd" history keys below
    // fall on UTC days; the clock starts at 15:00 on 2026-12-08.
    ScopedTimeZone zone{"UTC"};
    FakeScheduler clock{at("UTC", 2026, 12, 8, 15, 0)};
    QTemporaryDir dir;
    UserDefaults defaults;
    AppPreferences prefs{defaults};
    std::unique_ptr<TimerModel> model;
    // Declared after dir and clock, because it takes the temporary directory's path and the
    // clock's time.
    DriftLog drifts{QDir(dir.path()).filePath(QStringLiteral("drift-log.json")), clock.now()};

    // Writes encoded history straight into the defaults; the tests that use it call this before
    // make(), so the new model finds the history already there.
    void seedHistory(const QMap<QString, FocusHistory::Totals>& days) {
        FocusHistory history;
        history.days = days;
        defaults.setData(QStringLiteral("weeklyFocusHistory"), history.encode());
    }
    // Each call replaces the model; a second call stands for the next launch of the app over the
    // same defaults.
    TimerModel& make() {
        model = std::make_unique<TimerModel>(prefs, defaults, clock, nullptr);
        return *model;
    }
    // Two displays that differ only by id give a screen count of 2; the focus tab reads as "Focus"
    // and a null cloud client as not connected.
    DiagnosticsSources sources() {
        DisplayInfo one;
        one.id = QStringLiteral("display-1");
        one.name = QStringLiteral("HDMI-1");
        DisplayInfo two = one;
        two.id = QStringLiteral("display-2");
        return DiagnosticsSources{.model = *model,
                                  .preferences = prefs,
                                  .drifts = &drifts,
                                  .cloud = nullptr,
                                  .displays = {one, two},
                                  .tab = SettingsTab::focus,
                                  .launchAtLogin = true,
                                  .system = {QStringLiteral("Fedora Linux 40"),
                                             QStringLiteral("aarch64"),
                                             QStringLiteral("unknown"),
                                             {},
                                             {}},
                                  .appVersion = QStringLiteral("0.1.0"),
                                  .build = QStringLiteral("abc123")};
    }
};

// Whole minutes per day from seconds: 1530.9 s is 25 min, 59.9 s is 0, 3000 s is 50 and 1500 s is
// 25, totalling 100, while the 20th is after today and adds nothing. Sessions sum every entry,
// 1+0+2+1+3 = 7. Active days are the 4th, 7th and 8th; the streak is the 7th and 8th, ending
// today. Two of the three drifts are within the last 7 days. Rest mode reads as "break" with the 7
// minutes set below, and an untoggled timer is idle.
TEST_F(GatherTest, ValuesFromTheComponents) {
    // Three recorded days with a gap, one of them without a completed session; a day after
    // today (a clock that was wrong) counts its sessions but not its minutes.
    seedHistory({{QStringLiteral("2026-12-04"), {1530.9, 1}},
                 {QStringLiteral("2026-12-06"), {59.9, 0}},
                 {QStringLiteral("2026-12-07"), {3000, 2}},
                 {QStringLiteral("2026-12-08"), {1500, 1}},
                 {QStringLiteral("2026-12-20"), {600, 3}}});
    make();
    prefs.setChimeVolume(0.625);
    prefs.setBlockedSites({QStringLiteral("a.example"), QStringLiteral("b.example")});
    prefs.addHiddenApp(QStringLiteral("org.gnome.Chess"), QStringLiteral("Chess"));
    prefs.setTickTickEnabled(true);
    // A focus-start shortcut name on its own is what turns the report's Do Not Disturb flag on.
    prefs.setFocusStartShortcut(QStringLiteral("Tarnwhistle DND On"));
    // The tray icon value is read from the menu-bar icon preference.
    prefs.setMenuBarIconEnabled(false);
    drifts.record(QStringLiteral("a.example"), clock.now());
    drifts.record(QStringLiteral("a.example"), clock.now() - 6 * 86400.0);
    drifts.record(QStringLiteral("b.example"), clock.now() - 8 * 86400.0);  // outside the week
    model->selectMode(TimerModel::Mode::rest);
    model->setBreakMinutes(7);

    const DiagnosticsValues v = gatherDiagnostics(sources(), clock.now());
    EXPECT_EQ(v.appVersion, QStringLiteral("0.1.0"));
    EXPECT_EQ(v.build, QStringLiteral("abc123"));
    EXPECT_EQ(v.system.architecture, QStringLiteral("aarch64"));
    EXPECT_EQ(v.screenCount, 2);
    EXPECT_EQ(v.mode, QStringLiteral("break"));
    EXPECT_EQ(v.phaseMinutes, 7);
    EXPECT_EQ(v.runState, QStringLiteral("idle"));
    EXPECT_EQ(v.tab, QStringLiteral("Focus"));
    EXPECT_FALSE(v.timerRunning);
    EXPECT_EQ(v.sessions, 7);
    EXPECT_EQ(v.focusMinutes, 25 + 0 + 50 + 25);  // whole minutes per day, up to today
    EXPECT_EQ(v.activeDays, 3);
    EXPECT_EQ(v.streak, 2);
    EXPECT_EQ(v.bestStreak, 2);
    EXPECT_EQ(v.drifts, 2);
    EXPECT_FALSE(v.connected);
    EXPECT_FALSE(v.restored);
    EXPECT_EQ(v.startPauseShortcut, QStringLiteral("Ctrl+Alt+Space"));
    EXPECT_EQ(v.showHideShortcut, shortcutDisplayText(defaultShortcut(ShortcutAction::showIsland)));
    EXPECT_EQ(v.chimeVolume, 63);  // 62.5 rounded away from zero
    EXPECT_FALSE(v.chimeMuted);
    EXPECT_TRUE(v.celebrations);
    EXPECT_FALSE(v.trayIcon);
    EXPECT_TRUE(v.launchAtLogin);
    EXPECT_EQ(v.hiddenApps, 1);
    EXPECT_EQ(v.blockedSites, 2);
    EXPECT_TRUE(v.tickTick);
    EXPECT_TRUE(v.doNotDisturb);
}

TEST_F(GatherTest, ARunningRestoredFocusSessionWithoutTabOrDriftLog) {
    // Starts a focus session and lets 60 s pass on the fake clock, so the next model finds a
    // running session to restore.
    make().toggle();
    clock.advance(60);
    make();  // the next launch finds the saved session
    ASSERT_TRUE(model->didRestoreSession());
    DiagnosticsSources s = sources();
    s.tab.reset();
    s.drifts = nullptr;
    // A version of only whitespace and an empty build both come out as "unknown", as checked
    // below.
    s.appVersion = QStringLiteral(" ");
    s.build.clear();
    const DiagnosticsValues v = gatherDiagnostics(s, clock.now());
    EXPECT_TRUE(v.restored);
    EXPECT_EQ(v.mode, QStringLiteral("focus"));
    EXPECT_EQ(v.phaseMinutes, 25);
    EXPECT_EQ(v.runState, QStringLiteral("running"));
    EXPECT_TRUE(v.timerRunning);
    EXPECT_TRUE(v.tab.isEmpty());
    EXPECT_EQ(v.drifts, 0);
    EXPECT_EQ(v.appVersion, QStringLiteral("unknown"));
    EXPECT_EQ(v.build, QStringLiteral("unknown"));
}

// The source follows precedence: no address object gives "none", a packaged address gives
// "packaged" with its URL, an address the user set overrides it and is reported without the URL,
// and no packaged address with an empty preference is "none" again.
TEST_F(GatherTest, TheWebsiteAndWhereItsAddressCameFrom) {
    make();
    const QUrl packaged(QStringLiteral("https://tarnwhistle.example/"));
    DiagnosticsSources s = sources();
    DiagnosticsValues v = gatherDiagnostics(s, clock.now());
    EXPECT_EQ(v.websiteSource, "none");
    EXPECT_EQ(v.website, "");
    WebsiteAddress website(packaged, prefs);
    s.website = &website;
    v = gatherDiagnostics(s, clock.now());
    EXPECT_EQ(v.websiteSource, "packaged");
    EXPECT_EQ(v.website, "https://tarnwhistle.example/");
    ASSERT_TRUE(prefs.setWebsiteAddress(QStringLiteral("https://sync.private.example")));
    v = gatherDiagnostics(s, clock.now());
    EXPECT_EQ(v.websiteSource, "set by the user");
    EXPECT_EQ(v.website, "");
    WebsiteAddress none(std::nullopt, prefs);
    ASSERT_TRUE(prefs.setWebsiteAddress(QString()));
    s.website = &none;
    EXPECT_EQ(gatherDiagnostics(s, clock.now()).websiteSource, "none");
}

TEST_F(GatherTest, ChimeVolumeRounding) {
    make();
    const struct {
        double volume;
        qint64 percent;
    } cases[] = {{0.625, 63}, {0.6249, 62}, {0.125, 13}, {0.375, 38}, {0, 0}, {1, 100}};
    for (const auto& c : cases) {
        prefs.setChimeVolume(c.volume);
        EXPECT_EQ(gatherDiagnostics(sources(), clock.now()).chimeVolume, c.percent) << c.volume;
    }
}

// Only requires a non-empty identifier without spaces, so it can sit inside the App line unbroken.
TEST(BuildIdentifierTest, NamesABuild) {
    const QString id = DiagnosticsSources::buildIdentifier();
    EXPECT_FALSE(id.isEmpty());
    EXPECT_FALSE(id.contains(QLatin1Char(' ')));
}

// The report of a user whose every component holds private text: an e-mail address, tokens,
// server addresses, sites, application and shortcut names, a TickTick project. None of it, nor
// anything that looks like an address or a site, may reach the report.
TEST_F(GatherTest, HoldsNoTokenAddressOrSite) {
    const QString email = QStringLiteral("anna.private@mail.example");
    const QString token = QStringLiteral("tok_5ecr3t_b3arer_9f8e7d");
    const QString website = QStringLiteral("https://sync.private.example");
    const QStringList secrets{
        email,
        token,
        QStringLiteral("acct-77aa"),
        QStringLiteral("device-42bb"),
        QStringLiteral("sync.private.example"),
        QStringLiteral("news.private.example"),
        QStringLiteral("video.private.example"),
        QStringLiteral("ntfy.private.example"),
        QStringLiteral("org.private.SecretApp"),
        QStringLiteral("Secret App"),
        QStringLiteral("My DND Shortcut"),
        QStringLiteral("project-c0ffee"),
        QStringLiteral("HDMI-private"),
    };
    seedHistory({{QStringLiteral("2026-12-08"), {1500, 1}}});
    make();
    prefs.setBlockedSites(
        {QStringLiteral("news.private.example"), QStringLiteral("video.private.example/watch")});
    prefs.addHiddenApp(QStringLiteral("org.private.SecretApp"), QStringLiteral("Secret App"));
    prefs.setNtfyServer(QStringLiteral("https://ntfy.private.example"));
    prefs.setFocusStartShortcut(QStringLiteral("My DND Shortcut"));
    prefs.setFocusEndShortcut(QStringLiteral("My DND Shortcut"));
    prefs.setTickTickEnabled(true);
    prefs.setTickTickProjectID(QStringLiteral("project-c0ffee"));
    // The token also reaches the defaults inside the notification topic, so it must be kept out
    // there as well as from the credential.
    defaults.setString(QStringLiteral("ntfyTopic"), QStringLiteral("tarnwhistle-") + token);
    drifts.record(QStringLiteral("news.private.example"), clock.now());

    // A website connection whose stored credential holds the token and the account.
    FakeCredentialStore::Keyring keyring;
    // A separate, empty keyring serves as the client's second store, so only the first holds the
    // credential.
    FakeCredentialStore::Keyring ledger;
    Credential credential;
    credential.token = token;
    credential.deviceID = QStringLiteral("device-42bb");
    credential.accountID = QStringLiteral("acct-77aa");
    credential.website = website;
    // The credential sits encoded in the keyring before the client is built, which is how the
    // client starts out connected.
    keyring.blob = credential.encode();
    FakeCredentialStore store(&keyring);
    FakeCredentialStore ledgerStore(&ledger);
    FakeUrlOpener browser;
    // The computer's name is the e-mail address, so a report that printed the machine name would
    // fail.
    FakeComputerName computer(email);
    CloudClient cloud(CloudClient::Environment{*model, QUrl(website), store, ledgerStore, defaults,
                                               clock, browser, computer});
    ASSERT_TRUE(cloud.connected());

    // The user named that website themselves.
    ASSERT_TRUE(prefs.setWebsiteAddress(website));
    WebsiteAddress address(QUrl(QStringLiteral("https://tarnwhistle.example/")), prefs);
    DiagnosticsSources s = sources();
    s.cloud = &cloud;
    s.website = &address;
    s.displays[0].name = QStringLiteral("HDMI-private");
    const QString report = diagnosticsReport(gatherDiagnostics(s, clock.now()), clock.now());

    // These lines must be present first, so the absence checks below cannot pass on an empty or
    // truncated report.
    ASSERT_TRUE(report.contains(QStringLiteral("Sync       connected")));
    ASSERT_TRUE(report.contains(QStringLiteral("Website    set by the user\n")));
    ASSERT_TRUE(report.contains(QStringLiteral("1 hidden app, 2 blocked sites, TickTick on")));
    for (const QString& secret : secrets) {
        // Case is ignored, so a secret printed in different capitals still counts.
        EXPECT_FALSE(report.contains(secret, Qt::CaseInsensitive)) << secret.toStdString();
    }
    // Nothing shaped like an address, a site or a token either.
    for (const char* shape : {"@", "://", ".example", "www.", "tok_"}) {
        EXPECT_FALSE(report.contains(QString::fromLatin1(shape))) << shape;
    }
}

}  // namespace
}  // namespace tw::test
