// GNOME's custom keyboard shortcuts through real GSettings, with gnome-settings-daemon's own
// schemas, kept in a keyfile in a temporary folder instead of the desktop's dconf. What the
// program wrote is read back with the `gsettings` tool, as GNOME's settings would read it.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "common/TestSupport.h"
#include "platform/KeyModifiers.h"
#include "platform/linux/gnome/GnomeKeyBindings.h"

using tw::DesktopKeyBinding;
using tw::GnomeKeyBindings;
using tw::test::waitUntil;

namespace {

// Schema that holds the list of custom shortcut paths; each shortcut's own keys use the
// relocatable form built in binding() and setBinding().
const QString kSchema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
// Every custom shortcut path starts with this and ends in a slash; the tests expect ours as
// tarnwhistle-<first field of the binding>/ next to the user's custom0/.
const QString kBase =
    QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/");
constexpr quint32 kCtrlAlt = tw::modifier::control | tw::modifier::option;

class GnomeKeyBindingsTest : public ::testing::Test {
protected:
    // Seeds the keyfile with the user's shortcut before GnomeKeyBindings is created, so every test
    // can check that it stays first in the list and is never changed.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The user's own shortcut, made as GNOME's settings make one.
        gsettings({"set", kSchema, "custom-keybindings", "['" + kBase + "custom0/']"});
        setBinding(kBase + "custom0/", "name", "Terminal");
        setBinding(kBase + "custom0/", "command", "foot");
        setBinding(kBase + "custom0/", "binding", "<Super>Return");
        // The object is pointed at the same keyfile that gsettings writes; a null result fails
        // every test with the message below.
        bindings = GnomeKeyBindings::create({keyfile()});
        ASSERT_TRUE(bindings) << "gnome-settings-daemon's schemas are not installed";
    }

    // gsettings() sets XDG_CONFIG_HOME to dir and picks the keyfile backend, so this is the file
    // both sides share.
    QString keyfile() const { return dir.filePath(QStringLiteral("glib-2.0/settings/keyfile")); }

    // Runs the gsettings tool on the test's keyfile; answers its output.
    QString gsettings(const QStringList& arguments) const {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("gsettings"), arguments);
        // Waits with no timeout; a gsettings that fails still returns its output, but the test is
        // marked failed with its stderr.
        EXPECT_TRUE(process.waitForFinished(-1));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
        // Trimmed of the trailing newline; string values come back in GVariant text, quoted, e.g.
        // 'Terminal'.
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    QString binding(const QString& path, const QString& key) const {
        return gsettings({"get", kSchema + ".custom-keybinding:" + path, key});
    }
    void setBinding(const QString& path, const QString& key, const QString& value) const {
        gsettings({"set", kSchema + ".custom-keybinding:" + path, key, value});
    }
    QString list() const { return gsettings({"get", kSchema, "custom-keybindings"}); }

    QTemporaryDir dir;
    std::unique_ptr<GnomeKeyBindings> bindings;
};

// Three shortcuts of the program's own; the tests expect them to be written in this order, after
// custom0/.
const QList<DesktopKeyBinding> kThree = {
    {"startPause", "Tarnwhistle: Start / pause", "tarnwhistle start-or-pause",
     "<Control><Alt>space"},
    {"showIsland", "Tarnwhistle: Show island", "tarnwhistle show-island", "<Alt>Down"},
    {"toggleStyle", "Tarnwhistle: Top edge / pill", "tarnwhistle switch-style", "<Control><Alt>p"},
};

}  // namespace

TEST_F(GnomeKeyBindingsTest, TriggersAreGnomeAccelerators) {
    using tw::modifier::command;
    using tw::modifier::shift;
    // Modifiers come out in a fixed order, Control before Alt, and Shift before Super below,
    // whatever the order in the mask.
    EXPECT_EQ(bindings->trigger(49, kCtrlAlt), "<Control><Alt>space");
    EXPECT_EQ(bindings->trigger(125, tw::modifier::option), "<Alt>Down");
    EXPECT_EQ(bindings->trigger(35, kCtrlAlt), "<Control><Alt>p");
    EXPECT_EQ(bindings->trigger(96, command | shift), "<Shift><Super>F5");
    // An unknown key gives an empty string, not an accelerator with just modifiers.
    EXPECT_EQ(bindings->trigger(52, kCtrlAlt), "");  // not in the key table
}

