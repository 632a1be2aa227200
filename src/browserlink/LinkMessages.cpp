/*
 * Turns the link's messages to and from compact JSON objects tagged by a "type" field, and decides
 * which text counts as a valid message in each direction. Decoders parse one object, dispatch on
 * its type and check every field's JSON type through small helpers. Any mismatch yields no message
 * rather than a partial one. decodeFromExtension accepts focus and answer, decodeFromHost also
 * accepts the greeting, and decodeFromProgram accepts requests and focus requests. The same code
 * also gives the Chromium origin, recognises the extension from the browser's arguments and picks
 * the socket's folder.
 */
#include "browserlink/LinkMessages.h"

#include <unistd.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace tw::browserlink {

namespace {

const QString kType = QStringLiteral("type");
const QString kId = QStringLiteral("id");
// A focus request has no fields, so encode and decodeFromProgram share this one name.
constexpr char kFocusRequestType[] = "focus-request";

QByteArray compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<QJsonObject> parseObject(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

// Ids are whole numbers the program counts up from 1; JSON carries them as doubles.
std::optional<qint64> idOf(const QJsonObject& o) {
    const QJsonValue v = o.value(kId);
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // 2^53−1 is the largest whole number up to which every integer is exact in a double. The round
    // trip through qint64 rejects fractions: 3.0 passes, while 3.5 and -1 give none.
    if (d < 0 || d > 9007199254740991.0 || d != static_cast<double>(static_cast<qint64>(d))) {
        return std::nullopt;
    }
    return static_cast<qint64>(d);
}

std::optional<Tab> tabOf(const QJsonValue& v) {
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    const QJsonValue window = o.value(QStringLiteral("window"));
    const QJsonValue tab = o.value(QStringLiteral("tab"));
    const QJsonValue url = o.value(QStringLiteral("url"));
    // A missing field reads as undefined, not as text, so a tab lacking any of the three is
    // rejected.
    if (!window.isString() || !tab.isString() || !url.isString()) return std::nullopt;
    return Tab{window.toString(), tab.toString(), url.toString()};
}

QJsonObject tabObject(const Tab& t) {
    QJsonObject o;
    o.insert(QStringLiteral("window"), t.window);
    o.insert(QStringLiteral("tab"), t.tab);
    o.insert(QStringLiteral("url"), t.url);
    return o;
}

// The window's and the tab's ids are optional text; any other type makes the message none. They
// count only while the browser has the focus.
std::optional<Focus> focusOf(const QJsonObject& o) {
    const QJsonValue focused = o.value(QStringLiteral("focused"));
    const QJsonValue window = o.value(QStringLiteral("window"));
    const QJsonValue tab = o.value(QStringLiteral("tab"));
    if (!focused.isBool()) return std::nullopt;
    // A missing id is allowed, but one of any other type, such as a number, rejects the whole
    // message.
    if (!(window.isUndefined() || window.isString()) || !(tab.isUndefined() || tab.isString())) {
        return std::nullopt;
    }
    // An unfocused report drops any ids it carried.
    if (!focused.toBool()) return Focus{};
    return Focus{true, window.toString(), tab.toString()};
}

// An answer's value is null, a boolean or a tab; an error is text.
std::optional<Answer> answerOf(const QJsonObject& o) {
    const auto id = idOf(o);
    if (!id) return std::nullopt;
    const QJsonValue error = o.value(QStringLiteral("error"));
    // Error text wins even when a value is present too.
    if (error.isString()) return Answer{*id, error.toString()};
    // An explicit "value" key is required: {"id":1} alone is none, while "value": null is an
    // accepted answer.
    if (!o.contains(QStringLiteral("value"))) return std::nullopt;
    const QJsonValue value = o.value(QStringLiteral("value"));
    if (value.isNull() || value.isBool()) return Answer{*id, value};
    // The tab is rebuilt from its three fields, so any extra fields sent with it go no further.
    if (const auto tab = tabOf(value)) return Answer{*id, QJsonValue(tabObject(*tab))};
    return std::nullopt;
}

}  // namespace

QString chromiumOrigin() {
    return QStringLiteral("chrome-extension://") + QLatin1String(kChromiumExtensionId) +
           QLatin1Char('/');
}

std::optional<QString> extensionFromArguments(const QStringList& arguments) {
    if (arguments.isEmpty()) return std::nullopt;
    // Chromium: the origin first (other browsers of the family may add flags after it).
    if (arguments.first().startsWith(QLatin1String("chrome-extension://"))) {
        // Any other chrome-extension origin is refused outright rather than tried as Firefox's
        // form.
        if (arguments.first() == chromiumOrigin()) return arguments.first();
        return std::nullopt;
    }
    // Firefox: the manifest's path, then the extension's id.
    if (arguments.size() == 2 && arguments[1] == QLatin1String(kFirefoxExtensionId)) {
        return arguments[1];
    }
    return std::nullopt;
}

QString socketFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A relative runtime folder is ignored. The fallback's name carries the uid, so users of one
    // machine get separate folders.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        return runtime + QStringLiteral("/tarnwhistle");
    }
    return QDir::tempPath() + QStringLiteral("/tarnwhistle-") + QString::number(::getuid());
}

