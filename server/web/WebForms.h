#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace tw::server {

// Decoders of what browsers send. Each takes untrusted bytes and never fails: what cannot be
// read is left out.

// The fields of an application/x-www-form-urlencoded body ('+' is a space). A field named twice
// keeps its first value. At most `maxFields` fields are read.
QHash<QString, QString> decodeForm(const QByteArray& body, int maxFields = 32);

// The value of cookie `name` in a Cookie header, empty when absent.
QByteArray cookieValue(const QByteArray& header, const QByteArray& name);

// What a phone's browser says it is: the platform the website records ("ios" for an iPhone,
// iPad or iPod, otherwise "android") and a name for the device list, e.g. "iPhone (Safari)".
struct PhoneIdentity {
    QString platform;
    QString name;
};
PhoneIdentity phoneFromUserAgent(const QByteArray& userAgent);

// A time zone name a browser reported (IANA, e.g. "Europe/Berlin"), or empty when it is not
// one this system knows.
QByteArray checkedTimeZone(const QByteArray& name);

}  // namespace tw::server
