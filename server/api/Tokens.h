#pragma once

#include <QByteArray>
#include <QString>

namespace tw::server {

// Secrets and identifiers, all drawn from the system's CSPRNG (QRandomGenerator::system()).

// A bearer or link token: 256 random bits as unpadded base64url (43 characters).
QString newToken();
// The SHA-256 of a token's text: what storage keeps and compares.
QByteArray tokenHash(const QString& token);
// An identifier for accounts and devices: 128 random bits as 32 lower-case hex digits, safe in
// a URL path.
QString newIdentifier();
// A pairing code to type on a phone: 10 characters of an alphabet without look-alikes
// (about 49 bits), shown as "XXXXX-XXXXX".
QString newPairingCode();
// A typed code in the form newPairingCode() makes, or empty when it cannot be one: case,
// spaces and dashes are forgiven.
QString normalizedPairingCode(const QString& typed);

}  // namespace tw::server
