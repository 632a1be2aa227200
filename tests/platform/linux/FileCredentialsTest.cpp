// The credentials file used where no keyring runs: its format, its modes, its atomic replacement
// and what happens to a damaged file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/SmallTmpfs.h"
#include "common/TestSupport.h"
#include "platform/linux/CredentialFile.h"
#include "platform/linux/FileCredentials.h"

using tw::CredentialFailure;
using tw::CredentialRead;
using tw::FileCredentials;

namespace {

// Two service names, used as item keys within the one shared credentials file.
const QString kHistory = QStringLiteral("dev.tarnwhistle.cloud-history");
const QString kTickTick = QStringLiteral("dev.tarnwhistle.ticktick");

// Unwraps a read that must not fail. If the variant holds a CredentialFailure, a test failure is
// recorded with its detail (streamed only when the check fails) and the result is nullopt. An
// absent item and a failure therefore compare alike, but only the failure fails the test.
std::optional<QByteArray> blob(const CredentialRead& read) {
    const auto* value = std::get_if<std::optional<QByteArray>>(&read);
    EXPECT_NE(value, nullptr) << std::get<CredentialFailure>(read).detail.toStdString();
    return value ? *value : std::nullopt;
}

// Uses lstat, not stat, so a symbolic link reports its own mode and inode rather than its
// target's. The zero-initialised struct is returned as is when the call fails.
struct stat statOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// The mask 07777 keeps the permission bits, including setuid, setgid and sticky, and drops the
// file-type bits.
mode_t modeOf(const QString& path) {
    return statOf(path).st_mode & 07777;
}

// Returns an empty array when the file cannot be opened, for example after it has been moved
// aside.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates, so it replaces the whole credentials file with damaged text. A failed open ends only
// this helper.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Hidden and system entries are listed too, so a leftover temporary file from a replacement would
// show up.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

}  // namespace

// Each case gives the file text, the items decode should still recover, and whether it reports the
// file intact. An item with a value that is not valid base64, is not a string, is beyond Latin-1,
// or has an empty name is dropped alone and clears intact. Text that is not a JSON object yields
// no items at all. An empty object is intact.
TEST(CredentialFile, DecodesWhatItCanAndSaysWhenItHadToLeaveSomethingOut) {
    struct Case {
        const char* name;
        QByteArray text;
        QMap<QString, QByteArray> items;
        bool intact;
    };
    const QList<Case> cases = {
        {"two items", R"({"a": "dG9rZW4=", "b": ""})", {{"a", "token"}, {"b", ""}}, true},
        {"empty object", "{}", {}, true},
        {"not JSON", "{\"a\": ", {}, false},
        {"an array", R"(["dG9rZW4="])", {}, false},
        {"empty file", "", {}, false},
        {"not base64", R"({"a": "dG9rZW4=", "b": "not base64!"})", {{"a", "token"}}, false},
        {"not text", R"({"a": 12, "b": "dG9rZW4="})", {{"b", "token"}}, false},
        {"no name", R"({"": "dG9rZW4="})", {}, false},
        {"beyond Latin-1", R"({"a": "dG9rZW4\u263a"})", {}, false},
    };
    for (const Case& c : cases) {
        const auto decoded = tw::credentialfile::decode(c.text);
        EXPECT_EQ(decoded.items, c.items) << c.name;
        EXPECT_EQ(decoded.intact, c.intact) << c.name;
    }
}

// Round trip through encode and decode. The blob built with an explicit length of 5 keeps its NUL,
// 0xff, newline, quote and backslash bytes. The service name is non-ASCII and one blob is empty.
TEST(CredentialFile, AnyBlobSurvivesTheFile) {
    QMap<QString, QByteArray> items;
    items.insert(kHistory, QByteArray("{\"token\":\"abc\"}"));
    items.insert(kTickTick, QByteArray("\0\xff\n\"\\", 5));
    items.insert(QString::fromUtf8("dev.tarnwhistle.ü"), QByteArray());
    const auto decoded = tw::credentialfile::decode(tw::credentialfile::encode(items));
    EXPECT_TRUE(decoded.intact);
    EXPECT_EQ(decoded.items, items);
}

