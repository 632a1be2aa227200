#include <gtest/gtest.h>

#include <QCborArray>
#include <QCborMap>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "platform/UserDefaults.h"
#include "preferences/AppPreferences.h"
#include "preferences/ServiceAddress.h"
#include "support/Json.h"

using tw::AddSiteResult;
using tw::AppPreferences;
using tw::HiddenApp;
using tw::IslandStyle;
using tw::PillPosition;
using tw::ShortcutAction;
using tw::ShortcutConfiguration;
using tw::UserDefaults;

namespace {

QString k(const char* key) {
    return QString::fromLatin1(key);
}

QByteArray json(const QCborValue& v) {
    return tw::json::write(v);
}

QCborValue storedJson(const UserDefaults& d, const char* key) {
    const auto bytes = d.data(k(key));
    if (!bytes) return {};
    return tw::json::parse(*bytes).value_or(QCborValue());
}

QCborMap shortcutJson(qint64 keyCode, qint64 modifiers, const QString& label) {
    return QCborMap{{QStringLiteral("keyCode"), keyCode},
                    {QStringLiteral("modifiers"), modifiers},
                    {QStringLiteral("keyLabel"), label}};
}

const ShortcutConfiguration kStartPause{49, 6144, QStringLiteral("Space")};
const ShortcutConfiguration kShowIsland{125, 2048, QString::fromUtf8("↓")};
const ShortcutConfiguration kToggleStyle{35, 6144, QStringLiteral("P")};

TEST(AppPreferences, EmptyDefaultsGiveTheDefaults) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dev.tarnwhistle.app.json"));
    UserDefaults defaults(path);
    AppPreferences p(defaults);
    EXPECT_FALSE(p.websiteBlockingEnabled());
    EXPECT_TRUE(p.blockedSites().isEmpty());
    EXPECT_EQ(p.focusStartShortcut(), QString());
    EXPECT_EQ(p.focusEndShortcut(), QString());
    EXPECT_FALSE(p.focusShortcutError());
    EXPECT_FALSE(p.chimeMuted());
    EXPECT_EQ(p.chimeVolume(), 0.65);
    EXPECT_FLOAT_EQ(p.effectiveChimeVolume(), 0.65f);
    EXPECT_TRUE(p.celebrationsEnabled());
    EXPECT_TRUE(p.phaseEndNotification());
    EXPECT_FALSE(p.testimonialPrompted());
    EXPECT_FALSE(p.testimonialSubmitted());
    EXPECT_EQ(p.displayChoice(), QStringLiteral("follow"));
    EXPECT_EQ(p.islandStyle(), IslandStyle::automatic);
    EXPECT_TRUE(p.pillPositions().isEmpty());
    EXPECT_FALSE(p.pillLocked());
    EXPECT_FALSE(p.pillHideUntilHover());
    EXPECT_TRUE(p.menuBarIconEnabled());
    EXPECT_FALSE(p.tickTickEnabled());
    EXPECT_FALSE(p.tickTickCompleteOnFinish());
    EXPECT_EQ(p.tickTickProjectID(), QString());
    EXPECT_TRUE(p.quickGuideExpanded());
    EXPECT_TRUE(p.hiddenApps().isEmpty());
    EXPECT_EQ(p.shortcuts(), (tw::ShortcutMap{{ShortcutAction::startPause, kStartPause},
                                              {ShortcutAction::showIsland, kShowIsland},
                                              {ShortcutAction::toggleStyle, kToggleStyle}}));
    EXPECT_EQ(p.shortcut(ShortcutAction::showIsland), kShowIsland);
    EXPECT_FALSE(p.shortcutError());
    EXPECT_FALSE(p.recordingShortcut());
    // Reading writes nothing.
    EXPECT_FALSE(QFile::exists(path));
}

struct RepairCase {
    const char* name;
    std::function<void(UserDefaults&)> store;
    std::function<bool(const AppPreferences&)> holds;
};

