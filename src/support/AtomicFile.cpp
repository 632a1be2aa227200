#include "support/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace tw {

namespace {

// The umask, read without changing it for longer than the two calls.
mode_t currentUmask() {
    const mode_t mask = ::umask(0077);
    ::umask(mask);
    return mask;
}

// Writes all of `bytes`, going on after short writes and interruptions. 0 or the error.
int writeAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        data += n;
        size -= n;
    }
    return 0;
}

// Syncs the folder's entries, so that a rename in it is on disk. File systems that cannot sync
// a folder (they say so with EINVAL) keep their entries some other way.
int syncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    return error;
}

// makePrivateFolders with the reason of a failure: 0 or the error.
int makeFolders(const QString& folder) {
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    if (QFileInfo(clean).isDir()) return 0;
    // The missing folders, outermost first.
    QStringList missing;
    QString at = clean;
    while (!at.isEmpty() && !QFileInfo(at).exists() && !QFileInfo(at).isSymLink()) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).absolutePath();
        if (parent == at) break;
        at = parent;
    }
    for (const QString& dir : missing) {
        const QByteArray native = QFile::encodeName(dir);
        if (::mkdir(native.constData(), 0700) != 0) {
            if (errno != EEXIST) return errno;
            continue;  // made by someone else meanwhile: theirs to set
        }
        // A umask wider than 077 would leave even the owner out.
        if (::chmod(native.constData(), 0700) != 0) return errno;
    }
    return QFileInfo(clean).isDir() ? 0 : ENOTDIR;
}

}  // namespace

QString FileWrite::message() const {
    return error == 0 ? QString() : QString::fromLocal8Bit(std::strerror(error));
}

bool makePrivateFolders(const QString& folder) {
    return makeFolders(folder) == 0;
}

FileWrite writeFileAtomically(const QString& path, const QByteArray& bytes, FileAccess access) {
    QFileInfo info(path);
    if (info.isSymLink()) info = QFileInfo(info.symLinkTarget());
    const QString folder = info.absolutePath();
    if (const int error = makeFolders(folder)) return FileWrite{error};

    mode_t mode = access == FileAccess::ownerExecutable ? 0700 : 0600;
    if (access == FileAccess::asBefore) {
        struct stat st {};
        mode = ::stat(QFile::encodeName(info.absoluteFilePath()).constData(), &st) == 0
                   ? st.st_mode & 07777
                   : 0666 & ~currentUmask();
    }

    // The temporary file is hidden and starts with the file's own name, so that what a crash
    // leaves behind is plainly a copy of it.
    QByteArray temporary =
        QFile::encodeName(folder + QStringLiteral("/.") + info.fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return FileWrite{errno};
    int error = ::fchmod(fd, mode) == 0 ? 0 : errno;
    if (error == 0) error = writeAll(fd, bytes.constData(), bytes.size());
    // On disk before it replaces anything: a full disk may only say so here.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    if (error == 0 && ::rename(temporary.constData(), target.constData()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.constData());
        return FileWrite{error};
    }
    return FileWrite{syncFolder(QFile::encodeName(folder))};
}

}  // namespace tw