QByteArray encode(const Hello& m) {
    QJsonObject o;
    o.insert(kType, QStringLiteral("hello"));
    o.insert(QStringLiteral("protocol"), m.protocol);
    o.insert(QStringLiteral("browser"), m.browser);
    o.insert(QStringLiteral("extension"), m.extension);
    o.insert(QStringLiteral("focused"), m.focused);
    return compact(o);
}

QByteArray encode(const Focus& m) {
    QJsonObject o;
    o.insert(kType, QStringLiteral("focus"));
    o.insert(QStringLiteral("focused"), m.focused);
    // Ids are written only for a focused report and only when not empty. focusOf reads a missing
    // id back as empty text, so the round trip holds.
    if (m.focused && !m.window.isEmpty()) o.insert(QStringLiteral("window"), m.window);
    if (m.focused && !m.tab.isEmpty()) o.insert(QStringLiteral("tab"), m.tab);
    return compact(o);
}

QByteArray encode(const Request& m) {
    QJsonObject o;
    o.insert(kType, QStringLiteral("request"));
    // idOf reads the id back exactly up to 2^53−1.
    o.insert(kId, static_cast<double>(m.id));
    // No expected tab is written as an explicit null. decodeRequest treats null and absent alike.
    o.insert(QStringLiteral("expected"),
             m.expected ? QJsonValue(tabObject(*m.expected)) : QJsonValue(QJsonValue::Null));
    return compact(o);
}

QByteArray encode(const FocusRequest&) {
    QJsonObject o;
    o.insert(kType, QLatin1String(kFocusRequestType));
    return compact(o);
}

QByteArray encode(const Answer& m) {
    QJsonObject o;
    o.insert(kType, QStringLiteral("answer"));
    o.insert(kId, static_cast<double>(m.id));
    if (const auto* value = std::get_if<QJsonValue>(&m.result)) {
        o.insert(QStringLiteral("value"), *value);
    } else {
        o.insert(QStringLiteral("error"), std::get<QString>(m.result));
    }
    return compact(o);
}

std::optional<std::variant<Focus, Answer>> decodeFromExtension(const QByteArray& json) {
    const auto o = parseObject(json);
    if (!o) return std::nullopt;
    // A missing or non-text type becomes empty text and matches no branch.
    const QString type = o->value(kType).toString();
    if (type == QLatin1String("focus")) {
        if (auto f = focusOf(*o)) return *f;
    } else if (type == QLatin1String("answer")) {
        if (auto a = answerOf(*o)) return *a;
    }
    return std::nullopt;
}

std::optional<std::variant<Hello, Focus, Answer>> decodeFromHost(const QByteArray& json) {
    const auto o = parseObject(json);
    if (!o) return std::nullopt;
    const QString type = o->value(kType).toString();
    if (type == QLatin1String("hello")) {
        const QJsonValue browser = o->value(QStringLiteral("browser"));
        const QJsonValue extension = o->value(QStringLiteral("extension"));
        const QJsonValue focused = o->value(QStringLiteral("focused"));
        const QJsonValue protocol = o->value(QStringLiteral("protocol"));
        // Every field of the greeting must be present with its JSON type, or the message is none.
        if (!browser.isString() || !extension.isString() || !focused.isBool() ||
            !protocol.isDouble()) {
            return std::nullopt;
        }
        return Hello{browser.toString(), extension.toString(), focused.toBool(), protocol.toInt()};
    }
    if (type == QLatin1String("focus")) {
        if (auto f = focusOf(*o)) return *f;
    } else if (type == QLatin1String("answer")) {
        if (auto a = answerOf(*o)) return *a;
    }
    return std::nullopt;
}

std::optional<std::variant<Request, FocusRequest>> decodeFromProgram(const QByteArray& json) {
    // Only when the text is no valid request is it parsed a second time, to look for a focus
    // request.
    if (auto request = decodeRequest(json)) return *request;
    const auto o = parseObject(json);
    if (o && o->value(kType).toString() == QLatin1String(kFocusRequestType)) return FocusRequest{};
    return std::nullopt;
}

std::optional<Request> decodeRequest(const QByteArray& json) {
    const auto o = parseObject(json);
    if (!o || o->value(kType).toString() != QLatin1String("request")) return std::nullopt;
    const auto id = idOf(*o);
    if (!id) return std::nullopt;
    const QJsonValue expected = o->value(QStringLiteral("expected"));
    // Any other value must be a complete tab, or the whole request is none.
    if (expected.isNull() || expected.isUndefined()) return Request{*id, std::nullopt};
    const auto tab = tabOf(expected);
    if (!tab) return std::nullopt;
    return Request{*id, *tab};
}

}  // namespace tw::browserlink
