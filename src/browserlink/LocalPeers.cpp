/*
 * Identifies the process at the far end of a Unix-domain socket and checks which executable it
 * runs, and makes a folder that only this user may use. peerCredentials asks the kernel for the
 * peer's pid and uid through SO_PEERCRED. executableOf and runsExecutable resolve that pid through
 * the exe link under procRoot. preparePrivateFolder creates any missing folders with mode 0700,
 * then rejects a path that is not a real directory owned by this user.
 */
#include "browserlink/LocalPeers.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <cstring>

namespace tw::browserlink {

// Returns none for a negative descriptor, a failed SO_PEERCRED query, an answer of the wrong size
// or a pid of zero or below, so a returned pid is always positive.
std::optional<PeerCredentials> peerCredentials(int socketDescriptor) {
    struct ucred cred {};
    socklen_t size = sizeof cred;
    if (socketDescriptor < 0 ||
        ::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 ||
        size != sizeof cred || cred.pid <= 0) {
        return std::nullopt;
    }
    return PeerCredentials{cred.pid, cred.uid};
}

QString executableOf(qint64 pid, const QString& procRoot) {
    // readlink does not add a terminating zero and is given only PATH_MAX bytes, so the returned
    // length n, not a terminator, marks where the target ends.
    char buffer[PATH_MAX + 1];
    const QByteArray link =
        QFile::encodeName(procRoot + QLatin1Char('/') + QString::number(pid) + "/exe");
    const ssize_t n = ::readlink(link.constData(), buffer, PATH_MAX);
    // A failed or empty read gives an empty string, which runsExecutable treats as no match.
    if (n <= 0) return {};
    QString target = QFile::decodeName(QByteArray(buffer, static_cast<int>(n)));
    const QString deleted = QStringLiteral(" (deleted)");
    // Linux appends " (deleted)" to the link of an executable whose file was removed or replaced;
    // chopping it lets "/usr/bin/x (deleted)" still compare equal to "/usr/bin/x".
    if (target.endsWith(deleted)) target.chop(deleted.size());
    return target;
}

// First compares the device and inode of the running image (stat follows the exe link) with those
// of path, which matches through symlinks and hard links. Only if that fails does it compare the
// link's text with path, either canonical or merely cleaned.
bool runsExecutable(qint64 pid, const QString& path, const QString& procRoot) {
    if (pid <= 0 || path.isEmpty()) return false;
    struct stat running {};
    struct stat wanted {};
    const QByteArray link =
        QFile::encodeName(procRoot + QLatin1Char('/') + QString::number(pid) + "/exe");
    if (::stat(link.constData(), &running) == 0 &&
        ::stat(QFile::encodeName(path).constData(), &wanted) == 0 &&
        running.st_dev == wanted.st_dev && running.st_ino == wanted.st_ino) {
        return true;
    }
    // canonicalFilePath is empty for a file that no longer exists, so the cleaned path below still
    // lets a replaced executable match by name.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QString target = executableOf(pid, procRoot);
    return !target.isEmpty() && (target == canonical || target == QDir::cleanPath(path));
}

namespace {

// Makes the missing folders above `path`, each readable by this user only (0700).
bool makeParents(const QString& path) {
    // The absolute path of the root is the root itself, which ends the recursion, as does a parent
    // that already exists.
    const QString parent = QFileInfo(path).absolutePath();
    if (parent == path || QFileInfo(parent).isDir()) return QFileInfo(parent).isDir();
    if (!makeParents(parent)) return false;
    // EEXIST counts as success, so a folder made meanwhile by another process does not fail the
    // call.
    return ::mkdir(QFile::encodeName(parent).constData(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

bool preparePrivateFolder(const QString& path, QString* why) {
    const auto fail = [why](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    const QFileInfo info(path);
    // QFileInfo reports a dangling symlink as not existing; it is not created over but left for
    // lstat below to reject.
    if (!info.exists() && !info.isSymLink()) {
        const QString parent = info.absolutePath();
        if (!makeParents(path)) return fail(QStringLiteral("cannot make ") + parent);
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) {
            return fail(QStringLiteral("cannot make ") + path + QStringLiteral(": ") +
                        QString::fromLocal8Bit(std::strerror(errno)));
        }
    }
    struct stat st {};
    // lstat rather than stat, so a symlink at path is seen as itself and fails the directory test
    // instead of being followed.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return fail(path + QStringLiteral(" cannot be read"));
    }
    if (!S_ISDIR(st.st_mode)) return fail(path + QStringLiteral(" is not a folder"));
    if (st.st_uid != ::getuid()) return fail(path + QStringLiteral(" belongs to another user"));
    // Any mode other than exactly 0700, including setuid, setgid or sticky bits (hence the 07777
    // mask), is reset; a folder already at 0700 is left untouched.
    if ((st.st_mode & 07777) != 0700 && ::chmod(QFile::encodeName(path).constData(), 0700) != 0) {
        return fail(QStringLiteral("cannot limit ") + path + QStringLiteral(" to its owner"));
    }
    return true;
}

}  // namespace tw::browserlink