TEST(AppPreferences, RepairsWhatIsStored) {
    const auto data = [](const char* key, const QCborValue& v) {
        return [=](UserDefaults& d) { d.setData(k(key), json(v)); };
    };
    const auto object = [](const char* key, const QCborValue& v) {
        return [=](UserDefaults& d) { d.setObject(k(key), v); };
    };
    const auto startPause = [](const AppPreferences& p) {
        return p.shortcut(ShortcutAction::startPause);
    };
    const QString label16 = QStringLiteral("ABCDEFGHIJKLMNOP");
    const RepairCase cases[] = {
        {"volume 1.7 reads 1", object("chimeVolume", 1.7),
         [](auto& p) { return p.chimeVolume() == 1.0; }},
        {"volume -0.2 reads 0", object("chimeVolume", -0.2),
         [](auto& p) { return p.chimeVolume() == 0.0; }},
        {"volume as a string", object("chimeVolume", QStringLiteral("0.3")),
         [](auto& p) { return p.chimeVolume() == 0.65; }},
        {"volume as an integer", object("chimeVolume", 0),
         [](auto& p) { return p.chimeVolume() == 0.0; }},
        {"volume kept", object("chimeVolume", 0.25),
         [](auto& p) { return p.chimeVolume() == 0.25; }},
        {"volume not finite", object("chimeVolume", std::numeric_limits<double>::infinity()),
         [](auto& p) { return p.chimeVolume() == 0.65; }},
        {"celebrations false", object("celebrationsEnabled", false),
         [](auto& p) { return !p.celebrationsEnabled(); }},
        {"celebrations as a string", object("celebrationsEnabled", QStringLiteral("false")),
         [](auto& p) { return p.celebrationsEnabled(); }},
        {"celebrations as an integer", object("celebrationsEnabled", 0),
         [](auto& p) { return p.celebrationsEnabled(); }},
        {"phase end notification false", object("phaseEndNotification", false),
         [](auto& p) { return !p.phaseEndNotification(); }},
        {"phase end notification as a string", object("phaseEndNotification", QStringLiteral("NO")),
         [](auto& p) { return p.phaseEndNotification(); }},
        {"menu bar icon false", object("menuBarIconEnabled", false),
         [](auto& p) { return !p.menuBarIconEnabled(); }},
        {"plain boolean from a number", object("websiteBlockingEnabled", 1),
         [](auto& p) { return p.websiteBlockingEnabled(); }},
        {"plain boolean from a string", object("pillLocked", QStringLiteral("YES")),
         [](auto& p) { return p.pillLocked(); }},
        {"plain boolean from garbage", object("chimeMuted", QStringLiteral("maybe")),
         [](auto& p) { return !p.chimeMuted(); }},
        {"island style unknown", object("islandStyle", QStringLiteral("Pill")),
         [](auto& p) { return p.islandStyle() == IslandStyle::automatic; }},
        {"island style known", object("islandStyle", QStringLiteral("menuBarOnly")),
         [](auto& p) { return p.islandStyle() == IslandStyle::menuBarOnly; }},
        {"island style not a string", object("islandStyle", 2),
         [](auto& p) { return p.islandStyle() == IslandStyle::automatic; }},
        {"display choice empty", object("displayChoice", QString()),
         [](auto& p) { return p.displayChoice() == QStringLiteral("follow"); }},
        {"display choice kept", object("displayChoice", QStringLiteral("DELL U2720Q 1234")),
         [](auto& p) { return p.displayChoice() == QStringLiteral("DELL U2720Q 1234"); }},
        {"string that is a number", object("tickTickProjectID", 42),
         [](auto& p) { return p.tickTickProjectID().isEmpty(); }},
        {"shortcut key code 128", data("startPauseShortcut", shortcutJson(128, 6144, "Space")),
         [=](auto& p) { return startPause(p) == kStartPause; }},
        {"shortcut shift only", data("startPauseShortcut", shortcutJson(49, 512, "Space")),
         [=](auto& p) { return startPause(p) == kStartPause; }},
        {"shortcut unknown modifier", data("startPauseShortcut", shortcutJson(49, 6144 | 1, "Space")),
         [=](auto& p) { return startPause(p) == kStartPause; }},
        {"shortcut empty label", data("startPauseShortcut", shortcutJson(49, 6144, QString())),
         [=](auto& p) { return startPause(p) == kStartPause; }},
        {"shortcut 17-character label",
         data("startPauseShortcut", shortcutJson(49, 6144, label16 + QStringLiteral("Q"))),
         [=](auto& p) { return startPause(p) == kStartPause; }},
        {"shortcut 16-character label", data("startPauseShortcut", shortcutJson(1, 256, label16)),
         [=](auto& p) { return startPause(p) == ShortcutConfiguration{1, 256, label16}; }},
        {"shortcut label of 16 emoji (32 code units)",
         data("startPauseShortcut", shortcutJson(1, 256, QString::fromUtf8("😀").repeated(16))),
         [=](auto& p) { return startPause(p).keyLabel.size() == 32; }},
        {"shortcut negative key code", data("startPauseShortcut", shortcutJson(-1, 6144, "A")),
         [=](auto& p) { return startPause(p) == kStartPause; }},
        {"shortcut missing label",
         data("startPauseShortcut",
              QCborMap{{QStringLiteral("keyCode"), 1}, {QStringLiteral("modifiers"), 256}}),
         [=](auto& p) { return startPause(p) == kStartPause; }},
        {"shortcut not JSON", [](UserDefaults& d) { d.setData(k("startPauseShortcut"), "{"); },
         [=](auto& p) { return startPause(p) == kStartPause; }},
        {"shortcut stored as a string",
         object("startPauseShortcut", QString::fromLatin1(json(shortcutJson(1, 256, "A")))),
         [=](auto& p) { return startPause(p) == kStartPause; }},
        {"other shortcuts read on their own", data("toggleStyleShortcut", shortcutJson(3, 4096, "F")),
         [](auto& p) {
             return p.shortcut(ShortcutAction::toggleStyle) == ShortcutConfiguration{3, 4096, "F"} &&
                    p.shortcut(ShortcutAction::startPause) == kStartPause;
         }},
        {"hidden apps deduplicated",
         data("hiddenApps",
              QCborArray{QCborMap{{"bundleID", "org.gnome.Nautilus"}, {"name", "Files"}},
                         QCborMap{{"bundleID", ""}, {"name", "Nothing"}},
                         QCborMap{{"bundleID", "org.gnome.Nautilus"}, {"name", "Other"}}}),
         [](auto& p) {
             return p.hiddenApps() == tw::HiddenApps{{"org.gnome.Nautilus", "Files"}};
         }},
        {"hidden apps with a bad element",
         data("hiddenApps", QCborArray{QCborMap{{"bundleID", "a"}, {"name", "A"}},
                                       QCborMap{{"bundleID", "b"}}}),
         [](auto& p) { return p.hiddenApps().isEmpty(); }},
        {"pill positions", data("pillPositions", QCborMap{{"DEL-1", QCborMap{{"dx", 12}, {"dy", -3.5}}}}),
         [](auto& p) {
             return p.pillPositions() == tw::PillPositions{{"DEL-1", PillPosition{12, -3.5}}};
         }},
        {"pill positions with a bad entry",
         data("pillPositions", QCborMap{{"a", QCborMap{{"dx", 1}, {"dy", 2}}},
                                        {"b", QCborMap{{"dx", "1"}, {"dy", 2}}}}),
         [](auto& p) { return p.pillPositions().isEmpty(); }},
        {"pill positions not a map", data("pillPositions", QCborArray{1, 2}),
         [](auto& p) { return p.pillPositions().isEmpty(); }},
    };
    for (const RepairCase& c : cases) {
        UserDefaults defaults;
        c.store(defaults);
        AppPreferences p(defaults);
        EXPECT_TRUE(c.holds(p)) << c.name;
    }
}

