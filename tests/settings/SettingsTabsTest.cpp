// The settings window's tabs: every preference a user may change has its control, and each
// control shows, binds and calls what it should.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "common/TestSupport.h"
#include "distraction/DNDSetup.h"
#include "platform/HidingAccess.h"
#include "platform/fake/FakeConfirmation.h"
#include "platform/fake/FakeCredentialStore.h"
#include "platform/fake/FakeDesktopKeyBindings.h"
#include "platform/fake/FakeDesktopOpener.h"
#include "platform/fake/FakeReducedMotion.h"
#include "platform/linux/QtProcessLauncher.h"
#include "settings/FocusTab.h"
#include "settings/HiddenAppPicker.h"
#include "settings/SettingsControllerFixture.h"
#include "settings/SettingsWidgets.h"
#include "settings/ShortcutsTab.h"
#include "settings/WebsiteBlockingPane.h"
#include "shell/DesktopShortcutBindings.h"
#include "support/ModeColors.h"
#include "sync/NtfyNotifier.h"
#include "ticktick/TickTickClient.h"
#include "ticktick/TickTickFocusHook.h"

using namespace tw;
using tw::test::SettingsScene;

namespace {

// Every optional section: the phone alerts, TickTick (on, not connected) and the Do Not
// Disturb set-up over real processes.
struct FullScene {
    // The keyring is declared first, so it is destroyed last and outlives the credential store and
    // the client that use it.
    FakeCredentialStore::Keyring tickTickKeyring;
    FakeCredentialStore tickTickStore{&tickTickKeyring};
    // A real process launcher, so the Do Not Disturb set-up runs its helper processes, and the
    // set-up test must wait for them.
    QtProcessLauncher launcher;
    FakeDesktopOpener opener;
    // These are built inside the scene's lambda and reach the environment only as raw pointers.
    // Because `scene` is declared after them, it is destroyed before any of them.
    std::unique_ptr<NtfyNotifier> ntfy;
    std::unique_ptr<TickTickClient> client;
    std::unique_ptr<TickTickFocusHook> hook;
    std::unique_ptr<DNDSetup> dnd;
    std::unique_ptr<SettingsScene> scene;

    FullScene() {
        // SettingsScene passes its environment to this lambda. Each optional service is built over
        // that environment's preferences and scheduler, and the window sees each one only through
        // the environment field set below.
        scene = std::make_unique<SettingsScene>([this](SettingsController::Environment& env) {
            AppPreferences& prefs = env.preferences;
            ntfy = std::make_unique<NtfyNotifier>(prefs, env.scheduler);
            client = std::make_unique<TickTickClient>(
                TickTickClient::Environment{prefs, tickTickStore, env.scheduler});
            hook = std::make_unique<TickTickFocusHook>(prefs);
            // The focus hook gets the same client that the environment exposes as tickTickClient.
            hook->setClient(client.get());
            // Both paths hang off TW_BIN_DIR, the test binary's directory: a share directory one
            // level up and the shortcuts tool beside the binary.
            dnd = std::make_unique<DNDSetup>(prefs, launcher, env.scheduler, opener,
                                             QStringLiteral(TW_BIN_DIR "/../share/tarnwhistle"),
                                             QStringLiteral(TW_BIN_DIR "/tarnwhistle-shortcuts"));
            env.ntfy = ntfy.get();
            env.tickTickClient = client.get();
            env.tickTick = hook.get();
            env.dndSetup = dnd.get();
        });
        // This is set after the scene exists. With no stored account, the window shows the
        // TickTick pane in its not-connected state.
        scene->prefs.setTickTickEnabled(true);
    }
    SettingsScene& s() { return *scene; }
};

// Widgets need a QApplication, not just a QCoreApplication. Without one, each test skips instead
// of crashing on its first widget.
bool hasDisplay() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// This is a macro because GTEST_SKIP returns from the function it is written in, and only the test
// body itself can return early.
#define NEEDS_DISPLAY() \
    if (!hasDisplay()) GTEST_SKIP() << "needs the test desktop (run under scripts/with-desktop)"

// The label's text while it shows on its tab.
QString shown(QLabel* label) {
    // A null label or one hidden by its own flag gives an empty string, so tests compare against
    // QString() to mean no message. isHidden looks only at the label itself, not at its parents.
    return label && !label->isHidden() ? label->text() : QString();
}

}  // namespace

