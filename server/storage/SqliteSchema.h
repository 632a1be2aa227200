#pragma once

#include <QStringList>

namespace tw::server {

// The SQLite schema's migrations, in order: migration N (1-based) brings version N-1 to N. Never
// change a migration that has shipped; add one. Times are milliseconds since 1970 (UTC).
inline QList<QStringList> sqliteMigrations() {
    return {
        {
            QStringLiteral(
                "CREATE TABLE accounts (id TEXT PRIMARY KEY, created_at INTEGER NOT NULL)"),
            QStringLiteral(
                "CREATE TABLE devices (id TEXT PRIMARY KEY, account_id TEXT NOT NULL REFERENCES "
                "accounts(id) ON DELETE CASCADE, platform TEXT NOT NULL, name TEXT NOT NULL, "
                "app_version TEXT NOT NULL, ledger_id TEXT, token_hash BLOB NOT NULL UNIQUE, "
                "push_enabled INTEGER NOT NULL, created_at INTEGER NOT NULL, last_seen_at INTEGER "
                "NOT NULL)"),
            // A ledger is held by one device at a time.
            QStringLiteral("CREATE UNIQUE INDEX devices_ledger ON devices(ledger_id) WHERE "
                           "ledger_id IS NOT NULL"),
            QStringLiteral("CREATE INDEX devices_account ON devices(account_id, created_at)"),
            QStringLiteral(
                "CREATE TABLE pairing_codes (code_hash BLOB PRIMARY KEY, account_id TEXT NOT NULL "
                "REFERENCES accounts(id) ON DELETE CASCADE, issued_by TEXT NOT NULL, created_at "
                "INTEGER NOT NULL, expires_at INTEGER NOT NULL, used_at INTEGER)"),
            QStringLiteral("CREATE INDEX pairing_codes_account ON pairing_codes(account_id)"),
            QStringLiteral(
                "CREATE TABLE history (account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE "
                "CASCADE, ledger_id TEXT NOT NULL, date TEXT NOT NULL, seconds REAL NOT NULL, "
                "sessions INTEGER NOT NULL, updated_at INTEGER NOT NULL, PRIMARY KEY (account_id, "
                "ledger_id, date))"),
            QStringLiteral(
                "CREATE TABLE events (account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE "
                "CASCADE, id TEXT NOT NULL, device_id TEXT NOT NULL, type TEXT NOT NULL, mode TEXT "
                "NOT NULL, started_at INTEGER NOT NULL, ends_at INTEGER NOT NULL, duration_sec "
                "INTEGER NOT NULL, sent_at INTEGER NOT NULL, received_at INTEGER NOT NULL, json "
                "BLOB NOT NULL, PRIMARY KEY (account_id, id))"),
            QStringLiteral("CREATE INDEX events_received ON events(account_id, received_at)"),
            QStringLiteral(
                "CREATE TABLE web_links (token_hash BLOB PRIMARY KEY, account_id TEXT NOT NULL "
                "REFERENCES accounts(id) ON DELETE CASCADE, device_id TEXT NOT NULL, purpose TEXT "
                "NOT NULL, created_at INTEGER NOT NULL, expires_at INTEGER NOT NULL, used_at "
                "INTEGER)"),
            QStringLiteral("CREATE TABLE attempts (key TEXT NOT NULL, at INTEGER NOT NULL)"),
            QStringLiteral("CREATE INDEX attempts_key ON attempts(key, at)"),
        },
        // Browser sessions: they go with their device (and its account).
        {
            QStringLiteral(
                "CREATE TABLE web_sessions (token_hash BLOB PRIMARY KEY, account_id TEXT NOT "
                "NULL REFERENCES accounts(id) ON DELETE CASCADE, device_id TEXT NOT NULL "
                "REFERENCES devices(id) ON DELETE CASCADE, created_at INTEGER NOT NULL, expires_at "
                "INTEGER NOT NULL, idle_seconds INTEGER NOT NULL)"),
            QStringLiteral("CREATE INDEX web_sessions_device ON web_sessions(device_id)"),
        },
        // Push targets: where a phone wants its notifications (an ntfy server and topic) and the
        // time zone of the times in them. A device is pushEnabled while it has one.
        {
            QStringLiteral(
                "CREATE TABLE push_targets (device_id TEXT PRIMARY KEY REFERENCES devices(id) ON "
                "DELETE CASCADE, account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE "
                "CASCADE, server TEXT NOT NULL, topic TEXT NOT NULL, time_zone TEXT NOT NULL, "
                "updated_at INTEGER NOT NULL)"),
            QStringLiteral("CREATE INDEX push_targets_account ON push_targets(account_id)"),
            QStringLiteral("UPDATE devices SET push_enabled = 0"),
        },
    };
}

}  // namespace tw::server
