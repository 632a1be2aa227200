#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "common/SmallTmpfs.h"
#include "support/AtomicFile.h"

using namespace tw;

namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Sets the umask for the life of the object.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

}  // namespace

TEST(AtomicFile, AFullDiskLeavesThePreviousFileAndNoTemporaryFile) {
    test::SmallTmpfs disk(256 * 1024);
    if (!disk.unavailable().isEmpty()) GTEST_SKIP() << disk.unavailable().toStdString();
    const QString folder = disk.here(QStringLiteral("config"));
    const QString path = folder + QStringLiteral("/settings.json");
    const QByteArray before(5000, 'a');
    ASSERT_TRUE(writeFileAtomically(path, before));
    ASSERT_TRUE(disk.fill());

    // Smaller than a page, a page, and many pages: none fits anywhere.
    for (const qsizetype size : {qsizetype(1), qsizetype(4096), qsizetype(100000)}) {
        SCOPED_TRACE(size);
        const FileWrite written = writeFileAtomically(path, QByteArray(size, 'b'));
        EXPECT_FALSE(written);
        EXPECT_EQ(written.error, ENOSPC) << written.message().toStdString();
        EXPECT_EQ(contents(path), before);
        EXPECT_EQ(entries(folder), QStringList{QStringLiteral("settings.json")});
    }

    disk.drain();
    const QByteArray after(100000, 'c');
    EXPECT_TRUE(writeFileAtomically(path, after));
    EXPECT_EQ(contents(path), after);
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("settings.json")});
}

TEST(AtomicFile, FoldersAreTheUsersAloneWhateverTheUmask) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const ScopedUmask open(0);
    const QString path = home.filePath(QStringLiteral("config/tarnwhistle/settings.json"));
    ASSERT_TRUE(writeFileAtomically(path, "{}"));
    EXPECT_EQ(modeOf(home.filePath(QStringLiteral("config"))), 0700u);
    EXPECT_EQ(modeOf(home.filePath(QStringLiteral("config/tarnwhistle"))), 0700u);
    EXPECT_EQ(modeOf(path), 0600u);

    const QString data = home.filePath(QStringLiteral("data/tarnwhistle"));
    ASSERT_TRUE(makePrivateFolders(data));
    EXPECT_EQ(modeOf(home.filePath(QStringLiteral("data"))), 0700u);
    EXPECT_EQ(modeOf(data), 0700u);
    // A folder that is there already stays as it is.
    ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 0750), 0);
    ASSERT_TRUE(makePrivateFolders(data));
    EXPECT_EQ(modeOf(data), 0750u);
}

TEST(AtomicFile, KeepsTheModeItIsAskedToKeepAndFollowsALink) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const ScopedUmask usual(022);
    const QString shared = home.filePath(QStringLiteral("shared.txt"));
    ASSERT_TRUE(writeFileAtomically(shared, "one", FileAccess::asBefore));
    EXPECT_EQ(modeOf(shared), 0644u);
    ASSERT_TRUE(
        QFile::setPermissions(shared, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    ASSERT_TRUE(writeFileAtomically(shared, "two", FileAccess::asBefore));
    EXPECT_EQ(modeOf(shared), 0640u);
    ASSERT_TRUE(writeFileAtomically(shared, "three"));
    EXPECT_EQ(modeOf(shared), 0600u);
    const QString script = home.filePath(QStringLiteral("script"));
    ASSERT_TRUE(writeFileAtomically(script, "#!/bin/sh\n", FileAccess::ownerExecutable));
    EXPECT_EQ(modeOf(script), 0700u);

    // A settings file kept elsewhere through a link: the file is replaced, the link stays.
    const QString link = home.filePath(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(shared, link));
    ASSERT_TRUE(writeFileAtomically(link, "four"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contents(shared), QByteArray("four"));
}