// Each case works one control the way a user would, then checks the matching preference in
// AppPreferences. A missing control or a missing combo entry counts as a failure rather than a
// crash.
TEST(SettingsTabs, EveryPreferenceAUserMayChangeHasAControl) {
    NEEDS_DISPLAY();
    FullScene full;
    SettingsScene& s = full.s();
    AppPreferences& p = s.prefs;
    // Builds the settings window so the controls exist before any lookup.
    s.window();
    const auto box = [&](const char* name) { return s.find<QCheckBox>(QLatin1String(name)); };
    // This succeeds only if the click flipped the preference and the box then shows the new value.
    // For example, false before becomes true after the click, with the box checked.
    const auto toggles = [&](const char* name, const std::function<bool()>& value) {
        QCheckBox* control = box(name);
        if (!control) return false;
        const bool before = value();
        control->click();
        return value() != before && control->isChecked() == value();
    };
    // The entry is chosen by its item data, not its text. activated is emitted by hand because
    // setCurrentIndex only emits currentIndexChanged, and the window listens for the user's
    // choice.
    const auto combo = [&](const char* name, const QString& value) {
        auto* control = s.find<QComboBox>(QLatin1String(name));
        if (!control) return false;
        const int index = control->findData(value);
        if (index < 0) return false;
        control->setCurrentIndex(index);
        Q_EMIT control->activated(index);
        return true;
    };
    // selectAll makes the typed keys replace any old text. editingFinished is emitted by hand
    // because the field never loses focus or receives Return here.
    const auto type = [&](const char* name, const QString& text) {
        auto* field = s.find<QLineEdit>(QLatin1String(name));
        if (!field) return false;
        field->selectAll();
        QTest::keyClicks(field, text);
        Q_EMIT field->editingFinished();
        return true;
    };
    // A stored project id that no loaded project has, so choosing None in the project case really
    // changes the preference to empty.
    p.setTickTickProjectID(QStringLiteral("gone"));
    // `preference` only labels a failing case in the test output.
    struct Case {
        const char* preference;
        std::function<bool()> changes;
    };
    const Case cases[] = {
        {"websiteBlockingEnabled",
         [&] {
             return toggles("websiteBlockingEnabled", [&] { return p.websiteBlockingEnabled(); });
         }},
        {"blockedSites",
         [&] {
             // The check asks for exactly one site, so it relies on the list starting empty.
             type("siteInput", QStringLiteral("example.com"));
             s.find<QPushButton>(QStringLiteral("addSite"))->click();
             return p.blockedSites() == QStringList{QStringLiteral("example.com")};
         }},
        {"focusStartShortcut",
         [&] {
             return type("focusStartShortcut", QStringLiteral("DND on")) &&
                    p.focusStartShortcut() == QStringLiteral("DND on");
         }},
        {"focusEndShortcut",
         [&] {
             return type("focusEndShortcut", QStringLiteral("DND off")) &&
                    p.focusEndShortcut() == QStringLiteral("DND off");
         }},
        {"chimeMuted", [&] { return toggles("chimeMuted", [&] { return p.chimeMuted(); }); }},
        {"chimeVolume",
         [&] {
             // The slider works in thousandths of full volume: 250 must store 0.25.
             s.find<QSlider>(QStringLiteral("chimeVolume"))->setValue(250);
             return qFuzzyCompare(p.chimeVolume(), 0.25);
         }},
        {"celebrationsEnabled",
         [&] { return toggles("celebrationsEnabled", [&] { return p.celebrationsEnabled(); }); }},
        {"phaseEndNotification",
         [&] { return toggles("phaseEndNotification", [&] { return p.phaseEndNotification(); }); }},
        {"displayChoice",
         [&] {
             // The combo can only pick this display id if the scene's display list offers it as
             // item data.
             return combo("displayChoice", QStringLiteral("GSM-27GL850-1")) &&
                    p.displayChoice() == QStringLiteral("GSM-27GL850-1");
         }},
        {"islandStyle",
         [&] {
             return combo("islandStyle", QStringLiteral("pill")) &&
                    p.islandStyle() == IslandStyle::pill;
         }},
        {"pillLocked", [&] { return toggles("pillLocked", [&] { return p.pillLocked(); }); }},
        {"pillHideUntilHover",
         [&] { return toggles("pillHideUntilHover", [&] { return p.pillHideUntilHover(); }); }},
        {"menuBarIconEnabled",
         [&] { return toggles("menuBarIconEnabled", [&] { return p.menuBarIconEnabled(); }); }},
        {"tickTickCompleteOnFinish",
         [&] {
             return toggles("tickTickCompleteOnFinish",
                            [&] { return p.tickTickCompleteOnFinish(); });
         }},
        {"tickTickProjectID",
         [&] { return combo("tickTickProjectID", QString()) && p.tickTickProjectID().isEmpty(); }},
        {"quickGuideExpanded",
         [&] {
             // One click must leave the guide collapsed, so the guide starts out expanded.
             s.find<QToolButton>(QStringLiteral("quickGuideExpanded"))->click();
             return !p.quickGuideExpanded();
         }},
        {"hiddenApps",
         [&] {
             // Add opens a HiddenAppPicker as a child of the window. Its own Add button then
             // stores one app.
             s.find<QPushButton>(QStringLiteral("addHiddenApp"))->click();
             auto* picker = s.window().findChild<HiddenAppPicker*>();
             if (!picker) return false;
             picker->findChild<QPushButton*>(QStringLiteral("pickerAdd"))->click();
             return p.hiddenApps().size() == 1;
         }},
        {"shortcuts",
         [&] {
             // Record and Reset are checked together. Record starts recording for toggleStyle, and
             // Reset must end the recording.
             s.find<QPushButton>(QStringLiteral("toggleStyleRecord"))->click();
             const bool recording = p.recordingShortcut() == ShortcutAction::toggleStyle;
             s.find<QPushButton>(QStringLiteral("toggleStyleReset"))->click();
             return recording && !p.recordingShortcut();
         }},
        {"ntfyServer",
         [&] {
             return type("ntfyServer", QStringLiteral("https://ntfy.example.org")) &&
                    p.ntfyServer() == QStringLiteral("https://ntfy.example.org");
         }},
        // Last: switching TickTick off takes its account pane away.
        {"tickTickEnabled",
         [&] { return toggles("tickTickEnabled", [&] { return p.tickTickEnabled(); }); }},
    };
    // Cases run in array order against one window, so state left by one case carries into the
    // next. EXPECT rather than ASSERT lets every case run and report its name.
    for (const Case& c : cases) EXPECT_TRUE(c.changes()) << c.preference;
}

