// Every file the program writes, on a disk that runs full: the write that does not fit leaves
// the previous file as it was (what a start after a kill would read), and the writers that keep
// their data in memory write it once space is back.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <functional>
#include <memory>

#include "common/SmallTmpfs.h"
#include "common/TestSupport.h"
#include "platform/UserDefaults.h"
#include "platform/linux/FileCredentials.h"
#include "support/AtomicFile.h"
#include "support/SaveRetry.h"
#include "timer/DriftLog.h"
#include "timer/TestimonialStore.h"
#include "widget/FocusWidgetSnapshot.h"

using namespace tw;

namespace {

Instant wallClock() {
    return Instant::fromUnix(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One writer of the program over a folder: its n-th change, and what a fresh start reads back
// from the file (the number of the change it holds, -1 when it holds none).
struct Writer {
    virtual ~Writer() = default;
    virtual QString file() const = 0;
    // Whether the change was reported as stored (only the credentials say; the others always
    // go on).
    virtual bool change(int n) = 0;
    virtual int readBack() const = 0;
    // The retries of a writer that keeps its data in memory; none for one whose caller is told.
    virtual SaveRetry* retry() { return nullptr; }
};

// The standard suite and the group suite that the desktop widget reads.
struct Defaults : Writer {
    Defaults(QString path, QString key) : suite(path), key(std::move(key)) {}
    QString file() const override { return suite.filePath(); }
    bool change(int n) override {
        suite.setData(key, QByteArray::number(n));
        return true;
    }
    int readBack() const override {
        const auto values = UserDefaults::decode(contents(file()));
        if (!values) return -1;
        return values->value(key).toByteArray().toInt();
    }
    SaveRetry* retry() override { return &suite.saveRetry(); }
    UserDefaults suite;
    QString key;
};

struct Drifts : Writer {
    explicit Drifts(const QString& path) : log(path, wallClock()) {}
    QString file() const override { return log.filePath(); }
    bool change(int) override {
        log.record(QStringLiteral("news.example"), wallClock());
        return true;
    }
    int readBack() const override {
        const auto days = DriftLog::decode(contents(file()));
        if (!days) return -1;
        int total = 0;
        for (const auto& sites : *days) total += int(sites.value(QStringLiteral("news.example")));
        return total;
    }
    SaveRetry* retry() override { return &log.saveRetry(); }
    DriftLog log;
};

struct Testimonials : Writer {
    explicit Testimonials(const QString& path) : store(wallClock, path) {}
    QString file() const override { return store.fileURL(); }
    bool change(int n) override {
        store.add(QStringLiteral("Sentence %1.").arg(n), true);
        return true;
    }
    int readBack() const override {
        const auto entries = TestimonialStore::decode(contents(file()));
        return entries ? int(entries->size()) : -1;
    }
    SaveRetry* retry() override { return &store.saveRetry(); }
    TestimonialStore store;
};

struct Credentials : Writer {
    explicit Credentials(const QString& folder) : store(folder) {}
    QString file() const override { return store.filePath(); }
    bool change(int n) override {
        return !store.write(QStringLiteral("dev.tarnwhistle.cloud"), QByteArray::number(n));
    }
    int readBack() const override {
        FileCredentials fresh(store.folder());
        const CredentialRead read = fresh.read(QStringLiteral("dev.tarnwhistle.cloud"));
        const auto* found = std::get_if<std::optional<QByteArray>>(&read);
        return found && *found ? (*found)->toInt() : -1;
    }
    FileCredentials store;
};

struct Row {
    const char* name;
    std::function<std::unique_ptr<Writer>(const QString& folder)> make;
};

}  // namespace

TEST(FullDisk, EveryWriterKeepsItsFileAndWritesAgainWhenSpaceReturns) {
    test::SmallTmpfs disk(512 * 1024);
    if (!disk.unavailable().isEmpty()) GTEST_SKIP() << disk.unavailable().toStdString();
    const Row rows[] = {
        {"standard defaults",
         [](const QString& f) {
             return std::make_unique<Defaults>(f + QStringLiteral("/dev.tarnwhistle.app.json"),
                                               QStringLiteral("weeklyFocusHistory"));
         }},
        {"group defaults",
         [](const QString& f) {
             return std::make_unique<Defaults>(
                 f + QStringLiteral("/group.dev.tarnwhistle.app.json"),
                 QLatin1String(FocusWidgetSnapshot::kDefaultsKey));
         }},
        {"drift log",
         [](const QString& f) {
             return std::make_unique<Drifts>(f + QStringLiteral("/drift-log.json"));
         }},
        {"testimonials",
         [](const QString& f) {
             return std::make_unique<Testimonials>(f + QStringLiteral("/testimonials.json"));
         }},
        {"credentials",
         [](const QString& f) {
             return std::make_unique<Credentials>(f + QStringLiteral("/credentials"));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString folder = disk.here(QString::fromLatin1(row.name).replace(u' ', u'-'));
        std::unique_ptr<Writer> writer = row.make(folder);
        ASSERT_TRUE(writer->change(1));
        ASSERT_EQ(writer->readBack(), 1);
        const QByteArray before = contents(writer->file());
        const QStringList files = QDir(QFileInfo(writer->file()).absolutePath())
                                      .entryList(QDir::Files | QDir::Hidden, QDir::Name);
        if (SaveRetry* retry = writer->retry()) retry->setDelays(20, 200);

        ASSERT_TRUE(disk.fill());
        const bool stored = writer->change(2);
        // The previous file, byte for byte, and no temporary file beside it.
        EXPECT_EQ(contents(writer->file()), before);
        EXPECT_EQ(writer->readBack(), 1);
        EXPECT_EQ(QDir(QFileInfo(writer->file()).absolutePath())
                      .entryList(QDir::Files | QDir::Hidden, QDir::Name),
                  files);

        if (SaveRetry* retry = writer->retry()) {
            EXPECT_TRUE(retry->pending());
            disk.drain();
            EXPECT_TRUE(test::waitUntil([&] { return !retry->pending(); }));
            EXPECT_EQ(writer->readBack(), 2);
        } else {
            EXPECT_FALSE(stored);  // the caller is told and keeps its own copy
            disk.drain();
            EXPECT_TRUE(writer->change(3));
            EXPECT_EQ(writer->readBack(), 3);
        }
    }
}

TEST(FullDisk, RetriesWaitTwiceAsLongEachTimeUpToTheLongestPause) {
    bool full = true;
    SaveRetry* self = nullptr;
    QList<int> pauses;  // the pause before the next try, as each try starts
    const auto save = [&] {
        pauses.append(self->retryDelayMs());
        return full ? FileWrite{ENOSPC} : FileWrite{};
    };

    SaveRetry usual(QStringLiteral("a file"), save);
    self = &usual;
    EXPECT_FALSE(usual.save());
    EXPECT_TRUE(usual.pending());
    EXPECT_EQ(usual.retryDelayMs(), 1000);  // tried again after a second
    EXPECT_FALSE(usual.flush());            // at once, keeping the pause
    EXPECT_EQ(usual.retryDelayMs(), 1000);

    SaveRetry quick(QStringLiteral("a file"), save);
    self = &quick;
    quick.setDelays(1, 8);
    pauses.clear();
    EXPECT_FALSE(quick.save());
    ASSERT_TRUE(test::waitUntil([&] { return pauses.size() >= 6; }));
    EXPECT_EQ(pauses.mid(0, 6), (QList<int>{0, 2, 4, 8, 8, 8}));
    full = false;
    EXPECT_TRUE(test::waitUntil([&] { return !quick.pending(); }));
    EXPECT_EQ(quick.retryDelayMs(), 0);
    self = &usual;
    EXPECT_TRUE(usual.flush());
}
