/*
 * Checks what a phone sends as its ntfy push target and judges whether an IP address is public.
 * decodePushTargetFields checks only the JSON shape and turns a body into three text fields.
 * checkPushTarget then checks and normalises each field into a PushTarget, and calls
 * isPublicAddress on a host written as an IP literal. Decoding therefore comes before checking.
 * Each step stops at the first problem and returns a 400 RequestError with its own code.
 */
#include "server/api/PushTargets.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

namespace tw::server {

namespace {

// Every refusal in this file has status 400; only the code and the message vary.
RequestError invalid(const QString& code, const QString& message) {
    return RequestError{400, code, message};
}

// True when the address falls in any of the CIDR subnets given as text; each text is parsed again
// on every call.
bool inAny(const QHostAddress& address, std::initializer_list<const char*> subnets) {
    for (const char* subnet : subnets) {
        if (address.isInSubnet(QHostAddress::parseSubnet(QString::fromLatin1(subnet)))) return true;
    }
    return false;
}

}  // namespace

bool isPublicAddress(const QHostAddress& address) {
    // A null address, such as one built from text that is not an address, is never public.
    if (address.isNull()) return false;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        bool mapped = false;
        const quint32 v4 = address.toIPv4Address(&mapped);
        if (mapped) return isPublicAddress(QHostAddress(v4));
        // Unspecified, loopback and IPv4-compatible; link-local, site-local, unique-local,
        // multicast, documentation and discard; NAT64, 6to4 and Teredo, which may lead to any
        // IPv4 address.
        return !inAny(address,
                      {"::/96", "fe80::/10", "fec0::/10", "fc00::/7", "ff00::/8", "2001:db8::/32",
                       "100::/64", "64:ff9b::/96", "2002::/16", "2001::/32"});
    }
    return !inAny(address, {"0.0.0.0/8", "10.0.0.0/8", "100.64.0.0/10", "127.0.0.0/8",
                            "169.254.0.0/16", "172.16.0.0/12", "192.0.0.0/24", "192.0.2.0/24",
                            "192.168.0.0/16", "198.18.0.0/15", "198.51.100.0/24", "203.0.113.0/24",
                            "224.0.0.0/4", "240.0.0.0/4"});
}

Decoded<PushTargetFields> decodePushTargetFields(const QByteArray& body) {
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        return RequestError{400, QStringLiteral("invalid_json"),
                            QStringLiteral("The request body is not a JSON object.")};
    }
    const QJsonObject o = doc.object();
    // Every key must be one of the three and hold text. A missing key reads as an empty string
    // below: a missing server falls back to the default, and an empty topic or time zone fails in
    // checkPushTarget.
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.key() != QLatin1String("server") && it.key() != QLatin1String("topic") &&
            it.key() != QLatin1String("timeZone"))
            return invalid(QStringLiteral("invalid_request"),
                           QStringLiteral("The push target has unknown keys."));
        if (!it.value().isString())
            return invalid(QStringLiteral("invalid_request"),
                           QStringLiteral("\"%1\" must be text.").arg(it.key()));
    }
    return PushTargetFields{o.value(QStringLiteral("server")).toString(),
                            o.value(QStringLiteral("topic")).toString(),
                            o.value(QStringLiteral("timeZone")).toString()};
}

Decoded<PushTarget> checkPushTarget(const PushTargetFields& fields, bool allowPrivate) {
    PushTarget target;
    const QString typed = fields.server.trimmed();
    // A blank server means the public ntfy server. StrictMode makes QUrl refuse malformed text
    // rather than repair it.
    const QUrl url(typed.isEmpty() ? QString::fromLatin1(kDefaultNtfyServer) : typed,
                   QUrl::StrictMode);
    const QString path = url.path();
    if (typed.size() > 300 || !url.isValid() || url.scheme() != QLatin1String("https") ||
        url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment() ||
        (!path.isEmpty() && path != QLatin1String("/"))) {
        return invalid(QStringLiteral("push_server_invalid"),
                       QStringLiteral("The ntfy server must be an https address such as "
                                      "https://ntfy.sh, without a path."));
    }
    const QString host = url.host().toLower();
    // Only a host written as an address literal is tested with isPublicAddress. QHostAddress built
    // from a name is null, so a name other than localhost or *.localhost is not looked up here.
    const QHostAddress literal(host);
    const bool privateHost = host == QLatin1String("localhost") ||
                             host.endsWith(QLatin1String(".localhost")) ||
                             (!literal.isNull() && !isPublicAddress(literal));
    if (privateHost && !allowPrivate) {
        return invalid(QStringLiteral("push_server_private"),
                       QStringLiteral("The ntfy server must be on the internet, not on a local "
                                      "or private address."));
    }
    QUrl normal;
    normal.setScheme(QStringLiteral("https"));
    normal.setHost(url.host());
    normal.setPort(url.port() == 443 ? -1 : url.port());
    target.server = normal.toString(QUrl::FullyEncoded);

    QString topic = fields.topic;
    // Only plain spaces are removed, so "abcd efgh" becomes "abcdefgh"; a tab or a newline still
    // fails the pattern.
    topic.remove(QLatin1Char(' '));
    static const QRegularExpression topicForm(QStringLiteral("^[A-Za-z0-9_-]{1,64}\\z"));
    if (!topicForm.match(topic).hasMatch()) {
        return invalid(
            QStringLiteral("push_topic_invalid"),
            QStringLiteral("The topic must be 1 to 64 letters, digits, \"-\" or \"_\"."));
    }
    target.topic = topic;

    const QByteArray zone = fields.timeZone.trimmed().toLatin1();
    // The round trip through Latin-1 refuses a name with characters that Latin-1 cannot hold,
    // which toLatin1 would otherwise replace with other characters.
    if (zone.isEmpty() || zone.size() > 64 || fields.timeZone.trimmed() != QLatin1String(zone) ||
        !QTimeZone::isTimeZoneIdAvailable(zone)) {
        return invalid(QStringLiteral("push_time_zone_invalid"),
                       QStringLiteral("The time zone must be a name such as Europe/Berlin."));
    }
    target.timeZone = QString::fromLatin1(zone);
    return target;
}

}  // namespace tw::server
