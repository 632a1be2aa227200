#pragma once

// A plain client of the server's live event stream, on a socket of its own: it sends one GET,
// reads the status and headers, undoes the chunked transfer coding and splits the body into
// Server-Sent Events. Everything runs on this thread's event loop; tests wait for what arrives.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslSocket>
#include <QString>

#include "common/TestSupport.h"

namespace tw::test {

class SseClient : public QObject {
public:
    struct Event {
        QByteArray id;
        QByteArray name;
        QByteArray data;
    };

    // Opens `path` on 127.0.0.1:`port` (HTTPS when `tls`) as the device of `token`.
    SseClient(quint16 port, bool tls, const QByteArray& token, const QByteArray& lastEventID = {},
              const QByteArray& method = "GET", const QByteArray& path = "/v1/events/stream") {
        QByteArray request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                             "Accept: text/event-stream\r\n";
        if (!token.isEmpty()) request += "Authorization: Bearer " + token + "\r\n";
        if (!lastEventID.isEmpty()) request += "Last-Event-ID: " + lastEventID + "\r\n";
        request += "\r\n";
        QObject::connect(&socket_, &QSslSocket::readyRead, this, [this] {
            raw_ += socket_.readAll();
            parse();
        });
        QObject::connect(&socket_, &QAbstractSocket::disconnected, this,
                         [this] { closed_ = true; });
        if (tls) {
            QObject::connect(&socket_, &QSslSocket::encrypted, this,
                             [this, request] { socket_.write(request); });
            socket_.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        } else {
            QObject::connect(&socket_, &QAbstractSocket::connected, this,
                             [this, request] { socket_.write(request); });
            socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
        }
    }

    // Waits until the status and headers arrived (or the connection ended).
    bool waitForHead() {
        return waitUntil([&] { return status_ != 0 || closed_; }, kEventWaitMs) && status_ != 0;
    }
    // Waits until `count` events arrived in all.
    bool waitForEvents(int count) {
        return waitUntil([&] { return int(events_.size()) >= count || closed_; }, kEventWaitMs) &&
               int(events_.size()) >= count;
    }
    bool waitForComments(int count) {
        return waitUntil([&] { return comments_ >= count || closed_; }, kEventWaitMs) &&
               comments_ >= count;
    }
    // Waits until the server ended the reply (the last chunk) or closed the connection.
    bool waitForEnd() {
        return waitUntil([&] { return ended_ || closed_; }, kEventWaitMs);
    }
    void close() { socket_.abort(); }

    int status() const { return status_; }
    QByteArray header(const QByteArray& name) const { return headers_.value(name.toLower()); }
    const QList<Event>& events() const { return events_; }
    int comments() const { return comments_; }
    // The body of a reply that is not a stream.
    const QByteArray& body() const { return body_; }
    bool ended() const { return ended_ || closed_; }

private:
    void parse() {
        if (status_ == 0) {
            const int headEnd = raw_.indexOf("\r\n\r\n");
            if (headEnd < 0) return;
            const QList<QByteArray> lines = raw_.left(headEnd).split('\n');
            status_ = lines.value(0).split(' ').value(1).toInt();
            for (int i = 1; i < lines.size(); ++i) {
                const int colon = lines[i].indexOf(':');
                if (colon > 0)
                    headers_.insert(lines[i].left(colon).trimmed().toLower(),
                                    lines[i].mid(colon + 1).trimmed());
            }
            raw_.remove(0, headEnd + 4);
            chunked_ = header("transfer-encoding").toLower() == "chunked";
        }
        if (!chunked_) {
            body_ += raw_;
            raw_.clear();
            return;
        }
        for (;;) {
            const int lineEnd = raw_.indexOf("\r\n");
            if (lineEnd < 0) return;
            bool ok = false;
            const int size = raw_.left(lineEnd).toInt(&ok, 16);
            if (!ok) return;
            if (size == 0) {
                ended_ = true;
                return;
            }
            if (raw_.size() < lineEnd + 2 + size + 2) return;
            text_ += raw_.mid(lineEnd + 2, size);
            raw_.remove(0, lineEnd + 2 + size + 2);
            splitEvents();
        }
    }
    void splitEvents() {
        for (int end = text_.indexOf("\n\n"); end >= 0; end = text_.indexOf("\n\n")) {
            const QByteArray block = text_.left(end);
            text_.remove(0, end + 2);
            Event event;
            bool any = false;
            for (const QByteArray& line : block.split('\n')) {
                if (line.startsWith(':')) {
                    ++comments_;
                    continue;
                }
                const int colon = line.indexOf(':');
                const QByteArray field = line.left(colon);
                const QByteArray value = colon < 0 ? QByteArray() : line.mid(colon + 2);
                if (field == "id") event.id = value;
                if (field == "event") event.name = value;
                if (field == "data") event.data += (event.data.isEmpty() ? "" : "\n") + value;
                any = any || field == "data";
            }
            if (any) events_.append(event);
        }
    }

    QSslSocket socket_;
    QByteArray raw_;
    QByteArray text_;
    QByteArray body_;
    int status_ = 0;
    QMap<QByteArray, QByteArray> headers_;
    bool chunked_ = false;
    bool ended_ = false;
    bool closed_ = false;
    QList<Event> events_;
    int comments_ = 0;
};

}  // namespace tw::test
