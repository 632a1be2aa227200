#pragma once

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>

#include "server/storage/Storage.h"

class QNetworkReply;

namespace tw::server {

// How the forwarder publishes, with the defaults a server runs with.
struct PushSettings {
    bool allowPrivateAddresses = false;  // ntfy servers on loopback or private addresses
    int maxQueued = 500;                 // publishes waiting or under way; more are dropped
    int maxInFlight = 4;                 // publishes under way at once
    int timeoutMs = 10000;               // one request
    int retryDelayMs = 2000;             // before the one retry
    int defaultLimitSeconds = 60;        // the wait after a 429 without Retry-After
};

// How one publish to one phone ended.
enum class PushOutcome {
    Delivered,       // the ntfy server accepted it (2xx)
    Limited,         // 429: this target waits for its Retry-After
    CoolingDown,     // not sent: the target is still waiting after a 429
    Refused,         // another status, after the one retry a 5xx gets
    Unreachable,     // no answer after the one retry
    PrivateAddress,  // not sent: the server's address is loopback, private or link-local
    QueueFull,       // not sent: too many publishes waiting
};

struct PushReport {
    QString accountID;
    QString deviceID;
    QString eventID;
    PushOutcome outcome = PushOutcome::Delivered;
    int status = 0;  // the HTTP status, 0 without one
};

// Publishes every newly stored focus event that makes a notification (starts and ends of focus
// and break) to the ntfy push targets of the account's phones: a POST of the JSON body to the
// target's server, in the phone's time zone. A 5xx or a transport error is retried once after
// `retryDelayMs`; a 429 holds that target back for its Retry-After (seconds) or a minute. The
// server's name is resolved for each attempt and every address it gives is checked, so a name
// cannot lead to a private address unless the operator allows them; the request then goes to
// the checked address (the name still verified against the certificate). Nothing is followed,
// cached or remembered between requests. Publishing never holds the caller: forward() returns
// at once and the work is done on the event loop.
class PushForwarder : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    PushForwarder(Storage& storage, PushSettings settings, Clock clock, QObject* parent = nullptr);
    ~PushForwarder() override;

    void forward(const StoredEvent& event);
    // Publishes waiting or under way.
    int pending() const { return int(waiting_.size()) + busy_; }

Q_SIGNALS:
    void finished(const tw::server::PushReport& report);

private:
    struct Job;
    using JobPtr = std::shared_ptr<Job>;

    void collect(const StoredEvent& event);
    void pump();
    void attempt(const JobPtr& job);
    void resolved(const JobPtr& job, const QHostInfo& info);
    void send(const JobPtr& job);
    void replied(const JobPtr& job, QNetworkReply* reply);
    void transportFailed(const JobPtr& job);
    void finish(const JobPtr& job, PushOutcome outcome, int status = 0);

    Storage& storage_;
    PushSettings settings_;
    Clock clock_;
    QNetworkAccessManager network_;
    std::deque<JobPtr> waiting_;
    int busy_ = 0;
    QHash<QString, QDateTime> limitedUntil_;  // by target (server and topic)
};

}  // namespace tw::server
