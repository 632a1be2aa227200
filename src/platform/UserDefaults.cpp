/*
 * Keeps a suite of settings by key in memory and mirrors it to one JSON file. Values live in
 * values_ as standalone QCborValues, and the typed reads answer nullopt (or false) when the stored
 * type does not match. Each change calls save(), which hands the write to retry_. The retry
 * callback rebuilds a QCborMap from values_, converts byte arrays to the {"$data": base64} file
 * form and writes the file atomically. reload() runs in the constructor: it either fills values_
 * from the decoded file or moves a bad file aside.
 */
#include "platform/UserDefaults.h"

#include <QCborArray>
#include <QDateTime>
#include <QFile>

#include "support/Json.h"

namespace tw {

namespace {

const QString kDataKey = QStringLiteral("$data");

// Byte arrays, at any depth inside arrays and maps, become a one-entry map because JSON has no
// byte type. For example, the bytes 0x01 0x02 become {"$data": "AQI="}.
QCborValue toFileForm(const QCborValue& v) {
    switch (v.type()) {
        case QCborValue::ByteArray: {
            QCborMap m;
            m.insert(kDataKey, QString::fromLatin1(v.toByteArray().toBase64()));
            return m;
        }
        case QCborValue::Array: {
            QCborArray out;
            for (const QCborValue& e : v.toArray()) out.append(toFileForm(e));
            return out;
        }
        case QCborValue::Map: {
            QCborMap out;
            const QCborMap m = v.toMap();
            for (auto it = m.constBegin(); it != m.constEnd(); ++it) {
                out.insert(it.key(), toFileForm(it.value()));
            }
            return out;
        }
        default:
            return v;
    }
}

// Only a map whose single key is "$data" is read back as data, so a stored map that also has other
// keys stays a map. A non-string "$data" value or bad base64 anywhere fails the whole conversion
// instead of dropping one value.
std::optional<QCborValue> fromFileForm(const QCborValue& v) {
    switch (v.type()) {
        case QCborValue::Array: {
            QCborArray out;
            for (const QCborValue& e : v.toArray()) {
                auto c = fromFileForm(e);
                if (!c) return std::nullopt;
                out.append(*c);
            }
            return QCborValue(out);
        }
        case QCborValue::Map: {
            const QCborMap m = v.toMap();
            if (m.size() == 1 && m.contains(kDataKey)) {
                const QCborValue b = m.value(kDataKey);
                if (!b.isString()) return std::nullopt;
                auto decoded = QByteArray::fromBase64Encoding(
                    b.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                if (!decoded) return std::nullopt;
                return QCborValue(*decoded);
            }
            QCborMap out;
            for (auto it = m.constBegin(); it != m.constEnd(); ++it) {
                auto c = fromFileForm(it.value());
                if (!c) return std::nullopt;
                out.insert(it.key(), *c);
            }
            return QCborValue(out);
        }
        default:
            return v;
    }
}

// A copy of `v` that shares no storage with the container it came from. A string or a byte
// array read out of a map or an array refers into that container's storage and keeps all of it
// alive.
QCborValue standalone(const QCborValue& v) {
    switch (v.type()) {
        case QCborValue::ByteArray:
            return QCborValue(v.toByteArray());
        case QCborValue::String:
            return QCborValue(v.toString());
        case QCborValue::Array: {
            QCborArray out;
            for (const QCborValue& e : v.toArray()) out.append(standalone(e));
            return out;
        }
        case QCborValue::Map: {
            QCborMap out;
            const QCborMap m = v.toMap();
            for (auto it = m.constBegin(); it != m.constEnd(); ++it) {
                out.insert(standalone(it.key()), standalone(it.value()));
            }
            return out;
        }
        default:
            return v;
    }
}

}  // namespace

// The callback reads values_ at the moment it runs, so a delayed retry writes the latest values,
// not those of the change that scheduled it. reload() comes last because it uses retry_.
UserDefaults::UserDefaults(QString filePath, QObject* parent)
    : QObject(parent), path_(std::move(filePath)), retry_(path_, [this] {
          QCborMap map;
          for (auto it = values_.constBegin(); it != values_.constEnd(); ++it) {
              map.insert(it.key(), it.value());
          }
          return writeFileAtomically(path_, encode(map));
      }) {
    reload();
}

// This runs before the members are destroyed, so values_ and path_, which the callback reads,
// still exist.
UserDefaults::~UserDefaults() {
    retry_.flush();
}

QByteArray UserDefaults::encode(const QCborMap& values) {
    return json::write(toFileForm(values)) + '\n';
}

QByteArray UserDefaults::encodeValue(const QCborValue& value) {
    return json::write(toFileForm(value));
}

// Accepts only a top-level JSON object. An array, a scalar, a parse failure or a bad data value
// gives nullopt, which reload() treats as a corrupt file.
std::optional<QCborMap> UserDefaults::decode(const QByteArray& bytes) {
    auto parsed = json::parse(bytes);
    if (!parsed || !parsed->isMap()) return std::nullopt;
    auto values = fromFileForm(*parsed);
    if (!values) return std::nullopt;
    return values->toMap();
}

// Clearing the values and cancelling the retry come first. A retry still waiting would otherwise
// write the now-empty values over the file on disk.
void UserDefaults::reload() {
    values_.clear();
    retry_.cancel();
    if (path_.isEmpty()) return;
    QFile file(path_);
    if (!file.exists()) return;
    // A file that cannot be read is kept aside like one that does not parse: starting empty over
    // it would replace the user's settings at the next write.
    bool readable = file.open(QIODevice::ReadOnly);
    const QByteArray bytes = readable ? file.readAll() : QByteArray();
    // A read that fails part-way counts as unreadable, so a partial buffer is never decoded.
    readable = readable && file.error() == QFileDevice::NoError;
    file.close();
    if (readable) {
        if (auto decoded = decode(bytes)) {
            for (auto it = decoded->constBegin(); it != decoded->constEnd(); ++it) {
                // Each value is copied standalone so that values_ does not pin the storage of the
                // decoded map.
                values_.insert(it.key().toString(), standalone(it.value()));
            }
            return;
        }
    }
    // Keep the unreadable file for inspection and start afresh; nothing is lost silently.
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmsszzz"));
    QFile::rename(path_, path_ + QStringLiteral(".corrupt-") + stamp);
}

QCborValue UserDefaults::object(const QString& key) const {
    return values_.value(key);
}

// False, null, undefined, arrays, maps and data all give false. A string is trimmed and
// lower-cased first, so " YES " and "1" are true, while "no" and "abc" are false.
bool UserDefaults::boolValue(const QString& key) const {
    const QCborValue v = object(key);
    switch (v.type()) {
        case QCborValue::True:
            return true;
        case QCborValue::Integer:
            return v.toInteger() != 0;
        case QCborValue::Double:
            return v.toDouble() != 0;
        case QCborValue::String: {
            const QString s = v.toString().trimmed().toLower();
            if (s == QLatin1String("true") || s == QLatin1String("yes")) return true;
            bool ok = false;
            const long long n = s.toLongLong(&ok);
            return ok && n != 0;
        }
        default:
            return false;
    }
}

// No conversion is made: a value stored by setDouble, even 3.0, answers nullopt here.
std::optional<qint64> UserDefaults::integer(const QString& key) const {
    const QCborValue v = object(key);
    if (!v.isInteger()) return std::nullopt;
    return v.toInteger();
}

std::optional<QString> UserDefaults::string(const QString& key) const {
    const QCborValue v = object(key);
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

// A single non-string element makes the whole read nullopt; an empty array gives an empty list.
std::optional<QStringList> UserDefaults::stringArray(const QString& key) const {
    const QCborValue v = object(key);
    if (!v.isArray()) return std::nullopt;
    QStringList out;
    for (const QCborValue& e : v.toArray()) {
        if (!e.isString()) return std::nullopt;
        out.append(e.toString());
    }
    return out;
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const {
    const QCborValue v = object(key);
    if (!v.isByteArray()) return std::nullopt;
    return v.toByteArray();
}

// Storing undefined acts as remove, so object()'s answer for a missing key can be written back
// without creating an entry.
void UserDefaults::setObject(const QString& key, const QCborValue& value) {
    if (value.isUndefined()) {
        remove(key);
        return;
    }
    // The same value again (the launch stores several that did not change) costs no write; a
    // file that is behind is written again by its retries.
    const auto old = values_.constFind(key);
    // Type and value must both match. An integer replaced by a double of the same number is still
    // written.
    const bool same = old != values_.constEnd() && old->type() == value.type() && *old == value;
    if (same) {
        Q_EMIT valueChanged(key);
        return;
    }
    values_.insert(key, standalone(value));
    save();
    Q_EMIT valueChanged(key);
}

void UserDefaults::setStringArray(const QString& key, const QStringList& v) {
    QCborArray a;
    for (const QString& s : v) a.append(s);
    setObject(key, a);
}

// An absent key costs nothing: no write and no signal, unlike setObject with an unchanged value,
// which still signals.
void UserDefaults::remove(const QString& key) {
    if (!values_.contains(key)) return;
    values_.remove(key);
    save();
    Q_EMIT valueChanged(key);
}

// With an empty path the suite lives in memory only, and retry_ is never asked to write.
void UserDefaults::save() {
    if (path_.isEmpty()) return;
    retry_.save();
}

}  // namespace tw
