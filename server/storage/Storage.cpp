/*
 * Gives each StorageError the snake_case name that logs use.
 */
#include "server/storage/Storage.h"

namespace tw::server {

QString storageErrorName(StorageError error) {
    switch (error) {
        case StorageError::NotFound:
            return QStringLiteral("not_found");
        case StorageError::Conflict:
            return QStringLiteral("conflict");
        case StorageError::Expired:
            return QStringLiteral("expired");
        case StorageError::AlreadyUsed:
            return QStringLiteral("already_used");
        case StorageError::Unavailable:
            return QStringLiteral("unavailable");
        case StorageError::Failed:
            return QStringLiteral("failed");
    }
    // Reached only by a value outside the enumerators, such as a cast integer, which is then
    // logged as failed.
    return QStringLiteral("failed");
}

}  // namespace tw::server