TEST(SettingsTabs, BlockedSitesAreAddedAndRemovedUpToTheLimit) {
    NEEDS_DISPLAY();
    SettingsScene s;
    s.window();
    auto* input = s.find<QLineEdit>(QStringLiteral("siteInput"));
    auto* add = s.find<QPushButton>(QStringLiteral("addSite"));
    auto* error = s.find<QLabel>(QStringLiteral("siteError"));
    // With an empty field, Add is off. Blanks alone keep it off.
    EXPECT_FALSE(add->isEnabled());  // nothing typed
    QTest::keyClicks(input, QStringLiteral("  "));
    EXPECT_FALSE(add->isEnabled());
    // Return in the field adds the site like the button does. The site is stored in lower case and
    // the field is emptied.
    input->setText(QStringLiteral("News.Example.com"));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(s.prefs.blockedSites(), QStringList{QStringLiteral("news.example.com")});
    EXPECT_TRUE(input->text().isEmpty());
    // A duplicate keeps the text and says so; removing a site leaves the message.
    input->setText(QStringLiteral("news.example.com"));
    add->click();
    EXPECT_EQ(shown(error), QStringLiteral("That site is already in the list."));
    EXPECT_EQ(input->text(), QStringLiteral("news.example.com"));
    // A site added straight to the preferences still gets a Remove button in the list, named after
    // the site.
    s.prefs.addBlockedSite(QStringLiteral("a.example"));
    QPushButton* remove = s.buttonNamed(QStringLiteral("Remove a.example"));
    ASSERT_NE(remove, nullptr);
    remove->click();
    // Removing a site does not clear the duplicate message left by the previous add.
    EXPECT_EQ(shown(error), QStringLiteral("That site is already in the list."));
    // A good one clears the message; at ten sites Add is off whatever is typed.
    input->setText(QStringLiteral("b.example"));
    add->click();
    EXPECT_EQ(shown(error), QString());
    // news.example.com, b.example and these eight sites make ten, which is the limit.
    for (int i = 0; i < 8; ++i) s.prefs.addBlockedSite(QStringLiteral("site%1.example").arg(i));
    ASSERT_EQ(s.prefs.blockedSites().size(), 10);
    input->setText(QStringLiteral("c.example"));
    // At ten sites Add stays off even with valid text. Removing one turns it back on without any
    // retyping.
    EXPECT_FALSE(add->isEnabled());
    s.prefs.removeBlockedSite(QStringLiteral("site0.example"));
    EXPECT_TRUE(add->isEnabled());
    // A text that is not a site gives the example sentence.
    input->setText(QStringLiteral("https://x.example/?q=1"));
    add->click();
    EXPECT_EQ(shown(error),
              QStringLiteral("Enter a domain or path, such as example.com or youtube.com/shorts."));
}