TEST(AppPreferences, WritesEachSettingWithItsKind) {
    UserDefaults defaults;
    AppPreferences p(defaults);
    const auto type = [&](const char* key) { return defaults.object(k(key)).type(); };

    p.setWebsiteBlockingEnabled(true);
    p.setChimeMuted(false);
    p.setChimeVolume(1.0);
    p.setCelebrationsEnabled(false);
    p.setPhaseEndNotification(false);
    p.setMenuBarIconEnabled(true);
    p.setFocusStartShortcut(QStringLiteral("DND On"));
    p.setDisplayChoice(QStringLiteral("DEL-1"));
    p.setIslandStyle(IslandStyle::menuBarOnly);
    p.setTickTickProjectID(QStringLiteral("inbox"));
    p.setPillPosition(PillPosition{3, 4.5}, QStringLiteral("DEL-1"));
    ASSERT_EQ(p.addHiddenApp(QStringLiteral("firefox"), QStringLiteral("Firefox")),
              AddSiteResult::added());
    ASSERT_TRUE(p.setShortcut(ShortcutAction::showIsland, {40, 4096 | 512, QStringLiteral("K")}));

    EXPECT_EQ(type("websiteBlockingEnabled"), QCborValue::True);
    EXPECT_EQ(type("chimeMuted"), QCborValue::False);
    EXPECT_EQ(type("chimeVolume"), QCborValue::Double);  // a double even when whole
    EXPECT_EQ(type("celebrationsEnabled"), QCborValue::False);
    EXPECT_EQ(type("phaseEndNotification"), QCborValue::False);
    EXPECT_EQ(type("menuBarIconEnabled"), QCborValue::True);
    EXPECT_EQ(defaults.string(k("focusStartShortcut")), QStringLiteral("DND On"));
    EXPECT_EQ(defaults.string(k("displayChoice")), QStringLiteral("DEL-1"));
    EXPECT_EQ(defaults.string(k("islandStyle")), QStringLiteral("menuBarOnly"));
    EXPECT_EQ(defaults.string(k("tickTickProjectID")), QStringLiteral("inbox"));
    EXPECT_EQ(storedJson(defaults, "pillPositions"),
              QCborValue(QCborMap{{"DEL-1", QCborMap{{"dx", 3.0}, {"dy", 4.5}}}}));
    EXPECT_EQ(storedJson(defaults, "hiddenApps"),
              QCborValue(QCborArray{QCborMap{{"bundleID", "firefox"}, {"name", "Firefox"}}}));
    const QCborValue shortcut = storedJson(defaults, "showIslandShortcut");
    EXPECT_EQ(shortcut, QCborValue(shortcutJson(40, 4608, "K")));
    EXPECT_EQ(shortcut.toMap().value(QStringLiteral("keyCode")).type(), QCborValue::Integer);
    EXPECT_FALSE(defaults.contains(k("startPauseShortcut")));

    // What is not persisted is never written.
    p.setQuickGuideExpanded(false);
    p.setShortcutError(QStringLiteral("That shortcut is already in use."));
    p.setFocusShortcutError(QStringLiteral("failed"));
    p.setRecordingShortcut(ShortcutAction::startPause);
    for (const char* key : {"quickGuideExpanded", "shortcutError", "focusShortcutError",
                            "recordingShortcut", "shortcuts"}) {
        EXPECT_FALSE(defaults.contains(k(key))) << key;
    }
}

