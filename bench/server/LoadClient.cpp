/*
 * Sends one phase's jobs through lanes, where each lane is a network manager bound to one server
 * that carries one request at a time. run resets the shared state and runs a local event loop.
 * release moves jobs whose due time has passed into per-server queues and arms a single-shot timer
 * for the next one. fill hands queued jobs to idle lanes. send's reply handler records latency and
 * status, calls the job's done callback, frees the lane and refills until the last reply quits the
 * loop.
 */
#include "LoadClient.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "platform/PrivateNetwork.h"

namespace tw::bench {

namespace {
constexpr int kTransferTimeoutMs = 120000;
}

struct LoadClient::Lane {
    QNetworkAccessManager* network = nullptr;
    int server = 0;
    bool busy = false;
    QElapsedTimer sent;
};

LoadClient::LoadClient(const QList<QUrl>& servers, int connections)
    : servers_(servers), queues_(size_t(servers.size())) {
    // Every server gets at least one lane. For example, 64 connections over 2 servers gives 32
    // lanes each, with lane i serving server i%2.
    const int count = std::max(connections, int(servers.size()));
    for (int i = 0; i < count; ++i) {
        auto lane = std::make_unique<Lane>();
        lane->network = makePrivateNetwork(nullptr);
        lane->server = i % int(servers.size());
        lanes_.push_back(std::move(lane));
    }
}

LoadClient::~LoadClient() {
    for (auto& lane : lanes_) delete lane->network;
}

PhaseResult LoadClient::run(const QString& phase, std::vector<Job> jobs) {
    jobs_ = std::move(jobs);
    released_ = 0;
    finished_ = 0;
    result_ = PhaseResult{};
    result_.phase = phase;
    result_.latencyMs.reserve(jobs_.size());
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, [this] {
        release();
        fill();
    });
    loop_ = &loop;
    timer_ = &timer;
    clock_.start();
    release();
    fill();
    // With no jobs the loop is skipped; otherwise it runs until the reply handler sees the last
    // reply.
    if (finished_ < jobs_.size()) loop.exec();
    result_.seconds = double(clock_.nsecsElapsed()) / 1e9;
    // The loop and timer live on this stack frame, so the pointers are cleared before they go out
    // of scope.
    loop_ = nullptr;
    timer_ = nullptr;
    jobs_.clear();
    return std::move(result_);
}

// Moves the jobs that are due to their server's queue and sets the timer for the next one.
void LoadClient::release() {
    const qint64 now = clock_.elapsed();
    // Release stops at the first job that is not yet due, so jobs must be sorted by dueMs; a job
    // with dueMs 0 is released at once.
    while (released_ < jobs_.size() && jobs_[released_].dueMs <= now) {
        queues_[size_t(jobs_[released_].server)].push_back(released_);
        ++released_;
    }
    // The timer waits for the gap to the next due job: if the next job is due at 1500 ms and it is
    // now 1200, the wait is 300 ms.
    if (released_ < jobs_.size()) timer_->start(int(jobs_[released_].dueMs - now));
}

void LoadClient::fill() {
    for (auto& lane : lanes_) {
        auto& queue = queues_[size_t(lane->server)];
        // A lane only takes jobs from its own server's queue.
        if (lane->busy || queue.empty()) continue;
        const size_t job = queue.front();
        queue.pop_front();
        send(*lane, job);
    }
}

void LoadClient::send(Lane& lane, size_t index) {
    const Job& job = jobs_[index];
    // Lag is recorded only for scheduled jobs. It measures how long a due job waited for a free
    // lane.
    if (job.dueMs > 0) result_.lagMs.push_back(double(clock_.elapsed() - job.dueMs));
    QUrl url = servers_[job.server];
    url.setPath(url.path() + job.path);
    QNetworkRequest request(url);
    makePrivate(request);
    request.setTransferTimeout(kTransferTimeoutMs);
    // HTTP/1.1 with keep-alive: one connection per lane, reused for every request.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!job.token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + job.token);
    if (!job.forwardedFor.isEmpty()) request.setRawHeader("X-Forwarded-For", job.forwardedFor);
    lane.busy = true;
    lane.sent.start();
    // The body is built at this point, so time-dependent content such as sentAt reflects the
    // moment of sending.
    QNetworkReply* reply = job.body
                               ? lane.network->sendCustomRequest(request, job.method, job.body())
                               : lane.network->sendCustomRequest(request, job.method);
    // The lane is captured by reference; lanes_ holds unique_ptrs, so a lane's address stays
    // fixed.
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, &lane, reply, index] {
        reply->deleteLater();
        result_.latencyMs.push_back(double(lane.sent.nsecsElapsed()) / 1e6);
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int code = status.isValid() ? status.toInt() : 0;
        ++result_.statuses[code];
        const QByteArray body = reply->readAll();
        if (jobs_[index].done) jobs_[index].done(code, body);
        lane.busy = false;
        ++finished_;
        // After the final reply nothing is left to fill, so the loop ends and run returns.
        if (finished_ == jobs_.size()) {
            loop_->quit();
            return;
        }
        fill();
    });
}

}  // namespace tw::bench