TEST(SettingsTabs, AddAppIsOffAtFiveHiddenApps) {
    NEEDS_DISPLAY();
    SettingsScene s;
    s.window();
    auto* add = s.find<QPushButton>(QStringLiteral("addHiddenApp"));
    EXPECT_TRUE(add->isEnabled());
    for (int i = 0; i < 5; ++i)
        s.prefs.addHiddenApp(QStringLiteral("app%1").arg(i), QStringLiteral("App %1").arg(i));
    EXPECT_FALSE(add->isEnabled());
    // The caption is a static function of the count and keeps its markdown marks.
    EXPECT_EQ(FocusTab::hiddenAppsCaption(5),
              QStringLiteral("5 of 5 apps. Hidden during focus, **never quit**."));
    // Each listed application can be removed by its name.
    QPushButton* remove = s.buttonNamed(QStringLiteral("Remove App 2"));
    ASSERT_NE(remove, nullptr);
    remove->click();
    EXPECT_TRUE(add->isEnabled());
    EXPECT_EQ(s.prefs.hiddenApps().size(), 4);
}

// The desktop's part of hiding (GNOME Wayland: the Shell extension) in a given state; turning it
// on succeeds when `accepts`.
class StubHidingAccess final : public HidingAccess {
public:
    // The stub starts disabled, which is the one state where the window offers the enable button.
    State current = State::disabled;
    bool accepts = true;
    int enables = 0;
    State state() const override { return current; }
    // A refused enable still counts as a call but leaves the state as it was.
    bool enable() override {
        ++enables;
        if (accepts) current = State::ready;
        return accepts;
    }
};

TEST(SettingsTabs, HiddenAppsTellWhatHidingNeedsOfTheDesktopAndTurnItOn) {
    NEEDS_DISPLAY();
    using State = HidingAccess::State;
    // Nothing is said where hiding works or the desktop needs nothing.
    EXPECT_FALSE(FocusTab::hidingAccessText(State::ready));
    {
        // With no hidingAccess in the environment, the label is never created, so the lookup finds
        // nothing.
        SettingsScene plain;
        plain.window();
        EXPECT_EQ(plain.find<QLabel>(QStringLiteral("hidingAccess")), nullptr);
    }
    // Of the states tried here, each shows its own text, and only disabled (checked below) shows
    // the enable button.
    for (const State state : {State::needsLogin, State::notInstalled, State::failed}) {
        StubHidingAccess access;
        access.current = state;
        // `access` is declared before the scene in this scope, so it outlives the pointer the
        // environment holds.
        SettingsScene s([&](SettingsController::Environment& env) { env.hidingAccess = &access; });
        s.window();
        // hidingAccessText returns an empty value for ready and a text otherwise, so it is
        // dereferenced only for these states.
        EXPECT_EQ(shown(s.find<QLabel>(QStringLiteral("hidingAccess"))),
                  *FocusTab::hidingAccessText(state));
        EXPECT_TRUE(s.find<QPushButton>(QStringLiteral("enableHidingAccess"))->isHidden());
    }
    EXPECT_TRUE(FocusTab::hidingAccessText(State::needsLogin)->contains("log in"));

    // Turned off: the button turns it on, and the text goes.
    StubHidingAccess access;
    SettingsScene s([&](SettingsController::Environment& env) { env.hidingAccess = &access; });
    s.window();
    auto* text = s.find<QLabel>(QStringLiteral("hidingAccess"));
    auto* enable = s.find<QPushButton>(QStringLiteral("enableHidingAccess"));
    EXPECT_EQ(shown(text), *FocusTab::hidingAccessText(State::disabled));
    ASSERT_FALSE(enable->isHidden());
    // The first attempt is refused: the failure sentence shows and the button stays. The second is
    // accepted: the call count reaches 2, the text goes and the button hides.
    access.accepts = false;
    enable->click();
    EXPECT_EQ(shown(text), QStringLiteral("GNOME Shell did not turn the extension on."));
    access.accepts = true;
    enable->click();
    EXPECT_EQ(access.enables, 2);
    EXPECT_EQ(shown(text), QString());
    EXPECT_TRUE(enable->isHidden());
}