TEST(AppPreferences, ValuesSurviveARestart) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dev.tarnwhistle.app.json"));
    {
        UserDefaults defaults(path);
        AppPreferences p(defaults);
        p.setWebsiteBlockingEnabled(true);
        p.addBlockedSite(QStringLiteral("example.org/shorts"));
        p.setFocusEndShortcut(QStringLiteral("DND Off"));
        p.setChimeMuted(true);
        p.setChimeVolume(0.4);
        p.setCelebrationsEnabled(false);
        p.setPhaseEndNotification(false);
        p.setTestimonialPrompted(true);
        p.setTestimonialSubmitted(true);
        p.setIslandStyle(IslandStyle::pill);
        p.setPillPosition(PillPosition{-20, 7.25}, QStringLiteral("eDP-1"));
        p.setPillLocked(true);
        p.setPillHideUntilHover(true);
        p.setMenuBarIconEnabled(false);
        p.setTickTickEnabled(true);
        p.setTickTickCompleteOnFinish(true);
        p.addHiddenApp(QStringLiteral("org.gnome.Nautilus"), QStringLiteral("Files"));
        p.setShortcut(ShortcutAction::toggleStyle, {17, 256, QStringLiteral("T")});
    }
    UserDefaults defaults(path);
    AppPreferences p(defaults);
    EXPECT_TRUE(p.websiteBlockingEnabled());
    EXPECT_EQ(p.blockedSites(), QStringList{QStringLiteral("example.org/shorts")});
    EXPECT_EQ(p.focusEndShortcut(), QStringLiteral("DND Off"));
    EXPECT_TRUE(p.chimeMuted());
    EXPECT_EQ(p.chimeVolume(), 0.4);
    EXPECT_EQ(p.effectiveChimeVolume(), 0.0f);
    EXPECT_FALSE(p.celebrationsEnabled());
    EXPECT_FALSE(p.phaseEndNotification());
    EXPECT_TRUE(p.testimonialPrompted());
    EXPECT_TRUE(p.testimonialSubmitted());
    EXPECT_EQ(p.islandStyle(), IslandStyle::pill);
    EXPECT_EQ(p.pillPositions(), (tw::PillPositions{{"eDP-1", PillPosition{-20, 7.25}}}));
    EXPECT_TRUE(p.pillLocked());
    EXPECT_TRUE(p.pillHideUntilHover());
    EXPECT_FALSE(p.menuBarIconEnabled());
    EXPECT_TRUE(p.tickTickEnabled());
    EXPECT_TRUE(p.tickTickCompleteOnFinish());
    EXPECT_EQ(p.hiddenApps(), (tw::HiddenApps{{"org.gnome.Nautilus", "Files"}}));
    EXPECT_EQ(p.shortcut(ShortcutAction::toggleStyle), (ShortcutConfiguration{17, 256, "T"}));
    EXPECT_EQ(p.shortcut(ShortcutAction::startPause), kStartPause);
}

