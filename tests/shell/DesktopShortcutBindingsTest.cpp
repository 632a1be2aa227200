// The shortcuts as the desktop's own key bindings: what they run, asking before adding them,
// following the recorded shortcuts, removing them, and the lines to paste.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/UserDefaults.h"
#include "platform/fake/FakeConfirmation.h"
#include "platform/fake/FakeDesktopKeyBindings.h"
#include "preferences/AppPreferences.h"
#include "shell/DesktopShortcutBindings.h"

using namespace tw;

namespace {

// Control and Alt together, as the flags of a recorded shortcut.
constexpr quint32 kCtrlAlt = modifier::control | modifier::option;

// Members are built in declaration order, so dir, defaults, preferences, desktop and confirmation
// all exist before bindings takes them.
class DesktopBindings : public ::testing::Test {
protected:
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    AppPreferences preferences{defaults};
    FakeConfirmation confirmation;
    // A managed desktop has its bindings written for it; the pasted kind in the last test is only
    // given lines to paste.
    FakeDesktopKeyBindings desktop{DesktopKeyBindings::Kind::managed};
    DesktopShortcutBindings bindings{preferences, desktop, QStringLiteral("tarnwhistle"),
                                     &confirmation};
};

}  // namespace

TEST_F(DesktopBindings, EachRunsItsActionsCommandWithTheRecordedCombination) {
    // Bindings come in a fixed order, start/pause, show island, then top edge / pill, each running
    // the program word followed by its action's command word.
    const QList<DesktopKeyBinding> wanted = bindings.wanted();
    ASSERT_EQ(wanted.size(), 3);
    EXPECT_EQ(wanted[0], (DesktopKeyBinding{"startPause", "Tarnwhistle: Start / pause",
                                            "tarnwhistle start-or-pause", "6144+49"}));
    EXPECT_EQ(wanted[1].command, "tarnwhistle show-island");
    EXPECT_EQ(wanted[1].trigger, "2048+125");
    EXPECT_EQ(wanted[2].command, "tarnwhistle switch-style");
    EXPECT_EQ(wanted[2].name, "Tarnwhistle: Top edge / pill");

    // A program in a folder with a space is quoted for the shell.
    DesktopShortcutBindings built(preferences, desktop,
                                  QStringLiteral("/home/me/my builds/tarnwhistle"), nullptr);
    // The program path contains a space, so it is wrapped in single quotes before the command word
    // is appended.
    EXPECT_EQ(built.wanted()[0].command, "'/home/me/my builds/tarnwhistle' start-or-pause");
    // A single quote inside a word closes the quoting, adds an escaped quote and reopens it: it's
    // becomes 'it'\''s'.
    EXPECT_EQ(DesktopShortcutBindings::shellWord("it's"), "'it'\\''s'");
    EXPECT_EQ(DesktopShortcutBindings::shellWord("/usr/bin/tarnwhistle"), "/usr/bin/tarnwhistle");
    // A line break ends a command: quoted, even at the very end.
    EXPECT_EQ(DesktopShortcutBindings::shellWord("/usr/bin/tarnwhistle\n"),
              "'/usr/bin/tarnwhistle\n'");
}

TEST_F(DesktopBindings, AddedOnlyAfterTheUserAgreesAndFollowTheRecordedShortcuts) {
    confirmation.answer = false;
    // Declining returns false, leaves nothing added and writes nothing to the desktop. The user is
    // asked exactly once, with each action and its display text listed.
    EXPECT_FALSE(bindings.addAfterAsking());
    EXPECT_FALSE(bindings.isAdded());
    EXPECT_EQ(desktop.writes, 0);
    ASSERT_EQ(confirmation.asked.size(), 1);
    EXPECT_TRUE(confirmation.asked[0].informativeText.contains("Start / pause (Ctrl+Alt+Space)"));
    EXPECT_TRUE(confirmation.asked[0].informativeText.contains("Your other shortcuts stay"));

    confirmation.answer = true;
    ASSERT_TRUE(bindings.addAfterAsking());
    // Once the user agrees, the desktop holds exactly the wanted bindings.
    EXPECT_EQ(bindings.installed(), bindings.wanted());

    // A newly recorded shortcut moves its binding.
    ASSERT_TRUE(preferences.setShortcut(ShortcutAction::showIsland, {40, kCtrlAlt, "K"}));
    // Recording a shortcut in the preferences rewrites the installed binding at once, with no
    // further call on bindings.
    EXPECT_EQ(desktop.installed()[1].trigger, "6144+40");
    EXPECT_EQ(bindings.installed(), bindings.wanted());

    ASSERT_TRUE(bindings.remove());
    EXPECT_FALSE(bindings.isAdded());
    // Once removed, recording changes nothing in the desktop.
    const int writes = desktop.writes;
    ASSERT_TRUE(preferences.setShortcut(ShortcutAction::showIsland, {41, kCtrlAlt, "L"}));
    EXPECT_EQ(desktop.writes, writes);
}

TEST_F(DesktopBindings, AFailedWriteIsReportedUntilOneSucceeds) {
    // A failed write leaves an error message; the next successful add clears it to std::nullopt.
    desktop.failWrites = true;
    EXPECT_FALSE(bindings.addAfterAsking());
    EXPECT_EQ(bindings.error(), QStringLiteral("Couldn't change Desk's keyboard shortcuts."));
    desktop.failWrites = false;
    EXPECT_TRUE(bindings.addAfterAsking());
    EXPECT_EQ(bindings.error(), std::nullopt);
}

TEST_F(DesktopBindings, TheLinesToPasteFollowTheRecordedShortcuts) {
    FakeDesktopKeyBindings pasted(DesktopKeyBindings::Kind::pasted);
    DesktopShortcutBindings lines(preferences, pasted, QStringLiteral("tarnwhistle"), nullptr);
    // One line per binding, joined by line breaks with none after the last.
    EXPECT_EQ(lines.lines(),
              "bind 6144+49 tarnwhistle start-or-pause\n"
              "bind 2048+125 tarnwhistle show-island\n"
              "bind 6144+35 tarnwhistle switch-style");
    // A key the desktop cannot name has no line.
    ASSERT_TRUE(preferences.setShortcut(ShortcutAction::showIsland, {52, kCtrlAlt, "Key 52"}));
    EXPECT_EQ(lines.lines(),
              "bind 6144+49 tarnwhistle start-or-pause\n"
              "bind 6144+35 tarnwhistle switch-style");
    // The pasted kind only produces text; the desktop is never written.
    EXPECT_EQ(pasted.writes, 0);
}