TEST(SettingsTabs, TheBlockingSwitchAsksTheBrowsersOnlyWhenTurnedOnFromOff) {
    NEEDS_DISPLAY();
    SettingsScene s;
    s.window();
    auto* blocking = s.find<QCheckBox>(QStringLiteral("websiteBlockingEnabled"));
    // Only probe requests are counted. Other kinds of browser request do not change the count.
    const auto probes = [&] {
        int n = 0;
        for (const auto& r : s.browsers.requests())
            n += r.kind == BrowserRequest::Kind::probe ? 1 : 0;
        return n;
    };
    blocking->click();
    EXPECT_TRUE(s.prefs.websiteBlockingEnabled());
    EXPECT_EQ(probes(), 1);  // the first installed browser; the next once it answers
    blocking->click();
    // Turning blocking off sends nothing new.
    EXPECT_FALSE(s.prefs.websiteBlockingEnabled());
    EXPECT_EQ(probes(), 1);
    // Already on (the tour turned it on): showing it on asks nothing.
    s.prefs.setWebsiteBlockingEnabled(true);
    EXPECT_TRUE(blocking->isChecked());
    EXPECT_EQ(probes(), 1);
}

TEST(SettingsTabs, EachInstalledBrowserHasItsStatusAndRetry) {
    NEEDS_DISPLAY();
    SettingsScene s;
    s.window();
    const auto row = [&](const char* browser) {
        // Each browser row is named after the browser followed by "Browser".
        return s.find<QWidget>(QLatin1String(browser) + QStringLiteral("Browser"));
    };
    ASSERT_NE(row("firefox"), nullptr);
    ASSERT_NE(row("chromium"), nullptr);
    EXPECT_EQ(row("chrome"), nullptr);  // not installed
    const auto texts = [](QWidget* w) {
        QStringList out;
        for (auto* l : w->findChildren<QLabel*>()) out << l->text();
        return out;
    };
    EXPECT_TRUE(texts(row("firefox")).contains(QStringLiteral("Not checked")));
    // The row's first push button is its retry. Its accessible name carries the browser's shown
    // name.
    QPushButton* retry = row("chromium")->findChild<QPushButton*>();
    EXPECT_EQ(retry->accessibleName(), QStringLiteral("Retry Chromium access"));
}

TEST(SettingsTabs, TheDoNotDisturbSetUpShowsItsStep) {
    NEEDS_DISPLAY();
    FullScene full;
    SettingsScene& s = full.s();
    // The focus tab is selected before the window is built.
    s.controller->setSelectedTab(SettingsTab::focus);
    s.window();
    auto* next = s.find<QPushButton>(QStringLiteral("prepareDND"));
    auto* use = s.find<QPushButton>(QStringLiteral("useDND"));
    auto* cancel = s.find<QPushButton>(QStringLiteral("cancelDND"));
    // isVisibleTo ignores whether the top-level window is on screen. It answers only for the
    // widget's own visibility inside the window.
    const auto visible = [](QWidget* w) { return w->isVisibleTo(w->window()); };
    EXPECT_EQ(next->text(), QStringLiteral("Set up Do Not Disturb"));
    EXPECT_FALSE(visible(cancel));
    EXPECT_FALSE(visible(use));
    // The first click starts preparing: the button says so and stays off. waitUntil polls for up
    // to 15000 ms until step 1 is reached and preparing has ended.
    next->click();
    EXPECT_EQ(next->text(), QStringLiteral("Preparing shortcut…"));
    EXPECT_FALSE(next->isEnabled());
    ASSERT_TRUE(test::waitUntil(
        [&] { return full.dnd->dndSetupStep() == 1 && !full.dnd->preparingDND(); }, 15000));
    EXPECT_EQ(next->text(), QStringLiteral("Next: add DND Off"));
    EXPECT_TRUE(visible(cancel));
    // Preparing the second: both buttons wait.
    next->click();
    EXPECT_EQ(next->text(), QStringLiteral("Preparing shortcut…"));
    EXPECT_FALSE(next->isEnabled());
    EXPECT_FALSE(cancel->isEnabled());
    ASSERT_TRUE(test::waitUntil(
        [&] { return full.dnd->dndSetupStep() == 2 && !full.dnd->preparingDND(); }, 15000));
    // At step 2, Next hides and Use appears. Use writes both shortcut names into the preferences,
    // and the start field shows the new name.
    EXPECT_FALSE(visible(next));
    EXPECT_TRUE(visible(use));
    use->click();
    EXPECT_EQ(s.prefs.focusStartShortcut(), DNDSetup::onShortcutName());
    EXPECT_EQ(s.prefs.focusEndShortcut(), DNDSetup::offShortcutName());
    EXPECT_EQ(s.find<QLineEdit>(QStringLiteral("focusStartShortcut"))->text(),
              DNDSetup::onShortcutName());
    // Closing the window starts the set-up over.
    next->click();
    s.window().close();
    EXPECT_EQ(full.dnd->dndSetupStep(), 0);
}

