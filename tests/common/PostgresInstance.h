#pragma once

// A PostgreSQL server of the program's own (the server tests' and the load benchmark's): a cluster
// made with initdb in a temporary folder, served by postgres on a Unix socket in that folder only
// (no TCP), stopped and removed when the object goes. postgres refuses to run as root: when the
// tests run as root, initdb and postgres run as the system user tarnwhistle-test (made here if
// missing), who owns the folder; the tests reach the socket as root reaches any file. Run as an
// ordinary user, everything runs as that user and the folder is that user's alone, so the cluster
// trusts whoever reaches the socket.

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QVersionNumber>
#include <memory>
#include <optional>
#include <utility>

#include "common/TestSupport.h"

namespace tw::test {

class PostgresInstance {
public:
    static constexpr const char* kSuperuser = "tarnwhistle";
    static constexpr const char* kUnprivilegedUser = "tarnwhistle-test";
    static constexpr int kPort = 5432;  // names the socket only: nothing listens on TCP

    // `settings` ("name=value") are given to postgres after the tests' own (fsync=off: durability
    // is not what the tests measure), and so override them.
    explicit PostgresInstance(QStringList settings = {})
        : dir_(baseFolder() + QStringLiteral("/tw-pg-XXXXXX")), settings_(std::move(settings)) {
        start();
    }
    ~PostgresInstance() { stopServerProcess(); }
    PostgresInstance(const PostgresInstance&) = delete;
    PostgresInstance& operator=(const PostgresInstance&) = delete;

    // Empty when the server runs and accepts connections; otherwise what went wrong.
    const QString& error() const { return error_; }
    bool ok() const { return error_.isEmpty(); }

    // The folder of the socket: QPSQL's (and libpq's) host name for it.
    QString socketDirectory() const { return dir_.path(); }
    // The postmaster's process (its parent of every connection's), 0 when it does not run.
    qint64 serverProcessId() const { return server_ ? server_->processId() : 0; }

    // Stops the server (its connections are ended) and starts it again on the same data, as an
    // outage does; true once it accepts connections again.
    void stopServer() { stopServerProcess(); }
    bool startServer() {
        error_.clear();
        startServerProcess();
        return ok();
    }

    // A new, empty database of the superuser's; its name.
    QString createDatabase() {
        const QString name =
            QStringLiteral("tw_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(16));
        const QString connection = QStringLiteral("tw-pg-admin-") + name;
        bool made = false;
        {
            QSqlDatabase admin = open(QStringLiteral("postgres"), connection);
            if (admin.isOpen()) {
                QSqlQuery query(admin);
                made = query.exec(QStringLiteral("CREATE DATABASE %1").arg(name));
                if (!made) error_ = query.lastError().text();
            } else {
                error_ = admin.lastError().text();
            }
            admin.close();
        }
        QSqlDatabase::removeDatabase(connection);
        return made ? name : QString();
    }

    // Settings of a QPSQL connection to `database` on this server (not opened).
    QSqlDatabase connection(const QString& database, const QString& connectionName) const {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
        db.setHostName(socketDirectory());
        db.setPort(kPort);
        db.setUserName(QString::fromLatin1(kSuperuser));
        db.setDatabaseName(database);
        return db;
    }

    // An opened connection (check isOpen(); lastError() says why not).
    QSqlDatabase open(const QString& database, const QString& connectionName) const {
        QSqlDatabase db = connection(database, connectionName);
        db.open();
        return db;
    }

    // One server for the whole test program, started on first use and stopped after the last
    // test (a global test environment); null when it could not start (sharedError() says why).
    // Defined by the server tests (tests/server/PostgresInstance.cpp); other programs own theirs.
    static PostgresInstance* shared();
    static QString sharedError();

private:
    struct Account {
        uid_t uid;
        gid_t gid;
    };

    // Run as root, the folder is made in /tmp, which the unprivileged user reaches whatever root's
    // TMPDIR is; the socket's path stays short either way (libpq allows 107 bytes).
    static QString baseFolder() {
        return geteuid() == 0 ? QStringLiteral("/tmp") : QDir::tempPath();
    }

    // Where the server programs are: Debian keeps each major release's in
    // /usr/lib/postgresql/<major>/bin, the newest installed one is used; elsewhere, on PATH.
    static QString binary(const QString& name) {
        const QDir root(QStringLiteral("/usr/lib/postgresql"));
        QVersionNumber best;
        QString found;
        for (const QString& major : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString candidate = root.filePath(major + QStringLiteral("/bin/") + name);
            const QVersionNumber version = QVersionNumber::fromString(major);
            if (QFileInfo(candidate).isExecutable() && (found.isEmpty() || version > best)) {
                best = version;
                found = candidate;
            }
        }
        return found.isEmpty() ? name : found;
    }

    // Makes the unprivileged user when missing; another test program may be making it at the
    // same moment, so only its absence afterwards is a failure.
    static std::optional<Account> unprivilegedAccount() {
        if (!getpwnam(kUnprivilegedUser)) {
            QProcess::execute(
                QStringLiteral("useradd"),
                {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                 QStringLiteral("--home-dir"), QStringLiteral("/nonexistent"),
                 QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"),
                 QStringLiteral("--comment"), QStringLiteral("Tarnwhistle's test services"),
                 QString::fromLatin1(kUnprivilegedUser)});
        }
        const passwd* account = getpwnam(kUnprivilegedUser);
        if (!account) return std::nullopt;
        return Account{account->pw_uid, account->pw_gid};
    }

    // Runs `program` to its end as the server's user; true when it succeeded.
    bool run(const QString& program, const QStringList& args, QString* output = nullptr) {
        QProcess process;
        configure(process, program, args);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start();
        const bool done = process.waitForFinished(kEventWaitMs * 2);
        const QString text = QString::fromLocal8Bit(process.readAll());
        if (output) *output = text;
        if (!done || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            error_ = QStringLiteral("%1 failed: %2 %3").arg(program, process.errorString(), text);
            return false;
        }
        return true;
    }

    void configure(QProcess& process, const QString& program, const QStringList& args) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A developer's PG* settings must not redirect the tools; messages in English, which
        // the start waits for.
        for (const QString& key : env.keys()) {
            if (key.startsWith(QStringLiteral("PG"))) env.remove(key);
        }
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        env.insert(QStringLiteral("HOME"), dir_.path());
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir_.path());
        if (runAs_) {
            const QString user = QString::fromLatin1(kUnprivilegedUser);
            process.setProgram(QStringLiteral("setpriv"));
            process.setArguments(
                QStringList{QStringLiteral("--reuid=") + user, QStringLiteral("--regid=") + user,
                            QStringLiteral("--init-groups"), QStringLiteral("--"), program} +
                args);
        } else {
            process.setProgram(program);
            process.setArguments(args);
        }
    }

