/*
 * Keeps submitted testimonials in memory and rewrites the whole JSON array through a SaveRetry
 * after each addition. The constructor loads the file. If the file exists but cannot be opened or
 * decoded, keepAsideBeforeWrite_ is set, so the first add moves the old file aside before anything
 * overwrites it. encode returns empty bytes when any entry's moment is not finite. Both add and
 * the retry writer treat empty bytes as a reason to leave the file alone.
 */
#include "timer/TestimonialStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

#include "support/AtomicFile.h"
#include "support/Paths.h"

namespace tw {

QString TestimonialStore::defaultFilePath() {
    return paths::dataDir() + QStringLiteral("/testimonials.json");
}

TestimonialStore::TestimonialStore(Clock clock, QString filePath, QObject* parent)
    : QObject(parent),
      clock_(std::move(clock)),
      filePath_(std::move(filePath)),
      retry_(filePath_, [this] {
          // An encoding that fails (a moment that is no number) leaves the file as it is.
          const QByteArray bytes = encode(entries_);
          return bytes.isEmpty() ? FileWrite{} : writeFileAtomically(filePath_, bytes);
      }) {
    makePrivateFolders(QFileInfo(filePath_).absolutePath());
    QFile file(filePath_);
    // A missing file is a normal first run: the list starts empty and nothing needs keeping aside.
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        keepAsideBeforeWrite_ = true;
        return;
    }
    if (auto decoded = decode(file.readAll())) {
        entries_ = *decoded;
    } else {
        keepAsideBeforeWrite_ = true;
    }
}

TestimonialStore::~TestimonialStore() {
    retry_.flush();
}

void TestimonialStore::add(const QString& text, bool mayQuote) {
    const QString trimmed = text.trimmed();
    // Whitespace-only text adds nothing and emits no signal.
    if (trimmed.isEmpty()) return;
    entries_.append(Testimonial{trimmed, mayQuote, clock_()});
    // The signal comes before any write, so the new entry is visible even if saving fails.
    Q_EMIT entriesChanged();

    // A list that cannot be encoded skips both the keep-aside and the save, leaving the old file
    // untouched.
    if (encode(entries_).isEmpty()) return;
    if (keepAsideBeforeWrite_) {
        // The old file could not be read: keep it next to the new one rather than overwrite it.
        const QString stamp = clock_().toDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        const QString aside = filePath_ + QStringLiteral(".corrupt-") + stamp;
        // The rename is tried only while the old file is still there and the aside name is free;
        // otherwise the flag is cleared and the save proceeds.
        if (QFile::exists(filePath_) && !QFile::exists(aside) && !QFile::rename(filePath_, aside))
            return;  // neither kept aside nor replaced: the entry stays in memory only
        keepAsideBeforeWrite_ = false;
    }
    retry_.save();
}

QByteArray TestimonialStore::encode(const QList<Testimonial>& entries) {
    QJsonArray array;
    for (const Testimonial& t : entries) {
        if (!t.submittedAt.isFinite()) return {};
        QJsonObject o;
        o.insert(QStringLiteral("text"), t.text);
        o.insert(QStringLiteral("mayQuote"), t.mayQuote);
        // decode reads this value back with Instant::fromReference, so both directions use the
        // seconds field's own origin.
        o.insert(QStringLiteral("submittedAt"), t.submittedAt.seconds);
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<Testimonial>> TestimonialStore::decode(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    QList<Testimonial> out;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject()) return std::nullopt;
        const QJsonObject o = v.toObject();
        const QJsonValue text = o.value(QStringLiteral("text"));
        const QJsonValue mayQuote = o.value(QStringLiteral("mayQuote"));
        const QJsonValue at = o.value(QStringLiteral("submittedAt"));
        // Extra keys are ignored. A missing key reads as undefined, fails these type checks and
        // rejects the whole file.
        if (!text.isString() || !mayQuote.isBool() || !at.isDouble()) return std::nullopt;
        out.append(
            Testimonial{text.toString(), mayQuote.toBool(), Instant::fromReference(at.toDouble())});
    }
    return out;
}

}  // namespace tw