TEST(AppPreferences, PublishesEveryAssignmentBeforeWriting) {
    UserDefaults defaults;
    AppPreferences p(defaults);
    std::optional<bool> storedWhenPublished;
    int published = 0;
    QObject::connect(&p, &AppPreferences::chimeMutedChanged, [&](bool) {
        ++published;
        storedWhenPublished = defaults.contains(k("chimeMuted"));
    });
    p.setChimeMuted(false);  // equal to the current value: still published and written
    EXPECT_EQ(published, 1);
    EXPECT_EQ(storedWhenPublished, false);
    EXPECT_EQ(defaults.object(k("chimeMuted")).type(), QCborValue::False);
    p.setChimeMuted(false);
    EXPECT_EQ(published, 2);

    QSignalSpy style(&p, &AppPreferences::islandStyleChanged);
    QSignalSpy shortcuts(&p, &AppPreferences::shortcutsChanged);
    QSignalSpy recording(&p, &AppPreferences::recordingShortcutChanged);
    QSignalSpy notification(&p, &AppPreferences::phaseEndNotificationChanged);
    p.setIslandStyle(IslandStyle::notch);
    p.setPhaseEndNotification(true);
    p.setShortcut(ShortcutAction::startPause, kStartPause);
    p.setRecordingShortcut(std::nullopt);
    EXPECT_EQ(style.size(), 1);
    EXPECT_EQ(shortcuts.size(), 1);
    EXPECT_EQ(recording.size(), 1);
    EXPECT_EQ(notification.size(), 1);
}

TEST(AppPreferences, EffectiveChimeVolume) {
    UserDefaults defaults;
    AppPreferences p(defaults);
    p.setChimeVolume(1.5);  // kept as given; clamped only where it is used
    EXPECT_EQ(p.chimeVolume(), 1.5);
    EXPECT_EQ(defaults.object(k("chimeVolume")).toDouble(), 1.5);
    EXPECT_EQ(p.effectiveChimeVolume(), 1.0f);
    p.setChimeVolume(-1);
    EXPECT_EQ(p.effectiveChimeVolume(), 0.0f);
    p.setChimeVolume(std::nan(""));
    EXPECT_EQ(p.effectiveChimeVolume(), 0.0f);
    p.setChimeVolume(0.5);
    EXPECT_EQ(p.effectiveChimeVolume(), 0.5f);
    p.setChimeMuted(true);
    EXPECT_EQ(p.effectiveChimeVolume(), 0.0f);
}

TEST(AppPreferences, PillPositionsThatCannotBeEncodedRemoveTheKey) {
    UserDefaults defaults;
    AppPreferences p(defaults);
    p.setPillPosition(PillPosition{1, 2}, QStringLiteral("a"));
    ASSERT_TRUE(defaults.contains(k("pillPositions")));
    p.setPillPosition(PillPosition{std::numeric_limits<double>::infinity(), 0},
                      QStringLiteral("b"));
    EXPECT_EQ(p.pillPositions().size(), 2);
    EXPECT_FALSE(defaults.contains(k("pillPositions")));
}

TEST(AppPreferences, InvalidShortcutIsRefused) {
    UserDefaults defaults;
    AppPreferences p(defaults);
    QSignalSpy spy(&p, &AppPreferences::shortcutsChanged);
    EXPECT_FALSE(p.setShortcut(ShortcutAction::startPause, {49, 512, QStringLiteral("Space")}));
    EXPECT_EQ(p.shortcut(ShortcutAction::startPause), kStartPause);
    EXPECT_EQ(spy.size(), 0);
    EXPECT_FALSE(defaults.contains(k("startPauseShortcut")));
}

