#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include "server/api/Requests.h"
#include "server/storage/Storage.h"

namespace tw::server {

// The public ntfy server, where a phone's notifications go unless it names another.
inline constexpr const char* kDefaultNtfyServer = "https://ntfy.sh";

// What a phone gives as its push target, as typed (a JSON body or a form).
struct PushTargetFields {
    QString server;  // empty: the public ntfy server
    QString topic;
    QString timeZone;
};

// PUT v1/devices/me/push: {"server": "https://…" (optional), "topic": "…", "timeZone": "Europe/…"}.
Decoded<PushTargetFields> decodePushTargetFields(const QByteArray& body);

// The target the fields name, or why not. The server is an https address with a host and at most
// a port (no user, path, query or fragment), kept as "https://host[:port]"; unless
// `allowPrivate`, a host that is a loopback, private, link-local or otherwise non-public address
// (or "localhost") is refused. The topic is what ntfy accepts, 1 to 64 letters, digits, "-" or
// "_", taken as it is (ntfy topics are case-sensitive); spaces are dropped first, so the
// desktop's topic copied as it shows it, in groups of four, reads too. The time zone is an IANA
// name this machine knows. Fills server, topic and timeZone only.
Decoded<PushTarget> checkPushTarget(const PushTargetFields& fields, bool allowPrivate);

// Whether notifications may be sent to `address`: false for loopback, private, shared (CGNAT),
// link-local, unique-local, multicast, unspecified, broadcast and reserved addresses, and for
// IPv6 addresses that embed such an IPv4 address.
bool isPublicAddress(const QHostAddress& address);

}  // namespace tw::server
