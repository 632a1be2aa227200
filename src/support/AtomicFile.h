#pragma once

#include <QByteArray>
#include <QString>

namespace tw {

// The outcome of a file write: true when it succeeded; otherwise `error` holds the system's
// error number and `message()` a short reason for the log ("No space left on device").
struct FileWrite {
    int error = 0;
    explicit operator bool() const { return error == 0; }
    QString message() const;
};

// Who may read a file that writeFileAtomically makes.
enum class FileAccess {
    ownerOnly,        // 0600, whatever the file had before
    ownerExecutable,  // 0700: a script for this user alone
    asBefore,         // the mode of the file it replaces; a new file gets 0666 less the umask
};

// Replaces `path` with `bytes` in one step, creating missing parent folders (0700): the bytes go
// to a temporary file beside it, every write and the flush to disk are checked, and only a
// complete file is renamed over the old one; the folder is synced after the rename, so that the
// new file survives a power cut. Any failure before the rename (a full disk, a quota) removes the
// temporary file and leaves the previous file exactly as it was; a folder that cannot be synced
// is reported too, with the new file in place. A symbolic link at `path` is followed: the file
// it names is replaced and the link stays.
FileWrite writeFileAtomically(const QString& path, const QByteArray& bytes,
                              FileAccess access = FileAccess::ownerOnly);

// Creates `folder` and any missing parent, each new one readable by this user only (0700)
// whatever the umask; folders that exist are left as they are. True when the folder exists.
bool makePrivateFolders(const QString& folder);

}  // namespace tw
