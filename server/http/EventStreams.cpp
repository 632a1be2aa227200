/*
 * Keeps the live SSE streams of each account fed from the storage. open() checks the client's
 * cursor, writes the headers and retry line, then prime() passes over what the stream must not
 * resend, and catchUp() pages through the storage sending whatever is not yet in the stream's seen
 * map. Feed announcements, feed resumes and the keep-alive timer all drive that same
 * prime-then-catchUp path, so an unprimed stream is retried by any of them. Ending a stream marks
 * it dead, emits streamEnded and queues a sweep that frees dead streams on a later turn of the
 * event loop.
 */
#include "server/http/EventStreams.h"

#include <QLoggingCategory>
#include <QTimeZone>
#include <algorithm>

#include "server/api/Api.h"
#include "server/http/HttpFront.h"

Q_LOGGING_CATEGORY(lcStreams, "tarnwhistle.server.streams")

namespace tw::server {

namespace {

constexpr int kPage = 200;     // events read at once
// With kPage this caps one prime or catch-up at 10 × 200 = 2000 events per stream.
constexpr int kMaxPages = 10;  // pages one read goes through; the rest waits for the next

// Negative times clamp to the epoch: newestMs 50000 gives since -70000, which reads from
// 1970-01-01T00:00:00Z.
QDateTime atMs(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(std::max<qint64>(ms, 0), QTimeZone::utc());
}

// One SSE event; the data split into lines (compact JSON has none, but a line break inside it
// must never end the event).
QByteArray frame(const StoredEvent& event) {
    // The id is the event's cursor, which a reconnecting client sends back as Last-Event-ID for
    // open() to decode.
    QByteArray out = "id: " + encodeStreamCursor(event) + "\nevent: focus\n";
    // A client joins consecutive data lines back with line breaks, so JSON of two lines still
    // arrives as one event.
    for (const QByteArray& line : event.json.split('\n')) out += "data: " + line + "\n";
    // The blank line closes the event; until it arrives a client holds the event back.
    return out + "\n";
}

}  // namespace

struct EventStreams::Stream {
    Owner owner;
    // Owned by the stream; freed only when sweep() erases the stream.
    std::unique_ptr<StreamConnection> connection;
    std::optional<StreamCursor> resumeFrom;  // the client's Last-Event-ID, until primed
    bool primed = false;                     // what came before the stream is behind it
    qint64 newestMs = -1;                    // the newest event sent or passed over
    QHash<QString, qint64> seen;  // events sent or passed over, received within kLateMs of it
    // Set once, by end() or the connection's closed signal; every loop skips dead streams and
    // sweep() frees them.
    bool dead = false;
};

EventStreams::EventStreams(Storage& storage, EventFeed& feed, ApiClock clock, StreamLimits limits,
                           QObject* parent)
    : QObject(parent), storage_(storage), clock_(std::move(clock)), limits_(limits) {
    // Only the account matters: its streams read the storage anew, so the announced event's own
    // data is not needed.
    connect(&feed, &EventFeed::eventAnnounced, this,
            [this](const QString& accountID, const QString&) { announced(accountID); });
    // Announcements may have been lost, so every live stream reads, whatever its account.
    connect(&feed, &EventFeed::resumed, this, &EventStreams::readAll);
    keepAlive_.setInterval(limits_.keepAliveMs);
    connect(&keepAlive_, &QTimer::timeout, this, &EventStreams::keepAlive);
    keepAlive_.start();
}

EventStreams::~EventStreams() = default;

// Dead streams still waiting for the sweep are not counted.
int EventStreams::count() const {
    return int(
        std::count_if(streams_.begin(), streams_.end(), [](const auto& s) { return !s->dead; }));
}

int EventStreams::count(const QString& accountID) const {
    return int(std::count_if(streams_.begin(), streams_.end(), [&](const auto& s) {
        return !s->dead && s->owner.accountID == accountID;
    }));
}

std::optional<ApiReply> EventStreams::admit(const QString& accountID) const {
    // Both limits need room: with the defaults, an account holding 8 live streams is refused even
    // with 992 free in the process.
    if (count() < limits_.total && count(accountID) < limits_.perAccount) return std::nullopt;
    return Api::failure(503, QStringLiteral("too_many_streams"),
                        QStringLiteral("Too many live views are open. Try again later."),
                        limits_.retryAfterSeconds);
}

void EventStreams::open(Owner owner, const QByteArray& lastEventID,
                        std::unique_ptr<StreamConnection> connection) {
    auto stream = std::make_unique<Stream>();
    stream->owner = std::move(owner);
    // A cursor up to kLateMs (two minutes) ahead of the clock is still accepted.
    stream->resumeFrom = decodeStreamCursor(lastEventID.trimmed());
    // A cursor from the future would hold back every event until then: it is no cursor.
    if (stream->resumeFrom && stream->resumeFrom->receivedAt > clock_().addMSecs(kLateMs))
        stream->resumeFrom.reset();
    stream->connection = std::move(connection);
    // The raw pointer stays valid for the lambda because only sweep() frees the Stream, and
    // freeing it destroys the connection along with this signal connection.
    Stream* s = stream.get();
    connect(s->connection.get(), &StreamConnection::closed, this, [this, s] {
        // Keeps streamEnded to one emission per stream, whichever of end() and closed comes first.
        if (s->dead) return;
        s->dead = true;
        Q_EMIT streamEnded(s->owner.accountID, s->owner.deviceID);
        sweep();
    });
    // The stream joins streams_ before anything is written, so if its first send already ends it,
    // sweep() finds and frees it like any other.
    streams_.push_back(std::move(stream));
    s->connection->begin({{"Date", HttpFront::httpDate(clock_())},
                          {"Content-Type", "text/event-stream; charset=utf-8"},
                          {"Cache-Control", "no-store"},
                          {"X-Content-Type-Options", "nosniff"},
                          {"X-Accel-Buffering", "no"}});
    // Tells the client to wait five seconds before reconnecting after the stream drops.
    s->connection->write("retry: 5000\n\n");
    // When prime() fails on a storage error, the stream stays unprimed and the next announcement,
    // resume or keep-alive retries it.
    if (prime(*s)) catchUp(*s);
}

void EventStreams::announced(const QString& accountID) {
    for (const auto& s : streams_) {
        if (s->dead || s->owner.accountID != accountID) continue;
        if (s->primed || prime(*s)) catchUp(*s);
    }
}

void EventStreams::readAll() {
    for (const auto& s : streams_) {
        if (s->dead) continue;
        if (s->primed || prime(*s)) catchUp(*s);
    }
}

// Passes over what came before the stream: everything up to the client's cursor, or up to the
// latest event (which is sent).
bool EventStreams::prime(Stream& s) {
    StreamCursor until;
    if (s.resumeFrom) {
        until = *s.resumeFrom;
    } else {
        // Without a cursor the latest event becomes the boundary: it is sent, and everything up to
        // it is passed over.
        auto latest = storage_.latestEvent(s.owner.accountID);
        // An account with no events is primed with nothing to pass over; newestMs stays -1, so
        // catchUp() reads from time 0.
        if (!latest && latest.error() == StorageError::NotFound) {
            s.primed = true;
            return true;
        }
        if (!latest) return false;
        // Keeps a retried prime, after a failed read below, from sending the latest event twice.
        if (!s.seen.contains(latest->id)) send(s, latest.value());
        until = StreamCursor{latest->receivedAt, latest->id};
    }
    const qint64 untilMs = until.receivedAt.toMSecsSinceEpoch();
    // The pass starts kLateMs before the boundary, where events stored with slightly earlier times
    // sit too: a boundary at 1000000 ms reads from 880000 ms.
    qint64 since = untilMs - kLateMs;
    bool passed = false;
    for (int page = 0; page < kMaxPages && !passed; ++page) {
        auto events = storage_.events(s.owner.accountID, atMs(since), kPage);
        if (!events) return false;
        for (const StoredEvent& e : events.value()) {
            const qint64 ms = e.receivedAt.toMSecsSinceEpoch();
            // An event later than the boundary stops the pass; it is left for catchUp() to send.
            passed = ms > untilMs;
            if (passed) break;
            s.seen.insert(e.id, ms);
            s.newestMs = std::max(s.newestMs, ms);
            // Reaching the boundary event itself stops the pass too; events after it in the read
            // stay unseen and are sent by catchUp().
            passed = e.id == until.eventID;
            if (passed) break;
        }
        if (events->size() < kPage) break;
        // The next page starts at the last event's time; since + 1 keeps the read moving when a
        // whole page shares one millisecond: 200 events at 5000 ms read from 5001 next.
        since = std::max(since + 1, events->last().receivedAt.toMSecsSinceEpoch());
    }
    // Even after a pass cut short by kMaxPages, catch-up looks only from kLateMs before the
    // boundary.
    s.newestMs = std::max(s.newestMs, untilMs);
    s.primed = true;
    // The cursor serves once; later reads go by newestMs and seen.
    s.resumeFrom.reset();
    return true;
}

bool EventStreams::catchUp(Stream& s) {
    // Reads from kLateMs before the newest event sent or passed over, or from the epoch when there
    // is none; events in that window already in seen are skipped.
    qint64 since = s.newestMs >= 0 ? s.newestMs - kLateMs : 0;
    // Stops paging once a send ended the stream for reading too slowly.
    for (int page = 0; page < kMaxPages && !s.dead; ++page) {
        auto events = storage_.events(s.owner.accountID, atMs(since), kPage);
        if (!events) {
            qCInfo(lcStreams) << "events:" << storageErrorName(events.error()) << events.detail();
            return false;
        }
        for (const StoredEvent& e : events.value()) {
            if (s.dead) break;
            if (!s.seen.contains(e.id)) send(s, e);
        }
        if (events->size() < kPage) break;
        since = std::max(since + 1, events->last().receivedAt.toMSecsSinceEpoch());
    }
    // Reads never start before newestMs - kLateMs, and newestMs only grows, so older entries
    // cannot come back: newestMs 1000000 drops entries under 880000.
    const qint64 forgetBefore = s.newestMs - kLateMs;
    for (auto it = s.seen.begin(); it != s.seen.end();)
        it = it.value() < forgetBefore ? s.seen.erase(it) : std::next(it);
    return true;
}

void EventStreams::send(Stream& s, const StoredEvent& event) {
    const qint64 ms = event.receivedAt.toMSecsSinceEpoch();
    // The event is marked seen before it is written, so later reads of the window skip it even
    // when this write ends the stream.
    s.seen.insert(event.id, ms);
    s.newestMs = std::max(s.newestMs, ms);
    s.connection->write(frame(event));
    // Checked after each event: with the default 1 MiB, a client leaving more than that unread
    // loses its stream.
    if (s.connection->buffered() > limits_.maxBuffered) {
        qCInfo(lcStreams) << "a client reads too slowly; its stream ends";
        end(s);
    }
}

void EventStreams::end(Stream& s) {
    if (s.dead) return;
    s.dead = true;
    s.connection->end();
    Q_EMIT streamEnded(s.owner.accountID, s.owner.deviceID);
    sweep();
}

void EventStreams::endDeviceStreams(const QString& deviceID) {
    for (const auto& s : streams_) {
        if (!s->dead && s->owner.deviceID == deviceID) end(*s);
    }
}

void EventStreams::endAll() {
    for (const auto& s : streams_) end(*s);
}

// Runs every keepAliveMs from the timer started in the constructor, or when called directly.
void EventStreams::keepAlive() {
    for (const auto& s : streams_) {
        if (s->dead) continue;
        // A connection no longer open is ended here as well as through its closed signal.
        if (!s->connection->isOpen()) {
            end(*s);
            continue;
        }
        auto device = storage_.device(s->owner.accountID, s->owner.deviceID);
        // Only NotFound ends the stream; any other storage error leaves it open until a later
        // tick.
        if ((!device && device.error() == StorageError::NotFound) ||
            (s->owner.stillAllowed && !s->owner.stillAllowed())) {
            end(*s);
            continue;
        }
        // A stream left unprimed by a storage error gets another try on each tick.
        if (!s->primed && prime(*s)) catchUp(*s);
        // Priming or catching up may just have ended the stream for a slow reader.
        if (s->dead) continue;
        s->connection->write(": keep-alive\n\n");
        if (s->connection->buffered() > limits_.maxBuffered) end(*s);
    }
}

// Streams that ended go on the next turn of the event loop, never while they are walked.
void EventStreams::sweep() {
    // One queued sweep covers every stream that ends before it runs.
    if (sweepQueued_) return;
    sweepQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            sweepQueued_ = false;
            // Erasing frees each dead Stream and, with it, its connection.
            std::erase_if(streams_, [](const auto& s) { return s->dead; });
        },
        Qt::QueuedConnection);
}

}  // namespace tw::server
