#pragma once

// The real program as a user installs and starts it, for tests that drive it against stand-in
// services: a copy in a prefix of its own (its folder decides where its resources are), with its
// helpers and resources beside it and configuration files of the test's choosing, a home folder
// of its own, and started as the user starts it, observed through its status object on the bus.
//
// The program trusts the system's certificate store and has no switch to trust anything else, so
// it runs in a mount namespace of its own where /etc/ssl/certs is a copy of the system's store
// plus the stand-ins' test authorities (this needs root; nothing outside the namespace changes).

#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

#include "app/SingleInstance.h"
#include "common/RunningCopy.h"
#include "common/TestSupport.h"
#include "platform/UserDefaults.h"

namespace tw::test {

// Runs a program to its end; true when it exited with 0.
inline bool runQuietly(const QString& program, const QStringList& args,
                       const QByteArray& input = {},
                       const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(5000)) return false;
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished(5000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Checks `check` about four times a second (each check may be a request of its own) until it
// holds or `timeoutMs` pass.
inline bool waitFor(const std::function<bool()>& check, int timeoutMs) {
    QElapsedTimer since;
    since.start();
    qint64 last = -1000;
    return waitUntil(
        [&] {
            if (since.elapsed() - last < 250) return false;
            last = since.elapsed();
            return check();
        },
        timeoutMs);
}

class InstalledProgram {
public:
    static inline const QString kBuilt = QStringLiteral(TW_BIN_DIR "/tarnwhistle");
    static inline const QString kBusName = QLatin1String(SingleInstance::kBusName);

    // Why the program cannot be run this way here; empty when it can.
    static QString unavailable() {
        if (!qEnvironmentVariableIsSet("DISPLAY") || !QDBusConnection::sessionBus().isConnected())
            return QStringLiteral("needs the test desktop (run under scripts/with-desktop)");
        if (geteuid() != 0)
            return QStringLiteral(
                "needs root: the program is given the test authority through a private mount of "
                "/etc/ssl/certs");
        if (!runQuietly(QStringLiteral("unshare"),
                        {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                         QStringLiteral("private"), QStringLiteral("true")}))
            return QStringLiteral(
                "cannot make a private mount namespace here (unshare --mount failed)");
        return {};
    }

    InstalledProgram() {
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral(".local/state")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    }
    ~InstalledProgram() {
        for (auto& p : processes_) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
    InstalledProgram(const InstalledProgram&) = delete;
    InstalledProgram& operator=(const InstalledProgram&) = delete;

    // The system's store with these authorities added, in the form OpenSSL looks up.
    bool trust(const QStringList& authorities) {
        if (!runQuietly(QStringLiteral("cp"),
                        {QStringLiteral("-a"), QStringLiteral("/etc/ssl/certs/."),
                         certs_.path() + QLatin1Char('/')}))
            return false;
        for (qsizetype n = 0; n < authorities.size(); ++n) {
            if (!QFile::copy(
                    authorities[n],
                    certs_.filePath(QStringLiteral("tarnwhistle-test-authority-%1.pem").arg(n))))
                return false;
        }
        return runQuietly(QStringLiteral("openssl"), {QStringLiteral("rehash"), certs_.path()});
    }

    // The copy of the program with its helpers and resources, where each of `configuration`
    // (a file name in share/tarnwhistle and its JSON) replaces the built one.
    bool install(const QMap<QString, QJsonObject>& configuration) {
        // A user who has seen the welcome tour: it would come up over the island otherwise.
        UserDefaults(defaultsFile()).setBool(QStringLiteral("firstRunTourSeen"), true);
        const QDir built(QStringLiteral(TW_BIN_DIR));
        if (!QDir().mkpath(prefix_.filePath(QStringLiteral("bin"))) ||
            !QDir().mkpath(prefix_.filePath(QStringLiteral("share/tarnwhistle"))))
            return false;
        program_ = prefix_.filePath(QStringLiteral("bin/tarnwhistle"));
        if (!QFile::copy(kBuilt, program_)) return false;
        for (const QString& helper : built.entryList({QStringLiteral("tarnwhistle-*")})) {
            QFile::link(built.filePath(helper), prefix_.filePath(QStringLiteral("bin/") + helper));
        }
        const QDir resources(built.filePath(QStringLiteral("../share/tarnwhistle")));
        for (const QString& entry : resources.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (configuration.contains(entry)) continue;
            QFile::link(resources.filePath(entry),
                        prefix_.filePath(QStringLiteral("share/tarnwhistle/") + entry));
        }
        for (auto it = configuration.cbegin(); it != configuration.cend(); ++it) {
            QFile file(prefix_.filePath(QStringLiteral("share/tarnwhistle/") + it.key()));
            if (!file.open(QIODevice::WriteOnly)) return false;
            file.write(QJsonDocument(it.value()).toJson());
        }
        return true;
    }

    // The program, started as the user starts it (with `extra` added to its environment), in
    // its own view of /etc/ssl/certs; null when it did not claim its bus name.
    QProcess* launch(const QProcessEnvironment& extra = {}) {
        QProcessEnvironment all = env;
        for (const QString& name : extra.keys()) all.insert(name, extra.value(name));
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(all);
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(QStringLiteral("unshare"),
                 {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                  QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"),
                  QStringLiteral(R"(mount --bind "$1" /etc/ssl/certs && exec "$2")"),
                  QStringLiteral("sh"), certs_.path(), program_});
        if (!p->waitForStarted(5000)) return nullptr;
        processes_.push_back(std::move(p));
        QProcess* started = processes_.back().get();
        // unshare and sh replace themselves: the process that claims the bus name is this one.
        const bool claimed = waitUntil(
            [&] {
                const QDBusReply<uint> pid = bus.interface()->servicePid(kBusName);
                return pid.isValid() && qint64(pid.value()) == started->processId();
            },
            kEventWaitMs);
        return claimed ? started : nullptr;
    }
    static bool finished(QProcess* p) { return p->state() == QProcess::NotRunning; }

    // A command of the program's command line, answered by the running copy; true when it
    // succeeded.
    bool command(const QStringList& args) { return runQuietly(kBuilt, args, {}, env); }

    QVariant property(const char* name) { return statusProperty(bus, name); }
    void quit() { quitRunningCopy(bus); }

    // The standard defaults file of the program's home.
    QString defaultsFile() const {
        return home.filePath(QStringLiteral(".config/tarnwhistle/dev.tarnwhistle.app.json"));
    }
    // Every file under the home, and those of them that hold any of `secrets`.
    struct Files {
        QStringList all;
        QStringList holding;
        QStringList unreadable;
    };
    Files filesHolding(const QList<QByteArray>& secrets) const {
        Files out;
        QDirIterator it(home.path(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            out.all << file.fileName();
            if (!file.open(QIODevice::ReadOnly)) {
                out.unreadable << file.fileName();
                continue;
            }
            const QByteArray bytes = file.readAll();
            for (const QByteArray& secret : secrets) {
                if (bytes.contains(secret)) {
                    out.holding << file.fileName();
                    break;
                }
            }
        }
        return out;
    }

    // Where the program keeps credentials without a keyring.
    QString credentialsFile() const {
        return home.filePath(
            QStringLiteral(".local/share/tarnwhistle/credentials/credentials.json"));
    }
    // That file as the program would have left it: each service's blob in base64, 0600 in a
    // 0700 folder.
    bool writeCredentials(const QMap<QString, QByteArray>& blobs) const {
        const QString folder = QFileInfo(credentialsFile()).path();
        if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
            return false;
        QJsonObject stored;
        for (auto it = blobs.cbegin(); it != blobs.cend(); ++it)
            stored.insert(it.key(), QString::fromLatin1(it.value().toBase64()));
        QFile f(credentialsFile());
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(QJsonDocument(stored).toJson());
        f.close();
        return ::chmod(QFile::encodeName(f.fileName()).constData(), 0600) == 0;
    }
    // The permission bits of a file or folder; -1 when it is not there.
    static int mode(const QString& path) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
        return static_cast<int>(st.st_mode & 07777);
    }
    // The files of the test desktop's keyring, which lives beside the desktop's runtime folder.
    static QStringList keyringFiles() {
        const QDir keyrings(qEnvironmentVariable("XDG_RUNTIME_DIR") +
                            QStringLiteral("/../keyring-data/keyrings"));
        QStringList out;
        for (const QString& name : keyrings.entryList(QDir::Files)) out << keyrings.filePath(name);
        return out;
    }
    static bool fileHolds(const QString& path, const QByteArray& secret) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains(secret);
    }
    // Where `token` shows outside the keyring, as lines of what is wrong; none when the program
    // kept it in the keyring only (which holds it encrypted) and wrote it into no file of the
    // home, the defaults file among those it wrote.
    QStringList tokenOutsideTheKeyring(const QByteArray& token) const {
        QStringList wrong;
        const Files files = filesHolding({token});
        for (const QString& f : files.holding) wrong << QStringLiteral("holds it: ") + f;
        for (const QString& f : files.unreadable) wrong << QStringLiteral("unreadable: ") + f;
        if (!files.all.contains(defaultsFile())) wrong << QStringLiteral("no defaults file");
        if (QFile::exists(credentialsFile())) wrong << QStringLiteral("a credentials file");
        const QStringList keyring = keyringFiles();
        if (keyring.isEmpty()) wrong << QStringLiteral("no keyring files");
        for (const QString& f : keyring) {
            if (fileHolds(f, token)) wrong << QStringLiteral("in the clear in the keyring: ") + f;
        }
        return wrong;
    }

    QDBusConnection bus = QDBusConnection::sessionBus();  // where the program is looked for
    QTemporaryDir home;
    QProcessEnvironment env;  // the program's and its command line's

private:
    QTemporaryDir certs_;
    QTemporaryDir prefix_;
    QString program_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

}  // namespace tw::test
