#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "server/api/ApiTypes.h"
#include "server/api/StreamCursor.h"
#include "server/http/StreamConnection.h"
#include "server/storage/EventFeed.h"
#include "server/storage/Storage.h"

namespace tw::server {

// How many live streams a process keeps and how it keeps them, with the defaults a server runs
// with.
struct StreamLimits {
    int perAccount = 8;            // streams of one account at once
    int total = 1000;              // streams of the process at once (each an open file)
    int retryAfterSeconds = 30;    // told to clients refused for the limits above
    int keepAliveMs = 20000;       // a comment line this often, and the owners checked
    qint64 maxBuffered = 1 << 20;  // bytes a client leaves unread before its stream ends
};

// The live streams of accounts' focus events, as Server-Sent Events: one SSE event per stored
// event, named "focus", whose data is the event's JSON as the desktop posted it and whose id is
// a cursor (StreamCursor) a client gives back as Last-Event-ID to go on where it was.
//
// A stream opened with a Last-Event-ID first sends every event after it; without one (or with
// one that is not a cursor or lies in the future), the account's latest event only, so that a
// page opened in the middle of a phase shows it. Afterwards, whenever the feed announces an
// event of the account, the stream reads from the storage what it has not sent; when the feed says
// announcements may have been missed, every stream reads again. Events received up to `kLateMs`
// before the newest one sent are still looked for, so an event another process stored with a
// slightly earlier time is not missed either. A comment line is sent every keepAliveMs; then too
// every stream's owner is checked: a stream whose device was removed (or whose owner says it may no
// longer see the events) ends. A stream also ends when its client goes or reads too slowly.
class EventStreams : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kLateMs = 120000;

    // Whom a stream is for.
    struct Owner {
        QString accountID;
        QString deviceID;  // the stream ends when this device is removed
        // Asked with every keep-alive (may be empty): false ends the stream, e.g. a signed-out
        // browser session.
        std::function<bool()> stillAllowed;
    };

    EventStreams(Storage& storage, EventFeed& feed, ApiClock clock, StreamLimits limits = {},
                 QObject* parent = nullptr);
    ~EventStreams() override;

    // None when another stream of the account may open now; otherwise the 503 to answer with.
    std::optional<ApiReply> admit(const QString& accountID) const;
    // Starts a stream on `connection` (call admit() first). `lastEventID` is the request's
    // Last-Event-ID header, if any.
    void open(Owner owner, const QByteArray& lastEventID,
              std::unique_ptr<StreamConnection> connection);

    // Ends every stream of the device at once (it was removed).
    void endDeviceStreams(const QString& deviceID);
    // Ends every stream (the server that holds their connections is going).
    void endAll();
    // The keep-alive's work at once: a comment line to every stream and its owner checked.
    void keepAlive();

    int count() const;
    int count(const QString& accountID) const;

Q_SIGNALS:
    // A stream ended, for whatever reason.
    void streamEnded(const QString& accountID, const QString& deviceID);

private:
    struct Stream;

    void announced(const QString& accountID);
    void readAll();
    // Sends what the stream has not sent; false when the storage could not be read.
    bool catchUp(Stream& stream);
    bool prime(Stream& stream);
    void send(Stream& stream, const StoredEvent& event);
    void end(Stream& stream);
    void sweep();

    Storage& storage_;
    ApiClock clock_;
    StreamLimits limits_;
    QTimer keepAlive_;
    std::vector<std::unique_ptr<Stream>> streams_;
    bool sweepQueued_ = false;
};

}  // namespace tw::server
