#pragma once

#include <QProcess>
#include <QString>
#include <QUrl>

namespace tw::bench {

// One tarnwhistle-server program on loopback over HTTPS, with a configuration file written here:
// `database` is the [database] section's text. Its rate limits count each desktop's own address,
// which the benchmark sends as a load balancer would (behind_proxy, X-Forwarded-For).
class ServerProcess {
public:
    ServerProcess(const QString& program, const QString& folder, const QString& name,
                  const QString& certificate, const QString& key, const QString& database);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts the program and waits until it says it listens; empty, or what went wrong.
    QString start();
    // Asks it to stop (SIGTERM) and waits for its end.
    void stop();

    QUrl address() const { return address_; }
    qint64 processId() const { return process_.processId(); }
    const QString& name() const { return name_; }

private:
    QString program_;
    QString name_;
    QString config_;
    QString log_;
    QUrl address_;
    QProcess process_;
};

}  // namespace tw::bench