TEST(FileCredentials, KeepsBlobsPerServiceInAFileOnlyTheUserCanRead) {
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("data/tarnwhistle/credentials"));
    FileCredentials file(folder);

    // Reading or removing what was never written touches nothing.
    EXPECT_EQ(blob(file.read(kHistory)), std::nullopt);
    EXPECT_FALSE(file.remove(kHistory));
    EXPECT_FALSE(QFileInfo::exists(folder));

    // With umask 0, created files would get whatever mode is passed, so 0700 and 0600 must come
    // from the code itself. The old umask is restored before any assertion can end the test.
    const mode_t previous = ::umask(0);  // the modes must not depend on a careful umask
    const auto written = file.write(kHistory, "first");
    ::umask(previous);
    // write returns an optional failure; empty means success, hence ASSERT_FALSE.
    ASSERT_FALSE(written);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(file.filePath()), 0600u);
    EXPECT_EQ(blob(file.read(kHistory)), QByteArray("first"));

    // A second service shares the file; replacing one leaves the other.
    ASSERT_FALSE(file.write(kTickTick, "tick"));
    // A different inode after the write shows the file was replaced, not edited in place.
    const ino_t before = statOf(file.filePath()).st_ino;
    ASSERT_FALSE(file.write(kHistory, "second"));
    EXPECT_NE(statOf(file.filePath()).st_ino, before);  // replaced by a new file, not rewritten
    // Only credentials.json is left, so the replacement's temporary file is gone.
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("credentials.json")});
    EXPECT_EQ(modeOf(file.filePath()), 0600u);
    EXPECT_EQ(blob(file.read(kHistory)), QByteArray("second"));
    EXPECT_EQ(blob(file.read(kTickTick)), QByteArray("tick"));

    // Removing twice succeeds; the file goes with its last item.
    EXPECT_FALSE(file.remove(kHistory));
    EXPECT_FALSE(file.remove(kHistory));
    EXPECT_EQ(blob(file.read(kHistory)), std::nullopt);
    EXPECT_EQ(blob(file.read(kTickTick)), QByteArray("tick"));
    EXPECT_FALSE(file.remove(kTickTick));
    EXPECT_FALSE(QFileInfo::exists(file.filePath()));
}

// The folder and file start with modes readable by others. The read returns the item and leaves
// them at 0700 and 0600.
TEST(FileCredentials, ClosesAFolderOrFileFoundOpen) {
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("credentials"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    FileCredentials file(folder);
    writeAll(file.filePath(), tw::credentialfile::encode({{kHistory, "kept"}}));
    ::chmod(QFile::encodeName(file.filePath()).constData(), 0644);

    EXPECT_EQ(blob(file.read(kHistory)), QByteArray("kept"));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(file.filePath()), 0600u);
}

// With the folder a symbolic link, write returns a failure and read returns a CredentialFailure
// rather than an absent item. Nothing is created in the link's target.
TEST(FileCredentials, RefusesAFolderThatIsALink) {
    QTemporaryDir home;
    const QString elsewhere = home.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString folder = home.filePath(QStringLiteral("credentials"));
    ASSERT_TRUE(QFile::link(elsewhere, folder));
    FileCredentials file(folder);

    EXPECT_TRUE(file.write(kHistory, "secret"));
    EXPECT_TRUE(std::holds_alternative<CredentialFailure>(file.read(kHistory)));
    EXPECT_TRUE(entries(elsewhere).isEmpty());
}