    void start() {
        if (!dir_.isValid()) {
            error_ = QStringLiteral("no temporary folder: ") + dir_.errorString();
            return;
        }
        if (geteuid() == 0) {
            runAs_ = unprivilegedAccount();
            if (!runAs_) {
                error_ = QStringLiteral("could not make the user ") + kUnprivilegedUser;
                return;
            }
            if (chown(dir_.path().toLocal8Bit().constData(), runAs_->uid, runAs_->gid) != 0) {
                error_ = QStringLiteral("could not give the folder to ") + kUnprivilegedUser;
                return;
            }
        }
        const QString data = dir_.filePath(QStringLiteral("data"));
        if (!run(binary(QStringLiteral("initdb")),
                 {QStringLiteral("--pgdata=") + data, QStringLiteral("--username=") + kSuperuser,
                  QStringLiteral("--auth=trust"), QStringLiteral("--encoding=UTF8"),
                  QStringLiteral("--locale=C"), QStringLiteral("--no-sync")})) {
            return;
        }
        startServer();
    }

    void startServerProcess() {
        const QString data = dir_.filePath(QStringLiteral("data"));
        // Only the socket in the folder; durability is not what the tests measure.
        QStringList args{QStringLiteral("-D"), data,
                         QStringLiteral("-k"), dir_.path(),
                         QStringLiteral("-p"), QString::number(kPort),
                         QStringLiteral("-c"), QStringLiteral("listen_addresses="),
                         QStringLiteral("-c"), QStringLiteral("fsync=off"),
                         QStringLiteral("-c"), QStringLiteral("lc_messages=C")};
        for (const QString& setting : settings_) args << QStringLiteral("-c") << setting;
        server_ = std::make_unique<QProcess>();
        configure(*server_, binary(QStringLiteral("postgres")), args);
        // The server's log goes to a file: a pipe nobody reads while a test waits on a query would
        // fill and stop the server.
        const QString logPath = dir_.filePath(QStringLiteral("postgres.log"));
        server_->setProcessChannelMode(QProcess::MergedChannels);
        server_->setStandardOutputFile(logPath);
        server_->start();
        if (!server_->waitForStarted(kEventWaitMs)) {
            error_ = QStringLiteral("postgres did not start: ") + server_->errorString();
            return;
        }
        // Ready when the server says so in its log (each change of the file is an event);
        // pg_isready confirms over the socket.
        QFile log(logPath);
        QByteArray said;
        auto ready = [&] {
            if (!log.isOpen()) log.open(QIODevice::ReadOnly);
            if (log.isOpen()) said += log.readAll();
            return said.contains("ready to accept connections");
        };
        if (!ready()) {
            QFileSystemWatcher watcher({logPath});
            QEventLoop loop;
            QTimer deadline;
            deadline.setSingleShot(true);
            QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
            QObject::connect(&watcher, &QFileSystemWatcher::fileChanged, &loop, [&] {
                if (ready()) loop.quit();
            });
            QObject::connect(server_.get(), &QProcess::finished, &loop, &QEventLoop::quit);
            deadline.start(kEventWaitMs * 2);
            if (!ready()) loop.exec();  // the line may have come before the watcher
        }
        if (!ready() || server_->state() == QProcess::NotRunning) {
            error_ = QStringLiteral("postgres is not ready: ") + QString::fromLocal8Bit(said);
            return;
        }
        run(binary(QStringLiteral("pg_isready")),
            {QStringLiteral("--host=") + dir_.path(),
             QStringLiteral("--port=") + QString::number(kPort),
             QStringLiteral("--dbname=postgres"), QStringLiteral("--username=") + kSuperuser});
    }

    void stopServerProcess() {
        if (!server_ || server_->state() == QProcess::NotRunning) return;
        // Fast shutdown: open connections are ended rather than waited for.
        ::kill(static_cast<pid_t>(server_->processId()), SIGINT);
        if (!server_->waitForFinished(kEventWaitMs)) {
            server_->kill();
            server_->waitForFinished(kEventWaitMs);
        }
    }

    QTemporaryDir dir_;
    QStringList settings_;
    std::optional<Account> runAs_;
    std::unique_ptr<QProcess> server_;
    QString error_;
};

}  // namespace tw::test