TEST(ShortcutConfiguration, Validity) {
    struct Case {
        ShortcutConfiguration config;
        bool valid;
    };
    const QString combining = QString::fromUtf8("e\u0301");  // é as letter plus accent
    const Case cases[] = {
        {{127, 6912, QStringLiteral("A")}, true},
        {{128, 6144, QStringLiteral("A")}, false},
        {{0, 256, QStringLiteral("A")}, true},
        {{0, 2048, QStringLiteral("A")}, true},
        {{0, 4096, QStringLiteral("A")}, true},
        {{0, 512, QStringLiteral("A")}, false},
        {{0, 0, QStringLiteral("A")}, false},
        {{0, 4096 | 128, QStringLiteral("A")}, false},
        {{0, 4096, QString()}, false},
        {{0, 4096, QStringLiteral("F12")}, true},
        {{0, 4096, combining.repeated(16)}, true},
        {{0, 4096, combining.repeated(17)}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.config.isValid(), c.valid) << c.config.keyCode << " " << c.config.modifiers
                                               << " " << qPrintable(c.config.keyLabel);
    }
    for (ShortcutAction action : tw::allShortcutActions) {
        EXPECT_TRUE(tw::defaultShortcut(action).isValid());
        EXPECT_EQ(tw::shortcutActionFromRaw(tw::rawValue(action)), action);
    }
    EXPECT_EQ(tw::shortcutDefaultsKey(ShortcutAction::toggleStyle),
              QStringLiteral("toggleStyleShortcut"));
}

class HiddenApps : public ::testing::Test {
protected:
    UserDefaults defaults;
    AppPreferences prefs{defaults};

    QCborValue written() const { return storedJson(defaults, "hiddenApps"); }
};

TEST_F(HiddenApps, AddOutcomesInOrder) {
    EXPECT_EQ(prefs.addHiddenApp(QString(), QStringLiteral("Nothing")), AddSiteResult::invalid());
    EXPECT_FALSE(defaults.contains(k("hiddenApps")));
    for (int i = 0; i < tw::hiddenAppLimit; ++i) {
        ASSERT_EQ(prefs.addHiddenApp(QStringLiteral("app%1").arg(i), QStringLiteral("App")),
                  AddSiteResult::added());
    }
    const tw::HiddenApps five = prefs.hiddenApps();
    QSignalSpy spy(&prefs, &AppPreferences::hiddenAppsChanged);
    EXPECT_EQ(prefs.addHiddenApp(QStringLiteral("app5"), QStringLiteral("Sixth")),
              AddSiteResult::limit(5));
    EXPECT_EQ(prefs.addHiddenApp(QStringLiteral("app2"), QStringLiteral("Renamed")),
              AddSiteResult::duplicate());
    EXPECT_EQ(prefs.addHiddenApp(QStringLiteral("APP2"), QStringLiteral("Case")),
              AddSiteResult::limit(5));
    EXPECT_EQ(prefs.hiddenApps(), five);
    EXPECT_EQ(spy.size(), 0);
    EXPECT_EQ(written().toArray().size(), 5);
}

TEST_F(HiddenApps, RemoveTakesEveryEntryWithThatId) {
    prefs.setHiddenApps({{"a", "A"}, {"b", "B"}, {"a", "A again"}, {"c", "C"}});
    prefs.removeHiddenApp(QStringLiteral("A"));
    EXPECT_EQ(prefs.hiddenApps().size(), 4);
    prefs.removeHiddenApp(QStringLiteral("a"));
    EXPECT_EQ(prefs.hiddenApps(), (tw::HiddenApps{{"b", "B"}, {"c", "C"}}));
    EXPECT_EQ(written(), QCborValue(QCborArray{QCborMap{{"bundleID", "b"}, {"name", "B"}},
                                               QCborMap{{"bundleID", "c"}, {"name", "C"}}}));
    EXPECT_EQ(prefs.addHiddenApp(QStringLiteral("a"), QStringLiteral("A")), AddSiteResult::added());
}

