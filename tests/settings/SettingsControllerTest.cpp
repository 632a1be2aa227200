// The settings controller: starting at login, the hidden-app picker's additions, the windows,
// the shortcut recorder on real key presses, and the diagnostics notes.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "common/TestSupport.h"
#include "settings/HiddenAppPicker.h"
#include "settings/SettingsControllerFixture.h"
#include "timer/TestimonialStore.h"

using namespace tw;
using tw::test::SettingsScene;

namespace {

// True only when the running application is a QApplication, which tests that make widgets need.
bool hasDisplay() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// A macro rather than a function: GTEST_SKIP returns from the function it is written in, so it
// must expand inside the test body itself.
#define NEEDS_DISPLAY() \
    if (!hasDisplay()) GTEST_SKIP() << "needs the test desktop (run under scripts/with-desktop)"

}  // namespace

TEST(SettingsController, LaunchAtLoginNeedsAnInstalledCopyAndChangesOnlyWhatDiffers) {
    using Status = LoginItem::Status;
    struct Case {
        const char* name;
        bool installed;
        Status before;
        bool on;
        std::optional<QString> failure;
        int registrations, unregistrations;
        Status after;
        std::optional<QString> error;
    };
    const QString install = SettingsController::installFirstMessage();
    const QString denied = QStringLiteral("Could not write the startup entry.");
    // Each row: name, whether an installed copy exists, the status before, the switch asked for,
    // the failure the fake gives, the expected register and unregister calls, the status after,
    // and the error. A copy that is not installed makes no calls and shows the install message. A
    // status already matching the request, including "requires approval" for on, makes no call. A
    // refusal leaves the status as it was and shows the fake's failure text.
    const Case cases[] = {
        {"build copy, on",
         false,
         Status::notRegistered,
         true,
         {},
         0,
         0,
         Status::notRegistered,
         install},
        {"build copy, off", false, Status::enabled, false, {}, 0, 0, Status::enabled, install},
        {"on", true, Status::notRegistered, true, {}, 1, 0, Status::enabled, {}},
        {"off", true, Status::enabled, false, {}, 0, 1, Status::notRegistered, {}},
        {"on again", true, Status::enabled, true, {}, 0, 0, Status::enabled, {}},
        {"waiting for approval counts as on",
         true,
         Status::requiresApproval,
         true,
         {},
         0,
         0,
         Status::requiresApproval,
         {}},
        {"refused", true, Status::notRegistered, true, denied, 1, 0, Status::notRegistered, denied},
    };
    for (const Case& c : cases) {
        SettingsScene s;
        s.loginItem.installed = c.installed;
        s.loginItem.current = c.before;
        s.loginItem.failure = c.failure;
        // Reads the fake's status first, so the controller compares the request against the row's
        // "before" status.
        s.controller->refreshLoginStatus();
        s.controller->setLaunchAtLogin(c.on);
        EXPECT_EQ(s.loginItem.registrations, c.registrations) << c.name;
        EXPECT_EQ(s.loginItem.unregistrations, c.unregistrations) << c.name;
        EXPECT_EQ(s.controller->loginStatus(), c.after) << c.name;
        EXPECT_EQ(s.controller->loginError(), c.error) << c.name;
    }
    // Without any way to start at login, the same message.
    SettingsScene none([](SettingsController::Environment& env) { env.loginItem = nullptr; });
    none.controller->setLaunchAtLogin(true);
    EXPECT_EQ(none.controller->loginError(), install);
    EXPECT_FALSE(none.controller->launchesAtLogin());
}