TEST(SettingsTabs, AShortcutRowFollowsItsRecording) {
    NEEDS_DISPLAY();
    SettingsScene s;
    s.window();
    auto* record = s.find<QPushButton>(QStringLiteral("showIslandRecord"));
    auto* current = s.find<QLabel>(QStringLiteral("showIslandShortcut"));
    auto* line = s.find<QLabel>(QStringLiteral("shortcutsCaption"));
    EXPECT_EQ(record->text(), QStringLiteral("Record…"));
    // The row starts with the default binding shown.
    EXPECT_TRUE(current->text().contains(QStringLiteral("Alt+↓")));
    EXPECT_EQ(shown(line),
              QStringLiteral("Works from any app. Include **Ctrl**, **Alt**, or **Super**."));
    // Recording changes both the button text and the caption line.
    record->click();
    EXPECT_EQ(record->text(), QStringLiteral("Press shortcut…"));
    EXPECT_EQ(shown(line), QStringLiteral("Press a key combination. *Escape* cancels."));
    // Applies a recorded combination through the controller. The row must then read Ctrl+Alt+K,
    // and Reset must bring back the default and end the recording.
    s.controller->applyShortcut(ShortcutAction::showIsland,
                                ShortcutConfiguration{40, 6144, QStringLiteral("K")});
    EXPECT_TRUE(current->text().contains(QStringLiteral("Ctrl+Alt+K")));
    s.find<QPushButton>(QStringLiteral("showIslandReset"))->click();
    EXPECT_EQ(record->text(), QStringLiteral("Record…"));
    EXPECT_TRUE(current->text().contains(QStringLiteral("Alt+↓")));
    // The line shows an error before anything else.
    const auto l = ShortcutsTab::line(QStringLiteral("recorder"), QStringLiteral("shortcut"), true);
    EXPECT_EQ(l, (ShortcutsTab::Line{QStringLiteral("recorder"), true}));
    EXPECT_EQ(ShortcutsTab::line({}, QStringLiteral("shortcut"), true),
              (ShortcutsTab::Line{QStringLiteral("shortcut"), true}));
}

TEST(SettingsTabs, CaptionsAreReadAsTheirWordsWithoutTheMarkdownMarks) {
    NEEDS_DISPLAY();
    struct Case {
        QString shown;
        QString read;
    };
    const Case cases[] = {
        {QStringLiteral("Works from any app. Include **Ctrl**, **Alt**, or **Super**."),
         QStringLiteral("Works from any app. Include Ctrl, Alt, or Super.")},
        {QStringLiteral("Press a key combination. *Escape* cancels."),
         QStringLiteral("Press a key combination. Escape cancels.")},
        {QStringLiteral("Exact names from the **shortcuts tool** (`tarnwhistle-shortcuts`)."),
         QStringLiteral("Exact names from the shortcuts tool (tarnwhistle-shortcuts).")},
        {QStringLiteral("3 of 10 sites."), QStringLiteral("3 of 10 sites.")},
    };
    // The caption label has no parent, so the unique_ptr owns and deletes it.
    std::unique_ptr<QLabel> label(settingsui::caption());
    // The interface is fetched once. Each setText must still be read back in its new words, so the
    // accessible name is not frozen at creation.
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(label.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->role(), QAccessible::StaticText);
    // Read afresh whenever the caption changes.
    for (const Case& c : cases) {
        label->setText(c.shown);
        EXPECT_EQ(read->text(QAccessible::Name), c.read) << c.shown.toStdString();
    }
}

