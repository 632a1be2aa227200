#pragma once

// One tarnwhistle-server process of a test, on a port of loopback: over HTTPS with the test's
// certificate, or plain HTTP; on a SQLite file or on a database of the tests' PostgreSQL server.
// It can be stopped with SIGTERM and started again on the same port and database.

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

#include "common/ChildProcess.h"
#include "common/PostgresInstance.h"
#include "common/TestSupport.h"

namespace tw::test {

// A port on loopback nobody listens on at the moment.
inline quint16 freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

// The configuration's [database] section for a SQLite file or a PostgreSQL database.
inline QString sqliteSection(const QString& path) {
    return QStringLiteral("[database]\npath = %1\n").arg(path);
}
inline QString postgresSection(PostgresInstance& postgres, const QString& database) {
    return QStringLiteral(
               "[database]\ndriver = postgresql\nhost = %1\nport = %2\nname = %3\n"
               "user = %4\n")
        .arg(postgres.socketDirectory())
        .arg(PostgresInstance::kPort)
        .arg(database, QString::fromLatin1(PostgresInstance::kSuperuser));
}

class ServerProcess {
public:
    // Started at once. `tlsFolder`: where makeTestCertificates left server.pem and server.key;
    // empty: plain HTTP.
    ServerProcess(const QTemporaryDir& folder, const QString& name, const QString& database,
                  const QString& tlsFolder = {})
        : port_(freePort()),
          tls_(!tlsFolder.isEmpty()),
          config_(folder.filePath(name + QStringLiteral(".conf"))) {
        QFile file(config_);
        if (!file.open(QIODevice::WriteOnly)) return;
        QString text =
            QStringLiteral(
                "[server]\nlisten = 127.0.0.1\nport = %1\n"
                "public_address = %2\n")
                .arg(port_)
                .arg(tls_ ? url({}).toString() : QStringLiteral("https://focus.example.org/"));
        if (tls_)
            text += QStringLiteral("[tls]\ncertificate = %1/server.pem\nkey = %1/server.key\n")
                        .arg(tlsFolder);
        file.write((text + database).toUtf8());
        file.close();
        start();
    }
    // The PostgreSQL database `database`, over plain HTTP.
    ServerProcess(const QTemporaryDir& folder, const QString& name, const QString& database,
                  PostgresInstance& postgres)
        : ServerProcess(folder, name, postgresSection(postgres, database)) {}

    // Starts the program again with the same configuration (after `stop`).
    void start() {
        process_ = std::make_unique<ChildProcess>(QStringLiteral(TW_BIN_DIR "/tarnwhistle-server"),
                                                  QStringList{QStringLiteral("--config"), config_},
                                                  QProcessEnvironment::systemEnvironment());
        process_->get().setProcessChannelMode(QProcess::MergedChannels);
    }
    // True once the program listens; its output otherwise.
    bool ready(QString& output) {
        if (!process_) return false;
        QByteArray said;
        waitUntil(
            [&] {
                said += process_->get().readAll();
                return said.contains("listening on") ||
                       process_->get().state() == QProcess::NotRunning;
            },
            kEventWaitMs);
        output = QString::fromLocal8Bit(said);
        return said.contains("listening on");
    }
    // Sends SIGTERM and waits for the end (without running the event loop); the exit code, -1 when
    // it did not end normally.
    int stop() {
        if (!process_) return -1;
        QProcess& p = process_->get();
        p.terminate();
        if (!p.waitForFinished(kEventWaitMs) || p.exitStatus() != QProcess::NormalExit) return -1;
        return p.exitCode();
    }

    quint16 port() const { return port_; }
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2/%3")
                        .arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"))
                        .arg(port_)
                        .arg(path));
    }

private:
    quint16 port_;
    bool tls_;
    QString config_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace tw::test
