/*
 * Parses raw request bytes for the web pages. decodeForm() and cookieValue() split on '&' and ';',
 * phoneFromUserAgent() matches fixed substrings in order, and checkedTimeZone() filters characters
 * before asking QTimeZone. None keeps state, so they can be called in any order.
 */
#include "server/web/WebForms.h"

#include <QTimeZone>
#include <QUrl>

namespace tw::server {

// The empty check comes after the count, so every piece counts toward maxFields. With maxFields 2,
// "a=1&&b=2" yields only "a".
QHash<QString, QString> decodeForm(const QByteArray& body, int maxFields) {
    QHash<QString, QString> fields;
    int read = 0;
    for (const QByteArray& pair : body.split('&')) {
        if (read++ >= maxFields) break;
        if (pair.isEmpty()) continue;
        const qsizetype eq = pair.indexOf('=');
        auto decode = [](QByteArray part) {
            // '+' becomes a space before percent-decoding, so an encoded "%2B" stays a plus.
            part.replace('+', ' ');
            return QUrl::fromPercentEncoding(part);
        };
        const QString name = decode(eq < 0 ? pair : pair.left(eq));
        // A piece without '=' gives its name an empty value.
        const QString value = eq < 0 ? QString() : decode(pair.mid(eq + 1));
        if (!fields.contains(name)) fields.insert(name, value);
    }
    return fields;
}

QByteArray cookieValue(const QByteArray& header, const QByteArray& name) {
    for (const QByteArray& part : header.split(';')) {
        const QByteArray item = part.trimmed();
        // The name must be followed directly by '=', so "tw_tz2=x" does not match "tw_tz". The
        // first match wins, and "name=" returns empty, just as an absent cookie does.
        if (item.size() > name.size() && item.startsWith(name) && item.at(name.size()) == '=')
            return item.mid(name.size() + 1);
    }
    return {};
}

PhoneIdentity phoneFromUserAgent(const QByteArray& ua) {
    auto has = [&](const char* word) { return ua.contains(word); };
    QString model;
    QString platform = QStringLiteral("android");
    if (has("iPad")) {
        model = QStringLiteral("iPad");
    } else if (has("iPod")) {
        model = QStringLiteral("iPod");
    } else if (has("iPhone")) {
        model = QStringLiteral("iPhone");
    }
    // Without an iPad, iPod or iPhone mark the platform stays "android", even for agents from
    // other systems.
    if (!model.isEmpty()) {
        platform = QStringLiteral("ios");
    } else {
        model = has("Android") ? QStringLiteral("Android phone") : QStringLiteral("Phone");
    }
    // The browser, most specific mark first (browsers also name the ones they resemble).
    static const QList<QPair<const char*, const char*>> browsers{
        {"EdgiOS", "Edge"},
        {"EdgA", "Edge"},
        {"Edg/", "Edge"},
        {"CriOS", "Chrome"},
        {"FxiOS", "Firefox"},
        {"OPR/", "Opera"},
        {"SamsungBrowser", "Samsung Internet"},
        {"Firefox/", "Firefox"},
        {"Chrome/", "Chrome"},
        {"Safari/", "Safari"},
    };
    QString browser;
    // The first listed mark found wins; with none, the name is the model alone, for example
    // "Android phone".
    for (const auto& [mark, label] : browsers) {
        if (has(mark)) {
            browser = QString::fromLatin1(label);
            break;
        }
    }
    return {platform, browser.isEmpty() ? model : QStringLiteral("%1 (%2)").arg(model, browser)};
}

QByteArray checkedTimeZone(const QByteArray& name) {
    // Only letters, digits and / _ - + are accepted, up to 64 bytes, before QTimeZone is asked
    // whether it knows the id.
    if (name.isEmpty() || name.size() > 64) return {};
    for (char c : name) {
        const bool fine = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '/' || c == '_' || c == '-' || c == '+';
        if (!fine) return {};
    }
    return QTimeZone::isTimeZoneIdAvailable(name) ? name : QByteArray();
}

}  // namespace tw::server
