/*
 * Runs one server program as a child process. The constructor picks a free loopback port and
 * writes an ini file with the certificate, key and database section. start launches the program
 * with its output merged into a log, then waits for "listening on" in that log, a timeout or the
 * process ending. stop sends SIGTERM and kills the process if it outlasts the wait; the destructor
 * calls stop.
 */
#include "ServerProcess.h"

#include <signal.h>

#include <QEventLoop>
#include <QFile>
#include <QFileSystemWatcher>
#include <QTcpServer>
#include <QTimer>

namespace tw::bench {

namespace {

constexpr int kStartWaitMs = 60000;

// A port on loopback nobody listens on at the moment.
quint16 freePort() {
    QTcpServer probe;
    // Port 0 lets the system choose a port, which is released when the probe is destroyed; if
    // listening fails the result is 0.
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

}  // namespace

ServerProcess::ServerProcess(const QString& program, const QString& folder, const QString& name,
                             const QString& certificate, const QString& key,
                             const QString& database)
    : program_(program), name_(name) {
    const quint16 port = freePort();
    // The same URL serves as the server's public_address and as the address the client connects
    // to.
    address_ = QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(port));
    config_ = folder + QLatin1Char('/') + name + QStringLiteral(".ini");
    log_ = folder + QLatin1Char('/') + name + QStringLiteral(".log");
    QFile file(config_);
    if (file.open(QIODevice::WriteOnly)) {
        // The database text is appended after the [tls] section exactly as given.
        file.write(QStringLiteral("[server]\nlisten = 127.0.0.1\nport = %1\n"
                                  "public_address = %2\nbehind_proxy = true\n"
                                  "[tls]\ncertificate = %3\nkey = %4\n%5")
                       .arg(port)
                       .arg(address_.toString(), certificate, key, database)
                       .toUtf8());
    }
}

ServerProcess::~ServerProcess() {
    stop();
}

QString ServerProcess::start() {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(log_);
    process_.start(program_, {QStringLiteral("--config"), config_});
    if (!process_.waitForStarted(kStartWaitMs))
        return program_ + QStringLiteral(": ") + process_.errorString();
    // Ready when its log says so (each change of the file is an event).
    QFile log(log_);
    QByteArray said;
    QEventLoop loop;
    QFileSystemWatcher watcher({log_});
    QTimer deadline;
    deadline.setSingleShot(true);
    // Each readAll returns only new bytes, so `said` keeps the whole log. The file is opened
    // lazily because it may not exist yet.
    const auto ready = [&] {
        if (!log.isOpen()) log.open(QIODevice::ReadOnly);
        if (log.isOpen()) said += log.readAll();
        return said.contains("listening on");
    };
    QObject::connect(&watcher, &QFileSystemWatcher::fileChanged, &loop, [&] {
        if (ready()) loop.quit();
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // If the process exits, the wait ends at once rather than after the full 60 s.
    QObject::connect(&process_, &QProcess::finished, &loop, &QEventLoop::quit);
    if (!ready()) {
        deadline.start(kStartWaitMs);
        if (!ready()) loop.exec();  // the line may have come before the watcher
    }
    // Checked again because the loop may have ended on the deadline or on the process exiting, not
    // only on readiness.
    if (!ready() || process_.state() != QProcess::Running)
        return name_ + QStringLiteral(" did not start: ") + QString::fromLocal8Bit(said);
    return {};
}

void ServerProcess::stop() {
    if (process_.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    // The server gets up to 60 s to exit after SIGTERM before it is killed outright.
    if (!process_.waitForFinished(kStartWaitMs)) {
        process_.kill();
        process_.waitForFinished(kStartWaitMs);
    }
}

}  // namespace tw::bench
