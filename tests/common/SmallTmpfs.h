#pragma once

// A small tmpfs of a test's own, to run out of disk space for real. It is mounted in a mount
// namespace that a holder process keeps for as long as the object lives, so programs may be
// killed and started again on it. This process reaches it through the holder's root
// (/proc/<holder>/root/…); programs started with command() see it at path() itself. As root the
// namespace is a mount namespace alone; as a normal user it comes with a user namespace, and the
// programs run in one more inside it, under this user's own ids again.

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>
#include <vector>

namespace tw::test {

class SmallTmpfs {
public:
    explicit SmallTmpfs(qint64 bytes) {
        if (!mountPoint_.isValid()) {
            unavailable_ = QStringLiteral("no temporary folder for the mount point");
            return;
        }
        for (const char* tool : {"unshare", "nsenter", "mount"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
                unavailable_ = QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
                return;
            }
        }
        asRoot_ = ::geteuid() == 0;
        QStringList args;
        if (!asRoot_) args << QStringLiteral("--user") << QStringLiteral("--map-root-user");
        args << QStringLiteral("--mount") << QStringLiteral("--propagation")
             << QStringLiteral("private") << QStringLiteral("sh") << QStringLiteral("-c")
             << QStringLiteral(
                    "mount -t tmpfs -o size=%1,mode=0700 tarnwhistle-test \"$0\" && echo mounted "
                    "&& exec cat >/dev/null")
                    .arg(bytes)
             << mountPoint_.path();
        holder_.setProgram(QStringLiteral("unshare"));
        holder_.setArguments(args);
        holder_.start();  // it lives until its input closes, with this object or this process
        QByteArray said;
        while (holder_.waitForReadyRead(10000)) {
            said += holder_.readAllStandardOutput();
            if (said.contains("mounted\n")) return;
        }
        unavailable_ =
            QStringLiteral("no tmpfs could be mounted in a namespace of its own (%1)")
                .arg(QString::fromLocal8Bit(holder_.readAllStandardError()).simplified());
    }
    ~SmallTmpfs() {
        if (holder_.state() == QProcess::NotRunning) return;
        holder_.closeWriteChannel();
        if (!holder_.waitForFinished(5000)) holder_.kill();
        holder_.waitForFinished(5000);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    // Why there is no tmpfs; empty when it is mounted.
    const QString& unavailable() const { return unavailable_; }

    // The mount point as the programs inside see it, and a path below it as this process does.
    QString path(const QString& relative = {}) const {
        return relative.isEmpty() ? mountPoint_.path() : mountPoint_.filePath(relative);
    }
    QString here(const QString& relative = {}) const {
        return QStringLiteral("/proc/%1/root").arg(holder_.processId()) + path(relative);
    }

    // Sets `process` to run `program` with `arguments` inside the namespace. The program keeps
    // the process id (nsenter and unshare replace themselves with it). It keeps the holder's root
    // folder too (--root): entering a mount namespace starts from the namespace's own root, which
    // inside a chroot (the Debian 13 leg) is the machine's and not the chroot's.
    void setCommand(QProcess& process, const QString& program,
                    const QStringList& arguments = {}) const {
        QStringList args{QStringLiteral("--target"), QString::number(holder_.processId())};
        if (asRoot_) {
            args << QStringLiteral("--mount") << QStringLiteral("--root") << QStringLiteral("--");
        } else {
            args << QStringLiteral("--user") << QStringLiteral("--mount")
                 << QStringLiteral("--root") << QStringLiteral("--preserve-credentials")
                 << QStringLiteral("--") << QStringLiteral("unshare")
                 << QStringLiteral("--map-user=%1").arg(::getuid())
                 << QStringLiteral("--map-group=%1").arg(::getgid()) << QStringLiteral("--");
        }
        process.setProgram(QStringLiteral("nsenter"));
        process.setArguments(args << program << arguments);
    }

    // Takes every free byte with a file of its own. True when nothing more can be written.
    bool fill() {
        const QByteArray name = QFile::encodeName(here(QStringLiteral(".filling")));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        // Large pieces first, then single bytes for what is left of the last page.
        std::vector<char> zeros(1 << 16);
        int error = 0;
        for (size_t piece : {zeros.size(), size_t(1)}) {
            while (::write(fd, zeros.data(), piece) > 0) {
            }
            error = errno;
        }
        ::close(fd);
        return error == ENOSPC;
    }
    // Gives the space back.
    void drain() { QFile::remove(here(QStringLiteral(".filling"))); }

private:
    QTemporaryDir mountPoint_;
    QProcess holder_;
    bool asRoot_ = false;
    QString unavailable_;
};

}  // namespace tw::test