// Each case first writes a valid file, then overwrites it with damaged text. The next read moves
// the damaged file to a name matching *.corrupt-*, keeping its bytes and giving it mode 0600.
// Salvaged items go into a new credentials file; garbage salvages nothing and leaves no file. The
// placeholder item is lost with the damaged file.
TEST(FileCredentials, KeepsADamagedFileAsideAndSalvagesWhatItCan) {
    struct Case {
        const char* name;
        QByteArray text;
        std::optional<QByteArray> history;  // what survives for the history service
        bool fileRemains;                   // whether a new file holds the salvaged items
    };
    const QList<Case> cases = {
        {"garbage", "\x01not json", std::nullopt, false},
        {"one bad entry", R"({"dev.tarnwhistle.cloud-history": "c2FsdmFnZWQ=", "x": 1})",
         QByteArray("salvaged"), true},
    };
    for (const Case& c : cases) {
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("credentials"));
        FileCredentials file(folder);
        ASSERT_FALSE(file.write(kTickTick, "placeholder"));
        writeAll(file.filePath(), c.text);

        EXPECT_EQ(blob(file.read(kHistory)), c.history) << c.name;
        const QStringList aside = QDir(folder).entryList({QStringLiteral("*.corrupt-*")});
        ASSERT_EQ(aside.size(), 1) << c.name;
        const QString asidePath = folder + QLatin1Char('/') + aside.first();
        EXPECT_EQ(readAll(asidePath), c.text) << c.name;
        EXPECT_EQ(modeOf(asidePath), 0600u) << c.name;
        EXPECT_EQ(QFileInfo::exists(file.filePath()), c.fileRemains) << c.name;

        // The store goes on working over the new file.
        ASSERT_FALSE(file.write(kTickTick, "new")) << c.name;
        EXPECT_EQ(blob(file.read(kTickTick)), QByteArray("new")) << c.name;
        EXPECT_EQ(blob(file.read(kHistory)), c.history) << c.name;
        EXPECT_EQ(modeOf(file.filePath()), 0600u) << c.name;
    }
}

TEST(FileCredentials, SalvagedItemsWaitInMemoryWhileTheDiskIsFull) {
    // A 256 KiB filesystem that can be filled. The test is skipped where one cannot be mounted.
    tw::test::SmallTmpfs disk(256 * 1024);
    if (!disk.unavailable().isEmpty()) GTEST_SKIP() << disk.unavailable().toStdString();
    const QString folder = disk.here(QStringLiteral("credentials"));
    FileCredentials file(folder);
    // setDelays(10, 100) sets the retry delays, so the retry can finish within waitUntil's wait.
    file.saveRetry().setDelays(10, 100);
    ASSERT_FALSE(file.write(kTickTick, "placeholder"));
    const QByteArray damaged = R"({"dev.tarnwhistle.cloud-history": "c2FsdmFnZWQ=", "x": 1})";
    writeAll(file.filePath(), damaged);

    // From here the disk is full.
    ASSERT_TRUE(disk.fill());
    // Kept aside (a rename needs no space), and what it held is still there to read.
    EXPECT_EQ(blob(file.read(kHistory)), QByteArray("salvaged"));
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.corrupt-*")}).size(), 1);
    // Salvaged items that could not be saved leave a retry pending, while reads are answered from
    // memory.
    EXPECT_TRUE(file.saveRetry().pending());
    // A new write that does not fit is refused with the reason, and the salvaged items stay.
    const auto refused = file.write(kTickTick, "new");
    // A refused write returns the failure with the system's out-of-space message in its detail.
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->detail.contains(QStringLiteral("No space left on device")))
        << refused->detail.toStdString();
    EXPECT_EQ(blob(file.read(kHistory)), QByteArray("salvaged"));

    // Freeing space lets the retry save. A fresh FileCredentials on the same folder then reads the
    // salvaged item, which shows it reached the disk.
    disk.drain();
    EXPECT_TRUE(tw::test::waitUntil([&] { return !file.saveRetry().pending(); }));
    EXPECT_EQ(blob(FileCredentials(folder).read(kHistory)), QByteArray("salvaged"));
}
