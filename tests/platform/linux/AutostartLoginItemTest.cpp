// Starting at login through the autostart folder: what counts as registered, the entry written,
// and which copies may write it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/linux/AutostartLoginItem.h"
#include "platform/linux/DesktopEntry.h"

using namespace tw;

namespace {

// Creates the parent folders first, so a test can put an entry into an autostart folder that does
// not exist yet; it succeeds only if the file opened and every byte was written.
bool write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// A missing or unreadable file gives an empty array instead of failing, so a later parse simply
// finds no entry.
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Only keys inside the [Desktop Entry] group switch an entry off: Hidden=true or
// X-GNOME-Autostart-enabled=false mean not registered, the same key under a [Desktop Action] group
// is ignored, and an entry without Exec still counts as enabled.
TEST(AutostartLoginItem, AnEntrySwitchedOffInTheDesktopCountsAsNotRegistered) {
    struct Case {
        const char* name;
        const char* text;  // null: no entry
        LoginItem::Status expected;
    };
    using Status = LoginItem::Status;
    const Case cases[] = {
        {"none", nullptr, Status::notRegistered},
        {"plain", "[Desktop Entry]\nType=Application\nExec=tarnwhistle\n", Status::enabled},
        {"hidden", "[Desktop Entry]\nExec=tarnwhistle\nHidden=true\n", Status::notRegistered},
        {"gnome off", "[Desktop Entry]\nExec=tarnwhistle\nX-GNOME-Autostart-enabled=false\n",
         Status::notRegistered},
        {"gnome on", "[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", Status::enabled},
        {"another group's key", "[Desktop Entry]\nExec=x\n[Desktop Action quit]\nHidden=true\n",
         Status::enabled},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        // Each case gets a fresh temporary folder, so an entry written for one case is never seen
        // by the next.
        AutostartLoginItem item(dir.filePath(QStringLiteral("autostart")),
                                QStringLiteral("/usr/bin/tarnwhistle"));
        // A null text writes no file at all, which is the "none" case.
        if (c.text) {
            ASSERT_TRUE(write(item.entryFile(), c.text)) << c.name;
        }
        EXPECT_EQ(item.status(), c.expected) << c.name;
    }
}

TEST(AutostartLoginItem, RegisteringWritesAnEntryThatRunsThisProgramAndUnregisteringRemovesIt) {
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("my apps/bin/tarnwhistle"));
    AutostartLoginItem item(dir.filePath(QStringLiteral("autostart")), program);
    // The entry file is the application id plus .desktop, directly inside the autostart folder
    // given to the constructor.
    EXPECT_EQ(item.entryFile(),
              dir.filePath(QStringLiteral("autostart/dev.tarnwhistle.app.desktop")));
    // A switched-off entry of the user's is replaced by one that runs.
    ASSERT_TRUE(write(item.entryFile(), "[Desktop Entry]\nExec=old\nHidden=true\n"));
    // registerItem answers nullopt on success and a message otherwise; here it must overwrite the
    // user's hidden entry rather than keep it.
    EXPECT_EQ(item.registerItem(), std::nullopt);
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    // Parsing the written file back shows that the Exec line gives the program path intact, even
    // with the space in "my apps".
    const auto parsed =
        parseDesktopEntry(read(item.entryFile()), QStringLiteral("dev.tarnwhistle.app"), QString());
    ASSERT_EQ(parsed.kind, ParsedDesktopEntry::Kind::application);
    EXPECT_EQ(parsed.entry.program, program);
    EXPECT_EQ(parsed.entry.name, QStringLiteral("Tarnwhistle"));
    EXPECT_EQ(item.unregisterItem(), std::nullopt);
    EXPECT_FALSE(QFile::exists(item.entryFile()));
    // Unregistering when no entry exists is not an error.
    EXPECT_EQ(item.unregisterItem(), std::nullopt);  // nothing to remove
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);

    // A folder that cannot be made: the failure names the entry.
    QTemporaryDir blocked;
    // A plain file where the autostart folder should be makes creating the folder fail.
    ASSERT_TRUE(write(blocked.filePath(QStringLiteral("autostart")), "a file"));
    AutostartLoginItem refused(blocked.filePath(QStringLiteral("autostart")), program);
    const auto failure = refused.registerItem();
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->contains(QStringLiteral("dev.tarnwhistle.app.desktop")));
    // A path with a line break cannot be named by an entry.
    AutostartLoginItem broken(dir.filePath(QStringLiteral("autostart")),
                              QStringLiteral("/opt/a\nb"));
    // A program path holding a line break yields a failure message instead of an entry.
    EXPECT_TRUE(broken.registerItem().has_value());
}

// Paths with a blank, control character, $, " or backslash are quoted; inside quotes those three
// characters get a backslash, which is doubled again by string escaping, so /opt/$HOME/t becomes
// "/opt/\\$HOME/t"; a % is doubled to %% whether quoted or not.
TEST(AutostartLoginItem, ProgramPathsAreQuotedAsTheEntryFormatAsks) {
    struct Case {
        const char* path;
        const char* word;
    };
    const Case cases[] = {
        {"/usr/bin/tarnwhistle", "/usr/bin/tarnwhistle"},
        {"/opt/my apps/tarnwhistle", "\"/opt/my apps/tarnwhistle\""},
        {"/opt/$HOME/t", "\"/opt/\\\\$HOME/t\""},
        {"/opt/a\"b/t", "\"/opt/a\\\\\"b/t\""},
        {"/opt/back\\slash/t", "\"/opt/back\\\\\\\\slash/t\""},
        {"/opt/100%/t", "/opt/100%%/t"},
        {"/opt/form\ffeed/t", "\"/opt/form\ffeed/t\""},  // any blank or control character
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AutostartLoginItem::execWord(QString::fromUtf8(c.path)),
                  QString::fromUtf8(c.word))
            << c.path;
        // What a desktop reads back is the path itself (field codes aside, which the launcher
        // expands).
        if (QByteArray(c.path).contains('%')) continue;
        // entryText answers an optional, empty when the path cannot be written into an entry.
        const auto entry = AutostartLoginItem::entryText(QString::fromUtf8(c.path));
        ASSERT_TRUE(entry.has_value());
        const auto parsed = parseDesktopEntry(*entry, QStringLiteral("x"), QString());
        EXPECT_EQ(parsed.entry.program,
                  QString::fromUtf8(c.path).replace(QStringLiteral("%%"), QStringLiteral("%")))
            << c.path;
    }
}

TEST(AutostartLoginItem, OnlyAnInstalledCopyMayStartAtLogin) {
    QTemporaryDir prefix;
    const QString installed = prefix.filePath(QStringLiteral("bin/tarnwhistle"));
    AutostartLoginItem before(prefix.filePath(QStringLiteral("autostart")), installed);
    EXPECT_FALSE(before.runsFromInstalledCopy());  // a build folder has no desktop entry beside it
    ASSERT_TRUE(
        write(prefix.filePath(QStringLiteral("share/applications/dev.tarnwhistle.app.desktop")),
              "[Desktop Entry]\n"));
    EXPECT_TRUE(before.runsFromInstalledCopy());
    // A program name with no folder in it does not count as installed.
    EXPECT_FALSE(
        AutostartLoginItem(prefix.path(), QStringLiteral("tarnwhistle")).runsFromInstalledCopy());
}
