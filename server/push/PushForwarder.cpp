/*
 * Sends ntfy notifications for stored events through a small queue. forward() queues collect() on
 * the event loop; collect() makes one Job per push target, or reports QueueFull at once, and
 * pump() starts waiting jobs while fewer than maxInFlight are under way. Each job then goes
 * attempt() (429 wait, name lookup), resolved() (address check), send() (one POST to one address),
 * replied() (the status), with transportFailed() for the one retry and finish() to report the
 * outcome and free the slot. busy_, waiting_ and limitedUntil_ are shared by all jobs; each Job
 * lives in a shared_ptr held by the callbacks still pending for it.
 */
#include "server/push/PushForwarder.h"

#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimeZone>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "server/api/PushTargets.h"
#include "server/push/PushContent.h"

Q_LOGGING_CATEGORY(lcPush, "tarnwhistle.server.push")

namespace tw::server {

// One publish to one target, carried through lookup, sending and the retry.
struct PushForwarder::Job {
    PushReport report;
    QUrl server;
    QString key;  // the target, for its 429 wait
    QByteArray body;
    int attempt = 0;
    QList<QHostAddress> addresses;
    int next = 0;  // the address tried next
};

PushForwarder::PushForwarder(Storage& storage, PushSettings settings, Clock clock, QObject* parent)
    : QObject(parent), storage_(storage), settings_(settings), clock_(std::move(clock)) {
    // Redirects are not followed and no cookie jar is kept.
    network_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    network_.setCookieJar(nullptr);
}

PushForwarder::~PushForwarder() = default;

// The event is copied into the queued call, so the caller's copy may go as soon as forward()
// returns.
void PushForwarder::forward(const StoredEvent& event) {
    QMetaObject::invokeMethod(
        this, [this, event] { collect(event); }, Qt::QueuedConnection);
}

void PushForwarder::collect(const StoredEvent& event) {
    // Asked with UTC first only to see whether a notification exists; the zone changes only the
    // time shown, so no storage read is made for pauses, resumes or resets.
    if (!PushContent::forEvent(event, QTimeZone::utc())) return;  // no notification
    auto targets = storage_.pushTargets(event.accountID);
    if (!targets) {
        qCWarning(lcPush) << "push targets:" << storageErrorName(targets.error())
                          << targets.detail();
        return;
    }
    for (const PushTarget& target : targets.value()) {
        auto job = std::make_shared<Job>();
        job->report = PushReport{event.accountID, target.deviceID, event.id};
        job->server = QUrl(target.server);
        job->key = target.server + QLatin1Char('/') + target.topic;
        // An empty or unknown zone name falls back to UTC.
        QTimeZone zone(target.timeZone.toLatin1());
        if (!zone.isValid()) zone = QTimeZone::utc();
        // forEvent already gave a notification for this event above, so the optional holds a
        // value.
        job->body = PushContent::forEvent(event, zone)->publishBody(target.topic);
        // pending() counts waiting and started jobs: with maxQueued 500 and 500 pending, this
        // target's publish is reported QueueFull without taking a slot.
        if (pending() >= settings_.maxQueued) {
            finish(job, PushOutcome::QueueFull);
            continue;
        }
        waiting_.push_back(job);
    }
    pump();
}

void PushForwarder::pump() {
    // busy_ goes up here and down only in finish(), so at most maxInFlight jobs are between lookup
    // and outcome.
    while (busy_ < settings_.maxInFlight && !waiting_.empty()) {
        JobPtr job = waiting_.front();
        waiting_.pop_front();
        ++busy_;
        attempt(job);
    }
}

void PushForwarder::attempt(const JobPtr& job) {
    // Checked at every attempt, the retry included; a wait that has passed is erased.
    const auto until = limitedUntil_.find(job->key);
    if (until != limitedUntil_.end()) {
        if (clock_() < *until) {
            finish(job, PushOutcome::CoolingDown);
            return;
        }
        limitedUntil_.erase(until);
    }
    // An IP literal needs no lookup; a host name gives a null address and is looked up.
    const QHostAddress literal(job->server.host());
    if (!literal.isNull()) {
        QHostInfo info;
        info.setAddresses({literal});
        resolved(job, info);
        return;
    }
    QPointer<PushForwarder> self(this);
    QHostInfo::lookupHost(job->server.host(), this, [self, job](const QHostInfo& info) {
        // The lookup answer is used only if the forwarder still exists.
        if (self) self->resolved(job, info);
    });
}

void PushForwarder::resolved(const JobPtr& job, const QHostInfo& info) {
    job->addresses = info.addresses();
    job->next = 0;
    // A name that gives no address counts as a transport failure and gets the one retry.
    if (job->addresses.isEmpty()) {
        transportFailed(job);
        return;
    }
    // A single address rejected by isPublicAddress refuses the whole job, even if the name also
    // gives public ones.
    if (!settings_.allowPrivateAddresses) {
        for (const QHostAddress& address : job->addresses) {
            if (!isPublicAddress(address)) {
                qCWarning(lcPush).noquote()
                    << job->server.host() << "leads to a private address; nothing is sent there.";
                finish(job, PushOutcome::PrivateAddress);
                return;
            }
        }
    }
    send(job);
}

void PushForwarder::send(const JobPtr& job) {
    // next is advanced so that a send after a failed one tries the following address.
    const QHostAddress address = job->addresses.at(job->next++);
    QUrl url = job->server;
    // The publish always goes to "/": the topic travels in the body.
    url.setPath(QStringLiteral("/"));
    const QString name = job->server.host();
    // A literal host is left in the URL as it is.
    const bool byName = QHostAddress(name).isNull();
    if (byName) url.setHost(address.toString());
    QNetworkRequest request(url);
    if (byName) {
        // To the address checked above, not to whatever the name gives a second time; the
        // certificate is still verified for the name.
        request.setRawHeader(
            "Host", job->server.port() > 0
                        ? (name + QLatin1Char(':') + QString::number(job->server.port())).toUtf8()
                        : name.toUtf8());
        request.setPeerVerifyName(name);
    }
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Each request is made on its own: no HTTP/2, no cache, no cookies and no reused
    // authentication.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(settings_.timeoutMs);
    QNetworkReply* reply = network_.post(request, job->body);
    // The lambda's copy of job keeps the Job alive until the reply ends.
    connect(reply, &QNetworkReply::finished, this, [this, job, reply] { replied(job, reply); });
}

void PushForwarder::replied(const JobPtr& job, QNetworkReply* reply) {
    // deleteLater leaves the reply readable for the rest of this function.
    reply->deleteLater();
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means no HTTP answer came from this address.
    if (!statusValue.isValid()) {
        // No HTTP answer: the next address the name gave, then the one retry.
        if (job->next < job->addresses.size()) {
            send(job);
            return;
        }
        qCInfo(lcPush).noquote().nospace()
            << "Could not reach " << job->server.host() << ": " << reply->errorString();
        transportFailed(job);
        return;
    }
    const int status = statusValue.toInt();
    const QString host = job->server.host();
    if (status >= 200 && status < 300) {
        finish(job, PushOutcome::Delivered, status);
        return;
    }
    if (status == 429) {
        bool numeric = false;
        // Only a number of seconds is read; a date or a missing header falls back to
        // defaultLimitSeconds.
        const double given = reply->rawHeader("Retry-After").trimmed().toDouble(&numeric);
        // "0.2" becomes 1 s and "100000" becomes 86400 s; "inf" is not finite and takes the
        // default.
        const double wait = numeric && std::isfinite(given) ? std::clamp(given, 1.0, 86400.0)
                                                            : double(settings_.defaultLimitSeconds);
        // Keyed by server and topic, so other topics on the same server are not held back.
        limitedUntil_.insert(job->key, clock_().addMSecs(qint64(wait * 1000)));
        qCInfo(lcPush).noquote() << host
                                 << "is limiting notifications from this website. It resumes in"
                                 << qint64(wait) << "seconds.";
        finish(job, PushOutcome::Limited, status);
        return;
    }
    // A 5xx gets the one retry; a second 5xx falls through to Refused.
    if (status >= 500 && status < 600 && job->attempt == 0) {
        transportFailed(job);
        return;
    }
    qCInfo(lcPush).noquote().nospace()
        << host << " refused the notification (HTTP " << status << ").";
    finish(job, PushOutcome::Refused, status);
}

void PushForwarder::transportFailed(const JobPtr& job) {
    // The retry already used: this failure is the last.
    if (job->attempt > 0) {
        finish(job, PushOutcome::Unreachable);
        return;
    }
    ++job->attempt;
    // The job keeps its slot during the delay; attempt() checks the 429 wait and looks the name up
    // again.
    QTimer::singleShot(settings_.retryDelayMs, this, [this, job] { attempt(job); });
}

void PushForwarder::finish(const JobPtr& job, PushOutcome outcome, int status) {
    job->report.outcome = outcome;
    job->report.status = status;
    // A QueueFull job never took a slot, so only the others free one.
    const bool counted = outcome != PushOutcome::QueueFull;
    // The report goes out before the next waiting job is started.
    Q_EMIT finished(job->report);
    if (counted) {
        --busy_;
        pump();
    }
}

}  // namespace tw::server