TEST(SettingsTabs, TheDisplayPickerKeepsADisconnectedChoice) {
    NEEDS_DISPLAY();
    SettingsScene s;
    // The stored display is not among the connected ones, so the picker keeps an extra entry for
    // it.
    s.prefs.setDisplayChoice(QStringLiteral("HDMI-2"));
    s.window();
    auto* picker = s.find<QComboBox>(QStringLiteral("displayChoice"));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Disconnected display"));
    EXPECT_EQ(picker->count(), 3);
    // Looks through every label in the window for the missing-display hint.
    bool missing = false;
    for (auto* l : s.window().findChildren<QLabel*>())
        missing = missing ||
                  l->text() ==
                      QStringLiteral("Display missing — follows your *pointer* until it returns.");
    EXPECT_TRUE(missing);
    // Choosing the first entry stores "follow" and drops the extra entry, leaving two.
    picker->setCurrentIndex(0);
    Q_EMIT picker->activated(0);
    EXPECT_EQ(s.prefs.displayChoice(), QStringLiteral("follow"));
    EXPECT_EQ(picker->count(), 2);
}

TEST(SettingsTabs, TheVolumeShowsWholePercentsAndMuteTurnsTheRowOff) {
    NEEDS_DISPLAY();
    SettingsScene s;
    s.window();
    auto* percent = s.find<QLabel>(QStringLiteral("chimeVolumePercent"));
    auto* slider = s.find<QSlider>(QStringLiteral("chimeVolume"));
    auto* preview = s.find<QPushButton>(QStringLiteral("previewChime"));
    for (const auto& [volume, text] :
         {std::pair{0.655, "65%"}, std::pair{1.0, "100%"}, std::pair{0.0, "0%"}}) {
        s.prefs.setChimeVolume(volume);
        EXPECT_EQ(percent->text(), QLatin1String(text)) << volume;
    }
    // Muting turns off the slider, the percent label and the preview button together.
    s.prefs.setChimeMuted(true);
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_FALSE(percent->isEnabled());
    EXPECT_FALSE(preview->isEnabled());
}

TEST(SettingsTabs, TheFloatingPillSectionFollowsTheStoredStyle) {
    NEEDS_DISPLAY();
    SettingsScene s;
    // The style is set before the window is built, then changed while it is open, to cover both
    // the first show and a live update.
    s.prefs.setIslandStyle(IslandStyle::pill);
    s.window();
    auto* section = s.find<QWidget>(QStringLiteral("pillSection"));
    EXPECT_TRUE(section->isVisibleTo(&s.window()));
    s.prefs.setIslandStyle(IslandStyle::automatic);
    EXPECT_FALSE(section->isVisibleTo(&s.window()));
}

TEST(SettingsTabs, TheAccentFollowsTheModeWhileTheWindowIsOpen) {
    NEEDS_DISPLAY();
    FakeReducedMotion reduced;
    reduced.reduced = true;  // the new tint at once
    SettingsScene s([&](SettingsController::Environment& env) { env.reducedMotion = &reduced; });
    // The mode is chosen before the window is built, so the first accent is rest's colour. The
    // switch to focus happens while the window is open.
    s.model.selectMode(TimerModel::Mode::rest);
    SettingsWindow& window = s.window();
    EXPECT_EQ(window.accent(), modecolors::rest());
    EXPECT_EQ(window.palette().color(QPalette::Highlight), modecolors::rest());
    s.model.selectMode(TimerModel::Mode::focus);
    EXPECT_EQ(window.accent(), modecolors::focus());
    // Every control of the window takes it.
    EXPECT_EQ(s.find<QCheckBox>(QStringLiteral("chimeMuted"))->palette().color(QPalette::Highlight),
              modecolors::focus());
}