// A service address: https with a host, no user, password, query or fragment, path empty or "/".
TEST(ServiceAddress, AcceptsOnlyAPlainHttpsBase) {
    const std::vector<std::pair<QString, bool>> cases = {
        {"https://ntfy.sh", true},
        {"https://ntfy.sh/", true},
        {" https://push.example.org:8443 ", true},
        {"HTTPS://Ntfy.SH", true},
        {"https://127.0.0.1:4443/", true},
        {"https://[::1]:4443", true},
        {"http://ntfy.sh", false},
        {"ntfy.sh", false},
        {"https://", false},
        {"https:///path", false},
        {"https://user@ntfy.sh", false},
        {"https://user:secret@ntfy.sh", false},
        {"https://@ntfy.sh", false},
        {"https://:@ntfy.sh", false},
        {"https://ntfy.sh/topic", false},
        {"https://ntfy.sh//", false},
        {"https://ntfy.sh/?up=1", false},
        {"https://ntfy.sh/?", false},
        {"https://ntfy.sh/#top", false},
        {"https://ntfy.sh/#", false},
        {"https://nt fy.sh", false},
        {"", false},
    };
    for (const auto& [text, ok] : cases) {
        EXPECT_EQ(tw::parseServiceAddress(text).has_value(), ok) << text.toStdString();
    }
}

TEST(AppPreferences, NtfyServerDefaultsToThePublicServerAndRefusesInvalidAddresses) {
    UserDefaults defaults;
    {
        AppPreferences prefs(defaults);
        EXPECT_EQ(prefs.ntfyServer(), "https://ntfy.sh");
        QSignalSpy spy(&prefs, &AppPreferences::ntfyServerChanged);
        EXPECT_FALSE(prefs.setNtfyServer("http://push.example.org"));
        EXPECT_EQ(spy.size(), 0);
        EXPECT_FALSE(defaults.contains(k(AppPreferences::ntfyServerKey)));
        EXPECT_TRUE(prefs.setNtfyServer(" https://Push.Example.org:8443/ "));
        EXPECT_EQ(prefs.ntfyServer(), "https://push.example.org:8443/");
        EXPECT_EQ(spy.size(), 1);
        EXPECT_EQ(defaults.string(k(AppPreferences::ntfyServerKey)),
                  "https://push.example.org:8443/");
    }
    EXPECT_EQ(AppPreferences(defaults).ntfyServer(), "https://push.example.org:8443/");
    defaults.setString(k(AppPreferences::ntfyServerKey), "https://push.example.org/topic");
    EXPECT_EQ(AppPreferences(defaults).ntfyServer(), "https://ntfy.sh");
    defaults.setInteger(k(AppPreferences::ntfyServerKey), 3);
    EXPECT_EQ(AppPreferences(defaults).ntfyServer(), "https://ntfy.sh");
}

TEST(AppPreferences, WebsiteAddressIsKeptRefusedOrForgotten) {
    UserDefaults defaults;
    const QString key = k(AppPreferences::websiteAddressKey);
    {
        AppPreferences prefs(defaults);
        EXPECT_EQ(prefs.websiteAddress(), "");
        QSignalSpy spy(&prefs, &AppPreferences::websiteAddressChanged);
        for (const char* refused : {"http://sync.example.org", "https://sync.example.org/api",
                                    "https://anna@sync.example.org", "sync.example.org"}) {
            EXPECT_FALSE(prefs.setWebsiteAddress(QString::fromUtf8(refused))) << refused;
        }
        EXPECT_EQ(spy.size(), 0);
        EXPECT_FALSE(defaults.contains(key));
        EXPECT_TRUE(prefs.setWebsiteAddress(" https://Sync.Example.org:8443/ "));
        EXPECT_EQ(prefs.websiteAddress(), "https://sync.example.org:8443/");
        ASSERT_EQ(spy.size(), 1);
        EXPECT_EQ(spy[0][0].toString(), "https://sync.example.org:8443/");
        EXPECT_EQ(defaults.string(key), "https://sync.example.org:8443/");
    }
    // Read back at the next start.
    {
        AppPreferences prefs(defaults);
        EXPECT_EQ(prefs.websiteAddress(), "https://sync.example.org:8443/");
        // An empty field forgets it.
        QSignalSpy spy(&prefs, &AppPreferences::websiteAddressChanged);
        EXPECT_TRUE(prefs.setWebsiteAddress("  "));
        EXPECT_EQ(prefs.websiteAddress(), "");
        EXPECT_EQ(spy.size(), 1);
        EXPECT_FALSE(defaults.contains(key));
    }
    EXPECT_EQ(AppPreferences(defaults).websiteAddress(), "");
    // A stored value that is not an acceptable address counts as none.
    defaults.setString(key, "https://sync.example.org/?a=1");
    EXPECT_EQ(AppPreferences(defaults).websiteAddress(), "");
    defaults.setInteger(key, 3);
    EXPECT_EQ(AppPreferences(defaults).websiteAddress(), "");
}

}  // namespace
