#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class QEventLoop;

namespace tw::bench {

// One request of a simulated desktop.
struct Job {
    int server = 0;    // which server process it goes to
    qint64 dueMs = 0;  // when it is due, from the start of its phase (0: at once)
    QByteArray method;
    QString path;
    std::function<QByteArray()> body;  // made when it leaves (an event's sentAt is "now")
    QByteArray token;                  // the bearer token; empty: none
    QByteArray forwardedFor;           // the desktop's own address, as a load balancer adds it;
                                       // empty: none (the request comes from 127.0.0.1)
    std::function<void(int status, const QByteArray& reply)> done;
};

// What one phase measured: every request's latency (from leaving to the whole reply), how late
// scheduled requests left, and the replies' statuses (0: no HTTP reply at all).
struct PhaseResult {
    QString phase;
    double seconds = 0;
    std::vector<double> latencyMs;
    std::vector<double> lagMs;
    QMap<int, int> statuses;
};

// HTTPS with keep-alive over a bounded number of connections, split evenly between the server
// processes: each connection is a network manager of its own (as the desktop program makes it)
// that carries one request at a time, so there are never more connections than asked for.
class LoadClient {
public:
    LoadClient(const QList<QUrl>& servers, int connections);
    ~LoadClient();

    // Sends `jobs` (in the order of their due times) and returns when every reply is in.
    PhaseResult run(const QString& phase, std::vector<Job> jobs);

private:
    struct Lane;
    void release();
    void fill();
    void send(Lane& lane, size_t job);

    QList<QUrl> servers_;
    std::vector<std::unique_ptr<Lane>> lanes_;
    std::vector<std::deque<size_t>> queues_;  // due jobs waiting for a connection, per server
    std::vector<Job> jobs_;
    size_t released_ = 0;
    size_t finished_ = 0;
    QElapsedTimer clock_;
    PhaseResult result_;
    QTimer* timer_ = nullptr;
    QEventLoop* loop_ = nullptr;
};

}  // namespace tw::bench
