/*
 * Counts drifts per local day and per lowercased site, keeps only a 30-day window, and persists
 * the whole map as compact JSON. Saving goes through a SaveRetry whose writer replaces the file
 * atomically. The constructor loads the file and prunes it. record bumps one count, prunes at the
 * new moment and asks for a save. topSite and totalDrifts sum over the last N day keys. decode is
 * all-or-nothing: one malformed day or count rejects the file, and the log then starts empty.
 */
#include "timer/DriftLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cmath>

#include "support/AtomicFile.h"
#include "support/Calendar.h"
#include "support/Paths.h"

namespace tw {

namespace {

constexpr int kKeptDays = 30;

// On overflow the sum clamps at the int64 limits instead of wrapping. For example, INT64_MAX plus
// 1 stays INT64_MAX.
qint64 saturatingAdd(qint64 a, qint64 b) {
    qint64 sum;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

// A JSON number that holds a whole value within 64 bits (2 and 2.0 both give 2).
std::optional<qint64> integerValue(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // Writing the range test as a negation also rejects NaN, because every comparison with NaN is
    // false.
    if (!(d >= -9.2e18 && d <= 9.2e18) || std::trunc(d) != d) return std::nullopt;
    return v.toInteger(static_cast<qint64>(d));
}

QStringList dayKeysEndingAt(int count, QDate day) {
    QStringList keys;
    // A count of 0 or less still yields the one key for `day` itself.
    const int n = std::max(count, 1);
    keys.reserve(n);
    for (int i = 0; i < n; ++i) keys.append(Calendar::dayKey(day.addDays(-i)));
    return keys;
}

}  // namespace

DriftLog& DriftLog::shared() {
    // The moment of first use serves as the pruning time for the initial load.
    static DriftLog log(defaultFilePath(), Instant::fromDateTime(QDateTime::currentDateTimeUtc()));
    return log;
}

QString DriftLog::defaultFilePath() {
    return paths::dataDir() + QStringLiteral("/drift-log.json");
}

DriftLog::DriftLog(QString filePath, Instant now)
    : fileURL_(std::move(filePath)),
      retry_(fileURL_, [this] { return writeFileAtomically(fileURL_, encode(days_)); }) {
    makePrivateFolders(QFileInfo(fileURL_).absolutePath());  // a failure shows at the first write
    QFile file(fileURL_);
    if (file.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened or is malformed leaves days_ empty. The next save then
        // replaces it.
        if (auto decoded = decode(file.readAll())) days_ = std::move(*decoded);
    }
    prune(now);
}

DriftLog::~DriftLog() {
    retry_.flush();
}

void DriftLog::record(const QString& site, Instant at) {
    // Sites are matched case-insensitively by lowercasing the name, and an empty name is not
    // counted.
    const QString key = site.toLower();
    if (key.isEmpty()) return;
    const QDate day = Calendar::shared().localDate(at);
    if (!day.isValid()) return;
    // operator[] creates the day and the site at 0 when either is missing.
    qint64& count = days_[Calendar::dayKey(day)][key];
    count = saturatingAdd(count, 1);
    prune(at);
    retry_.save();
}

std::optional<QString> DriftLog::topSite(int days, Instant at) const {
    QMap<QString, qint64> sums;
    for (const QString& key : dayKeys(days, at)) {
        const auto entry = days_.constFind(key);
        if (entry == days_.constEnd()) continue;
        for (auto it = entry->constBegin(); it != entry->constEnd(); ++it) {
            qint64& sum = sums[it.key()];
            sum = saturatingAdd(sum, it.value());
        }
    }
    // A site whose drifts add up to nothing did not distract; ties go to the first site by name.
    std::optional<QString> top;
    // Because the starting value is 0, only a positive sum can win, and if no sum is positive the
    // result is nullopt. QMap iterates in key order and the comparison is a strict >, so the
    // earlier name keeps a tie.
    qint64 best = 0;
    for (auto it = sums.constBegin(); it != sums.constEnd(); ++it) {
        if (it.value() > best) {
            best = it.value();
            top = it.key();
        }
    }
    return top;
}

qint64 DriftLog::totalDrifts(int days, Instant at) const {
    qint64 total = 0;
    for (const QString& key : dayKeys(days, at)) {
        const auto entry = days_.constFind(key);
        if (entry == days_.constEnd()) continue;
        for (qint64 count : *entry) total = saturatingAdd(total, count);
    }
    return total;
}

QStringList DriftLog::dayKeys(int count, Instant day) {
    return dayKeysEndingAt(count, Calendar::shared().localDate(day));
}

void DriftLog::prune(Instant at) {
    // The window ends at the latest day on record when that lies ahead of `at`, so entries dated
    // in the future keep their own window. Only well-formed keys count: a key that is dropped
    // anyway must not move the window and take the real entries with it.
    QDate latest;
    for (auto it = days_.constBegin(); it != days_.constEnd(); ++it) {
        const auto parsed = Calendar::dateFromDayKey(it.key());
        // A key counts only if it parses and formats back to exactly the same text; anything else
        // is skipped here and erased below.
        if (!parsed || Calendar::dayKey(*parsed) != it.key()) continue;
        if (!latest.isValid() || *parsed > latest) latest = *parsed;
    }
    QDate reference = Calendar::shared().localDate(at);
    // For example, if the latest well-formed key is three days after `at`'s date, the 30-day
    // window ends on that later day.
    if (!reference.isValid() || (latest.isValid() && latest > reference)) reference = latest;
    if (!reference.isValid()) {
        // With neither a valid date for `at` nor a well-formed key, no window can be placed, so
        // everything is dropped.
        days_.clear();
        return;
    }
    const QStringList window = dayKeysEndingAt(kKeptDays, reference);
    const QSet<QString> kept(window.cbegin(), window.cend());
    for (auto it = days_.begin(); it != days_.end();) {
        if (kept.contains(it.key())) {
            ++it;
        } else {
            it = days_.erase(it);
        }
    }
}

std::optional<DriftLog::Days> DriftLog::decode(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject root = doc.object();
    Days days;
    for (auto day = root.constBegin(); day != root.constEnd(); ++day) {
        // A day whose value is not an object rejects the whole file.
        if (!day.value().isObject()) return std::nullopt;
        const QJsonObject sites = day.value().toObject();
        // The day is added before its sites are read, so an empty day object survives decoding;
        // prune decides later whether it stays.
        QMap<QString, qint64>& counts = days[day.key()];
        for (auto site = sites.constBegin(); site != sites.constEnd(); ++site) {
            const auto count = integerValue(site.value());
            if (!count) return std::nullopt;
            counts.insert(site.key(), *count);
        }
    }
    return days;
}

QByteArray DriftLog::encode(const Days& days) {
    QJsonObject root;
    for (auto day = days.constBegin(); day != days.constEnd(); ++day) {
        QJsonObject sites;
        for (auto site = day->constBegin(); site != day->constEnd(); ++site) {
            sites.insert(site.key(), site.value());
        }
        root.insert(day.key(), sites);
    }
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

}  // namespace tw