TEST_F(GnomeKeyBindingsTest, AddsShowsReplacesAndRemovesOnlyItsOwnBindings) {
    // custom0/ exists already but is not counted: installed() answers only the program's own
    // shortcuts.
    EXPECT_TRUE(bindings->installed().isEmpty());

    ASSERT_TRUE(bindings->install(kThree));
    EXPECT_EQ(list(), "['" + kBase + "custom0/', '" + kBase + "tarnwhistle-startPause/', '" +
                          kBase + "tarnwhistle-showIsland/', '" + kBase +
                          "tarnwhistle-toggleStyle/']");
    EXPECT_EQ(binding(kBase + "tarnwhistle-startPause/", "binding"), "'<Control><Alt>space'");
    EXPECT_EQ(binding(kBase + "tarnwhistle-startPause/", "command"),
              "'tarnwhistle start-or-pause'");
    EXPECT_EQ(binding(kBase + "tarnwhistle-showIsland/", "name"), "'Tarnwhistle: Show island'");
    // Reading back gives exactly what was installed, name, command and trigger alike.
    EXPECT_EQ(bindings->installed(), kThree);

    // A re-recorded shortcut replaces ours; one left out goes, keys and all.
    QList<DesktopKeyBinding> two = kThree.mid(0, 2);
    // The second shortcut gets a new trigger and the third is left out, so this one install both
    // replaces and removes.
    two[1].trigger = QStringLiteral("<Control><Alt>i");
    ASSERT_TRUE(bindings->install(two));
    EXPECT_EQ(bindings->installed(), two);
    EXPECT_EQ(binding(kBase + "tarnwhistle-showIsland/", "binding"), "'<Control><Alt>i'");
    // Its keys are reset, not merely unlisted: gsettings then answers the schema default, an empty
    // string.
    EXPECT_EQ(binding(kBase + "tarnwhistle-toggleStyle/", "binding"), "''");
    EXPECT_EQ(list(), "['" + kBase + "custom0/', '" + kBase + "tarnwhistle-startPause/', '" +
                          kBase + "tarnwhistle-showIsland/']");

    ASSERT_TRUE(bindings->removeAll());
    EXPECT_TRUE(bindings->installed().isEmpty());
    EXPECT_EQ(list(), "['" + kBase + "custom0/']");
    EXPECT_EQ(binding(kBase + "tarnwhistle-startPause/", "command"), "''");
    // The user's own shortcut is untouched throughout.
    EXPECT_EQ(binding(kBase + "custom0/", "name"), "'Terminal'");
    EXPECT_EQ(binding(kBase + "custom0/", "command"), "'foot'");
    EXPECT_EQ(binding(kBase + "custom0/", "binding"), "'<Super>Return'");
}

TEST_F(GnomeKeyBindingsTest, ABindingRemovedInGnomesSettingsIsNoticed) {
    ASSERT_TRUE(bindings->install(kThree));
    // Spy made after install, so only the outside change below can fill it.
    QSignalSpy changed(bindings.get(), &GnomeKeyBindings::installedChanged);
    // GNOME's settings remove one of ours.
    gsettings({"set", kSchema, "custom-keybindings",
               "['" + kBase + "custom0/', '" + kBase + "tarnwhistle-showIsland/']"});
    // The change reaches the object through GSettings watching the keyfile, so it is polled for
    // rather than expected at once.
    ASSERT_TRUE(waitUntil([&] { return !changed.isEmpty(); }));
    // Only the shortcut still in GNOME's list is reported; the one removed outside is not put
    // back.
    EXPECT_EQ(bindings->installed(), QList<DesktopKeyBinding>{kThree[1]});
}
