#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace tw::server {

// A request for a page as the website's pages see it, whatever carried it.
struct WebRequest {
    QByteArray method;  // "GET", "POST", ...
    QString path;       // without the leading "/", e.g. "pair"
    QString query;      // the query without "?", percent-encoded as it came
    QByteArray body;
    QByteArray cookie;        // the Cookie header
    QByteArray origin;        // the Origin header
    QByteArray secFetchSite;  // the Sec-Fetch-Site header
    QByteArray userAgent;     // the User-Agent header
    QByteArray contentType;   // the Content-Type header
    QString peer;             // who sent it (an address), for rate limits
};

// A page's answer: status, type, body and the headers that belong to it (Set-Cookie, Location,
// Retry-After, the security headers). The carrier adds Date.
struct WebReply {
    int status = 200;
    QByteArray contentType = "text/html; charset=utf-8";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    void add(const QByteArray& name, const QByteArray& value) { headers.append({name, value}); }
    QByteArray header(const QByteArray& name) const {
        for (const auto& [n, v] : headers)
            if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
        return {};
    }
};

}  // namespace tw::server
