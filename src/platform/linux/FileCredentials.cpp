/*
 * Keeps credential items as one encoded file in a private folder. Each read, write or remove loads
 * the whole map, and a change saves it whole. secureFolder checks the folder and can create it
 * with mode 0700, and ownerOnly narrows files to 0600. load returns the salvaged items in unsaved_
 * when there are any; otherwise it reads and decodes the file and moves an undecodable one aside.
 * save writes atomically, or removes the file when no item is left, and clears unsaved_ when it
 * succeeds. The retry callback set up in the constructor saves unsaved_ whenever it is set.
 */
#include "platform/linux/FileCredentials.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "platform/linux/CredentialFile.h"
#include "support/AtomicFile.h"

namespace tw {

namespace {

// "<what, naming the path>: <why>", for the log.
CredentialFailure failure(const char* what, const QString& path, const QString& why = {}) {
    // `what` carries %1 for the path: "... %1 cannot be read" with "/x" and "No such file" gives
    // "... /x cannot be read: No such file".
    QString detail = QString::fromLatin1(what).arg(path);
    if (!why.isEmpty()) detail += QStringLiteral(": ") + why;
    return CredentialFailure{detail};
}

QString systemError(int error) {
    return QString::fromLocal8Bit(strerror(error));
}

// Narrows a file to its owner's read and write.
bool ownerOnly(const QString& path) {
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    // A file that is already gone counts as done. Any group or other bit leads to chmod 0600, so
    // 0644 becomes 0600, while a file with no such bits (0700 too) is left as it is.
    if (::lstat(native.constData(), &st) != 0) return errno == ENOENT;
    if ((st.st_mode & 0077) == 0) return true;
    return ::chmod(native.constData(), 0600) == 0;
}

}  // namespace

FileCredentials::FileCredentials(QString folder)
    : folder_(QDir::cleanPath(folder)), retry_(filePath(), [this] {
          // Only the salvaged items wait here; a later write that succeeded took their place.
          if (!unsaved_) return FileWrite{};
          // Saves a copy, because save resets unsaved_ and takes the items by reference. A failure
          // reports lastError_, or EIO when the write left no errno.
          const Items items = *unsaved_;
          return save(items) ? FileWrite{lastError_ != 0 ? lastError_ : EIO} : FileWrite{};
      }) {}

FileCredentials::~FileCredentials() {
    retry_.flush();
}

QString FileCredentials::filePath() const {
    return folder_ + QStringLiteral("/credentials.json");
}

std::variant<bool, CredentialFailure> FileCredentials::secureFolder(bool create) {
    const QByteArray native = QFile::encodeName(folder_);
    struct stat st {};
    // Since lstat does not follow links, a symlink in the folder's place fails S_ISDIR below and
    // is refused. Only a missing folder counts as absent.
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT) {
            return failure("The credentials folder %1 cannot be examined", folder_,
                           systemError(errno));
        }
        if (!create) return false;
        makePrivateFolders(QFileInfo(folder_).absolutePath());
        // EEXIST is accepted in case the folder appeared after the lstat; it is examined again
        // either way.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            return failure("The credentials folder %1 cannot be made", folder_, systemError(errno));
        }
        if (::lstat(native.constData(), &st) != 0) {
            return failure("The credentials folder %1 cannot be examined", folder_,
                           systemError(errno));
        }
    }
    // A folder owned by another user is refused rather than changed. Any mode other than exactly
    // 0700, special bits included, is set to 0700.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return failure("The credentials folder %1 is not a folder of this user", folder_);
    }
    if ((st.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        return failure("The credentials folder %1 cannot be closed to others", folder_,
                       systemError(errno));
    }
    return true;
}

std::variant<FileCredentials::Items, CredentialFailure> FileCredentials::load() {
    // Salvaged items that are not written yet stand for the file, so a change saves them along
    // with it.
    if (unsaved_) return *unsaved_;
    const auto folder = secureFolder(false);
    if (const auto* f = std::get_if<CredentialFailure>(&folder)) return *f;
    // No folder yet means no credentials: an empty map, not a failure.
    if (!std::get<bool>(folder)) return Items{};

    const QString path = filePath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that does not exist reads as empty; any other open failure is reported.
        if (file.error() == QFileDevice::OpenError && !QFileInfo::exists(path)) return Items{};
        return failure("The credentials file %1 cannot be read", path, file.errorString());
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return failure("The credentials file %1 cannot be read", path, file.errorString());
    }
    file.close();
    // Narrowing the mode is best effort, and its result does not fail the read.
    ownerOnly(path);

    const credentialfile::Decoded decoded = credentialfile::decode(bytes);
    // When the file is not intact, decoded.items holds what could be salvaged.
    if (decoded.intact) return decoded.items;

    // Keep the damaged file beside the new one: it may still hold a secret worth recovering.
    const QString aside =
        path + QStringLiteral(".corrupt-") +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmsszzz"));
    // When the rename fails, nothing on disk changes and the damaged file is met again at the next
    // load.
    if (!QFile::rename(path, aside)) {
        return failure("The damaged credentials file %1 cannot be kept aside", path);
    }
    ownerOnly(aside);
    // The salvaged items are in memory alone now: kept there until the file takes them.
    unsaved_ = decoded.items;
    // Asks the retry to write the salvaged items. Until a save succeeds, load returns them without
    // reading the file.
    retry_.save();
    return decoded.items;
}

std::optional<CredentialFailure> FileCredentials::save(const Items& items) {
    const QString path = filePath();
    // Cleared so that lastError_ only ever holds this write's error.
    lastError_ = 0;
    // An empty map removes the file instead of writing one, and a file already gone counts as
    // success. Either way no salvaged items remain pending.
    if (items.isEmpty()) {
        if (QFile::remove(path) || !QFileInfo::exists(path)) {
            unsaved_.reset();
            return std::nullopt;
        }
        return failure("The credentials file %1 cannot be removed", path);
    }
    // The folder is created only here, at the first non-empty write.
    const auto folder = secureFolder(true);
    if (const auto* f = std::get_if<CredentialFailure>(&folder)) return *f;
    if (const FileWrite written = writeFileAtomically(path, credentialfile::encode(items));
        !written) {
        lastError_ = written.error;
        return failure("The credentials file %1 cannot be written", path, written.message());
    }
    // What the file holds now replaces any salvaged items still waiting for it.
    unsaved_.reset();
    return std::nullopt;
}

CredentialRead FileCredentials::read(const QString& service) {
    auto loaded = load();
    if (auto* f = std::get_if<CredentialFailure>(&loaded)) return *f;
    const Items& items = std::get<Items>(loaded);
    const auto it = items.constFind(service);
    // A service that is absent is a successful read of nothing, not a failure.
    if (it == items.constEnd()) return std::optional<QByteArray>();
    return std::optional<QByteArray>(it.value());
}

std::optional<CredentialFailure> FileCredentials::write(const QString& service,
                                                        const QByteArray& data) {
    auto loaded = load();
    if (auto* f = std::get_if<CredentialFailure>(&loaded)) return *f;
    // Works on the loaded map, salvaged items included, so writing one service also saves them.
    Items items = std::get<Items>(std::move(loaded));
    items.insert(service, data);
    return save(items);
}

std::optional<CredentialFailure> FileCredentials::remove(const QString& service) {
    auto loaded = load();
    if (auto* f = std::get_if<CredentialFailure>(&loaded)) return *f;
    Items items = std::get<Items>(std::move(loaded));
    // When nothing was removed there is nothing to save, and the file stays untouched.
    if (items.remove(service) == 0) return std::nullopt;
    return save(items);
}

}  // namespace tw