TEST(SettingsController, HiddenAppsAreAddedFromTheInstalledApplications) {
    SettingsScene s;
    // One app has an empty name, and one hidden entry is marked not launchable. These are the last
    // two cases below.
    s.applications.applications.append(
        SettingsScene::app(QStringLiteral("org.example.Tool"), QString()));
    s.applications.hidden = {
        SettingsScene::app(QStringLiteral("org.example.Link"), QStringLiteral("Link"), false)};
    struct Case {
        const char* id;
        std::optional<QString> error;
    };
    const QString notAnApp = QStringLiteral("That doesn't look like an app.");
    // The order matters: the second "slack" is a duplicate only because the first one succeeded.
    // Each success clears the previous message back to nullopt.
    const Case cases[] = {
        {"slack", {}},
        {"slack", QStringLiteral("Slack is already in the list.")},
        {"dev.tarnwhistle.app", QStringLiteral("Tarnwhistle can't hide itself.")},
        {"org.example.Missing", notAnApp},
        {"org.example.Link", notAnApp},  // installed, but runs no program
        {"org.example.Tool", {}},        // no name: listed under its identifier
        {"org.gnome.TextEditor", {}},
    };
    for (const Case& c : cases) {
        s.controller->addHiddenApp(QLatin1String(c.id));
        EXPECT_EQ(s.controller->hiddenAppError(), c.error) << c.id;
    }
    // Stored in the order they were added. The nameless app is stored under its identifier as its
    // name.
    const HiddenApps expected{
        {QStringLiteral("slack"), QStringLiteral("Slack")},
        {QStringLiteral("org.example.Tool"), QStringLiteral("org.example.Tool")},
        {QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")}};
    EXPECT_EQ(s.prefs.hiddenApps(), expected);

    // The list holds five at most; removing one clears the message.
    s.prefs.addHiddenApp(QStringLiteral("a"), QStringLiteral("A"));
    s.prefs.addHiddenApp(QStringLiteral("b"), QStringLiteral("B"));
    s.applications.applications.append(
        SettingsScene::app(QStringLiteral("c"), QStringLiteral("C")));
    s.controller->addHiddenApp(QStringLiteral("c"));
    EXPECT_EQ(s.controller->hiddenAppError(),
              QStringLiteral("The limit is 5 hidden apps. Remove one to add another."));
    s.controller->removeHiddenApp(QStringLiteral("a"));
    EXPECT_EQ(s.controller->hiddenAppError(), std::nullopt);
    EXPECT_EQ(s.prefs.hiddenApps().size(), 4);
}

TEST(SettingsController, ThePickerAddsTheApplicationChosenInIt) {
    NEEDS_DISPLAY();
    SettingsScene s;
    // The window is made first so the picker is created under it and `findChild` on the window
    // finds it.
    s.window();
    s.controller->chooseHiddenApp();
    auto* picker = s.window().findChild<HiddenAppPicker*>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->windowTitle(), QStringLiteral("Choose an app to hide while focusing"));
    // Listed by name; the search narrows by name or identifier.
    ASSERT_EQ(picker->list()->count(), 3);
    // Typing "sla" narrows the list and makes Slack the current item, which the Add button then
    // takes.
    QTest::keyClicks(picker->search(), QStringLiteral("sla"));
    ASSERT_EQ(picker->list()->currentItem()->text(), QStringLiteral("Slack"));
    picker->findChild<QPushButton*>(QStringLiteral("pickerAdd"))->click();
    EXPECT_EQ(s.prefs.hiddenApps(),
              (HiddenApps{{QStringLiteral("slack"), QStringLiteral("Slack")}}));
    // Choosing itself is refused with its message.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    s.controller->chooseHiddenApp();
    picker = s.window().findChild<HiddenAppPicker*>();
    ASSERT_NE(picker, nullptr);
    QTest::keyClicks(picker->search(), QStringLiteral("tarnwhistle"));
    // Return on the list picks the current item, as the Add button does.
    QTest::keyClick(picker->list(), Qt::Key_Return);
    EXPECT_EQ(s.controller->hiddenAppError(), QStringLiteral("Tarnwhistle can't hide itself."));
    EXPECT_EQ(s.prefs.hiddenApps().size(), 1);
}

TEST(SettingsController, TheSettingsWindowIsMadeOnceAndOpensWithTheQuickGuideExpanded) {
    NEEDS_DISPLAY();
    SettingsScene s;
    s.controller->show();
    SettingsWindow* first = s.controller->settingsWindow();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(first->size(), QSize(520, 560));
    // The guide is collapsed and the tab changed while the window is open. Reopening must expand
    // the guide again but keep the tab.
    s.prefs.setQuickGuideExpanded(false);
    s.controller->setSelectedTab(SettingsTab::focus);
    first->close();
    s.controller->show();
    EXPECT_EQ(s.controller->settingsWindow(), first);
    EXPECT_TRUE(s.prefs.quickGuideExpanded());
    // The open tab survives closing.
    EXPECT_EQ(first->tabs()->currentIndex(), int(SettingsTab::focus));
}

TEST(SettingsController, ClosingOrLeavingTheWindowEndsARecording) {
    NEEDS_DISPLAY();
    SettingsScene s;
    s.window();
    s.controller->startRecording(ShortcutAction::startPause);
    ASSERT_EQ(s.prefs.recordingShortcut(), ShortcutAction::startPause);
    // Losing key focus ends the recording, and so does closing the window below; `isRecording`
    // then reads false.
    s.controller->settingsWindowDidResignKey();
    EXPECT_EQ(s.prefs.recordingShortcut(), std::nullopt);
    s.controller->startRecording(ShortcutAction::startPause);
    s.window().close();
    EXPECT_EQ(s.prefs.recordingShortcut(), std::nullopt);
    EXPECT_FALSE(s.controller->isRecording());
}

TEST(SettingsController, TheRecorderTakesKeyPressesOfTheSettingsWindow) {
    NEEDS_DISPLAY();
    SettingsScene s;
    bool quit = false;
    s.controller->onQuit = [&] { quit = true; };
    SettingsWindow& window = s.window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, tw::test::kEventWaitMs));
    const auto press = [&](QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(target, key, modifiers);
        // The recording hooks run queued, so each press is followed by event processing before the
        // checks.
        QCoreApplication::processEvents();  // the recording hooks run queued
    };
    const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;

    // While recording, no hot key is held, so that the combination reaches the window.
    s.controller->startRecording(ShortcutAction::showIsland);
    QCoreApplication::processEvents();
    EXPECT_EQ(s.hotKeys.registrations().size(), 0);
    // Another action's combination is refused and ends the recording.
    press(&window, Qt::Key_Space, ctrlAlt);
    EXPECT_EQ(s.prefs.shortcutError(), QStringLiteral("Already used for start / pause."));
    EXPECT_EQ(s.prefs.recordingShortcut(), std::nullopt);
    EXPECT_EQ(s.prefs.shortcut(ShortcutAction::showIsland),
              defaultShortcut(ShortcutAction::showIsland));
    EXPECT_EQ(s.hotKeys.registrations().size(), 3);

    // A letter alone: the hint, and recording goes on.
    s.controller->startRecording(ShortcutAction::startPause);
    EXPECT_EQ(s.prefs.shortcutError(), std::nullopt);
    // A letter with no modifier shows the hint but keeps recording.
    press(&window, Qt::Key_K, Qt::NoModifier);
    EXPECT_EQ(s.controller->recorderError(), shortcutRecorderHint());
    EXPECT_EQ(s.prefs.recordingShortcut(), ShortcutAction::startPause);
    // A press in another window is not the recorder's.
    QWidget other;
    // Shown without activation, so the settings window stays active. A press sent to this other
    // widget is ignored.
    other.setAttribute(Qt::WA_ShowWithoutActivating);
    other.show();
    press(&other, Qt::Key_K, ctrlAlt);
    EXPECT_EQ(s.prefs.recordingShortcut(), ShortcutAction::startPause);
    // Escape alone ends it without a change.
    press(&window, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(s.prefs.recordingShortcut(), std::nullopt);
    EXPECT_EQ(s.controller->recorderError(), std::nullopt);
    EXPECT_EQ(s.prefs.shortcut(ShortcutAction::startPause),
              defaultShortcut(ShortcutAction::startPause));

    // A valid combination is stored and registered; the window's own Ctrl+Q does not quit.
    s.controller->startRecording(ShortcutAction::startPause);
    press(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(quit);
    // The recorded Ctrl+Q is stored with these numbers, and the fake hot keys must hold the same
    // pair. Taking it as a recording also keeps the window's Ctrl+Q from quitting.
    const ShortcutConfiguration ctrlQ{12, 4096, QStringLiteral("Q")};
    EXPECT_EQ(s.prefs.shortcut(ShortcutAction::startPause), ctrlQ);
    EXPECT_TRUE(s.hotKeys.isRegistered(12, 4096));
    EXPECT_EQ(s.prefs.recordingShortcut(), std::nullopt);
    // Not recording, Ctrl+Q quits from the window.
    press(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(quit);
}

TEST(SettingsController, ResetEndsTheRecordingAndGivesTheDefaultBack) {
    NEEDS_DISPLAY();
    SettingsScene s;
    // A non-default combination is applied first, so the reset has something to undo. Afterwards
    // the default's pair is registered again.
    s.controller->applyShortcut(ShortcutAction::showIsland,
                                ShortcutConfiguration{40, 6144, QStringLiteral("K")});
    s.controller->startRecording(ShortcutAction::showIsland);
    s.controller->resetShortcut(ShortcutAction::showIsland);
    QCoreApplication::processEvents();
    EXPECT_EQ(s.prefs.recordingShortcut(), std::nullopt);
    EXPECT_EQ(s.prefs.shortcut(ShortcutAction::showIsland),
              defaultShortcut(ShortcutAction::showIsland));
    EXPECT_TRUE(s.hotKeys.isRegistered(125, 2048));
}

// Time moves only by `clock.advance`. A note shown at 0 s is still there at 3.9 s and gone at
// exactly 4 s.
TEST(SettingsController, ANoteLastsFourSecondsAndANewerOneItsFullTime) {
    SettingsScene s;
    const QString copied = QStringLiteral("Copied.");
    s.controller->showNote(copied);
    s.clock.advance(3.9);
    EXPECT_EQ(s.controller->diagnosticsNote(), copied);
    s.clock.advance(0.1);
    EXPECT_EQ(s.controller->diagnosticsNote(), std::nullopt);

    // A second note (the same words, as saving twice gives) two seconds after the first.
    s.controller->showNote(copied);
    s.clock.advance(2);
    s.controller->showNote(copied);
    s.clock.advance(3);
    EXPECT_EQ(s.controller->diagnosticsNote(), copied);
    s.clock.advance(1);
    EXPECT_EQ(s.controller->diagnosticsNote(), std::nullopt);
}

TEST(SettingsController, TheReportIsCopiedOrSavedAndTheQuotesCopied) {
    NEEDS_DISPLAY();
    QTemporaryDir dir;
    std::optional<QString> answer;
    int asked = 0;
    // The clock reads the scheduler it came from, which lives as long as the store.
    FakeScheduler scheduler;
    TestimonialStore quotes(scheduler.clock(), dir.filePath(QStringLiteral("q.json")));
    // The chooser counts its calls and checks the suggested file name. It returns whatever
    // `answer` holds, and nullopt acts as a cancel.
    SettingsScene s([&](SettingsController::Environment& env) {
        env.chooseSaveFile = [&](const QString& suggested) {
            ++asked;
            EXPECT_EQ(suggested, QStringLiteral("Tarnwhistle-diagnostics.txt"));
            return answer;
        };
        env.dataFolder = dir.filePath(QStringLiteral("data/tarnwhistle"));
        env.testimonials = &quotes;
    });
    QClipboard* clipboard = QGuiApplication::clipboard();
    s.controller->copyDiagnostics();
    EXPECT_TRUE(clipboard->text().startsWith(QStringLiteral("Tarnwhistle diagnostics\n")));
    // The context line reports the open tab (General) and the idle timer.
    EXPECT_TRUE(
        clipboard->text().contains(QStringLiteral("Context    General tab, timer not running")));
    EXPECT_EQ(s.controller->diagnosticsNote(),
              QStringLiteral("Copied. Paste it into the feedback form's Diagnostics field."));

    // Saved twice under one name: replaced, the same note; a cancel does nothing.
    const QString path = dir.filePath(QStringLiteral("Tarnwhistle-diagnostics.txt"));
    answer = path;
    // Saving to the same path twice overwrites the file and gives the same note each time.
    for (int i = 0; i < 2; ++i) {
        s.controller->saveDiagnostics();
        EXPECT_EQ(s.controller->diagnosticsNote(),
                  QStringLiteral("Saved to Tarnwhistle-diagnostics.txt."));
    }
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().startsWith("Tarnwhistle diagnostics\n"));
    // The failure note waits 4 s to clear. The cancel after that asks once more, for a fourth call
    // (two saves, the failure, the cancel), and shows no note.
    answer = QStringLiteral("/proc/tarnwhistle-report.txt");  // not writable
    s.controller->saveDiagnostics();
    EXPECT_EQ(s.controller->diagnosticsNote(), QStringLiteral("Could not save the report."));
    s.clock.advance(4);
    answer.reset();
    s.controller->saveDiagnostics();
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(s.controller->diagnosticsNote(), std::nullopt);

    // The data folder is made when missing and handed to the file manager.
    s.controller->revealDataFolder();
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("data/tarnwhistle"))).isDir());
    ASSERT_EQ(s.urls.opened.size(), 1);
    EXPECT_EQ(s.urls.opened.front(),
              QUrl::fromLocalFile(dir.filePath(QStringLiteral("data/tarnwhistle"))));

    // Only the quote that allows quoting reaches the clipboard, and the note is the quote export's
    // own singular note.
    quotes.add(QStringLiteral("Kept me on track."), true);
    quotes.add(QStringLiteral("Private."), false);
    s.controller->copyQuotes();
    EXPECT_TRUE(clipboard->text().contains(QStringLiteral("1. \"Kept me on track.\"")));
    EXPECT_FALSE(clipboard->text().contains(QStringLiteral("Private.")));
    EXPECT_EQ(s.controller->diagnosticsNote(),
              QStringLiteral("Copied 1 cleared quote."));
}