TEST(SettingsTabs, ShortcutsTheDesktopHasYetToBindAreNamedWithTheWayToItsSettings) {
    NEEDS_DISPLAY();
    SettingsScene s;
    // The fake desktop offers a way to its settings, and the controller is given the scene's
    // global shortcuts before the window is built.
    s.hotKeys.offersSettings = true;
    s.controller->globalShortcuts = &s.shortcuts;
    s.window();
    auto* box = s.find<QWidget>(QStringLiteral("shortcutsConfirmation"));
    auto* text = s.find<QLabel>(QStringLiteral("shortcutsConfirmationText"));
    auto* open = s.find<QPushButton>(QStringLiteral("shortcutsOpenDesktopSettings"));
    ASSERT_TRUE(box && text && open);
    EXPECT_TRUE(box->isHidden());

    const auto regs = s.hotKeys.registrations();
    // The second registration fails with needsConfirmation. The box then names that registration's
    // action, and the expected message shows it is showIsland.
    Q_EMIT s.hotKeys.registrationFailed(regs[1].ref, regs[1].id, HotKeyError::needsConfirmation());
    EXPECT_FALSE(box->isHidden());
    EXPECT_EQ(text->text(), shortcutConfirmationMessage({ShortcutAction::showIsland}));
    EXPECT_FALSE(open->isHidden());
    open->click();
    EXPECT_EQ(s.hotKeys.settingsOpened, 1);
    // Coming back to the window reads the desktop's bindings again.
    s.controller->settingsWindowDidBecomeKey();
    EXPECT_EQ(s.hotKeys.refreshes, 1);

    // Once the same registration is confirmed, the box hides.
    Q_EMIT s.hotKeys.registrationConfirmed(regs[1].ref, regs[1].id);
    EXPECT_TRUE(box->isHidden());
}

TEST(SettingsTabs, TheDesktopsOwnShortcutsAreAddedAfterAskingShownAndRemoved) {
    NEEDS_DISPLAY();
    SettingsScene s;
    // A managed desktop with a confirmation fake, so adding the shortcuts first asks once.
    FakeDesktopKeyBindings desktop(DesktopKeyBindings::Kind::managed);
    FakeConfirmation confirmation;
    DesktopShortcutBindings bindings(s.prefs, desktop, QStringLiteral("tarnwhistle"),
                                     &confirmation);
    s.controller->desktopBindings = &bindings;
    s.window();
    auto* list = s.find<QLabel>(QStringLiteral("desktopShortcutsList"));
    auto* add = s.find<QPushButton>(QStringLiteral("desktopShortcutsAdd"));
    auto* remove = s.find<QPushButton>(QStringLiteral("desktopShortcutsRemove"));
    ASSERT_TRUE(list && add && remove);
    EXPECT_EQ(list->text(), QStringLiteral("Not added yet."));
    EXPECT_TRUE(remove->isHidden());

    add->click();
    ASSERT_EQ(confirmation.asked.size(), 1);
    // Each line is an action's label followed by its binding as the fake desktop reports it.
    EXPECT_EQ(list->text(), QStringLiteral("Tarnwhistle: Start / pause — 6144+49\n"
                                           "Tarnwhistle: Show island — 2048+125\n"
                                           "Tarnwhistle: Top edge / pill — 6144+35"));
    EXPECT_TRUE(add->isHidden());
    // A shortcut recorded afterwards updates the listed binding while the shortcuts stay
    // installed.
    s.controller->applyShortcut(ShortcutAction::showIsland,
                                ShortcutConfiguration{40, 6144, QStringLiteral("K")});
    EXPECT_TRUE(list->text().contains(QStringLiteral("Show island — 6144+40")));

    // Remove leaves the desktop with no installed bindings and the list back at its empty text.
    remove->click();
    EXPECT_EQ(list->text(), QStringLiteral("Not added yet."));
    EXPECT_TRUE(desktop.installed().isEmpty());
}

TEST(SettingsTabs, TheLinesToPasteFollowTheRecordedShortcutsAndCopy) {
    NEEDS_DISPLAY();
    SettingsScene s;
    // The pasted kind has no confirmation fake; instead it shows lines for the user to paste.
    FakeDesktopKeyBindings desktop(DesktopKeyBindings::Kind::pasted);
    DesktopShortcutBindings bindings(s.prefs, desktop, QStringLiteral("tarnwhistle"), nullptr);
    s.controller->desktopBindings = &bindings;
    s.window();
    auto* lines = s.find<QPlainTextEdit>(QStringLiteral("desktopShortcutsLines"));
    ASSERT_TRUE(lines);
    EXPECT_TRUE(lines->toPlainText().startsWith(
        QStringLiteral("bind 6144+49 tarnwhistle start-or-pause\n")));
    s.controller->applyShortcut(ShortcutAction::startPause,
                                ShortcutConfiguration{40, 6144, QStringLiteral("K")});
    EXPECT_TRUE(lines->toPlainText().startsWith(
        QStringLiteral("bind 6144+40 tarnwhistle start-or-pause\n")));
    s.find<QPushButton>(QStringLiteral("desktopShortcutsCopy"))->click();
    // Copy puts the lines on the clipboard with one trailing newline added.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), bindings.lines() + QLatin1Char('\n'));
}
