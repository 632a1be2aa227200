#pragma once

#include <QStringList>

namespace tw::server {

// The PostgreSQL schema's migrations, in order: migration N (1-based) brings version N-1 to N.
// Never change a migration that has shipped; add one. The tables are those of the SQLite schema:
// times are milliseconds since 1970 (UTC), hashes are bytea; events keep their arrival order in
// `seq`.
inline QList<QStringList> postgresMigrations() {
    return {
        {
            QStringLiteral(
                "CREATE TABLE accounts (id TEXT PRIMARY KEY, created_at BIGINT NOT NULL)"),
            QStringLiteral(
                "CREATE TABLE devices (id TEXT PRIMARY KEY, account_id TEXT NOT NULL REFERENCES "
                "accounts(id) ON DELETE CASCADE, platform TEXT NOT NULL, name TEXT NOT NULL, "
                "app_version TEXT NOT NULL, ledger_id TEXT, token_hash BYTEA NOT NULL UNIQUE, "
                "push_enabled BOOLEAN NOT NULL, created_at BIGINT NOT NULL, last_seen_at BIGINT "
                "NOT NULL)"),
            // A ledger is held by one device at a time.
            QStringLiteral("CREATE UNIQUE INDEX devices_ledger ON devices(ledger_id) WHERE "
                           "ledger_id IS NOT NULL"),
            QStringLiteral("CREATE INDEX devices_account ON devices(account_id, created_at)"),
            QStringLiteral(
                "CREATE TABLE pairing_codes (code_hash BYTEA PRIMARY KEY, account_id TEXT NOT NULL "
                "REFERENCES accounts(id) ON DELETE CASCADE, issued_by TEXT NOT NULL, created_at "
                "BIGINT NOT NULL, expires_at BIGINT NOT NULL, used_at BIGINT)"),
            QStringLiteral("CREATE INDEX pairing_codes_account ON pairing_codes(account_id)"),
            QStringLiteral("CREATE INDEX pairing_codes_expiry ON pairing_codes(expires_at)"),
            QStringLiteral(
                "CREATE TABLE history (account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE "
                "CASCADE, ledger_id TEXT NOT NULL, date TEXT NOT NULL, seconds DOUBLE PRECISION "
                "NOT NULL, sessions BIGINT NOT NULL, updated_at BIGINT NOT NULL, PRIMARY KEY "
                "(account_id, ledger_id, date))"),
            QStringLiteral(
                "CREATE TABLE events (seq BIGINT GENERATED ALWAYS AS IDENTITY, account_id TEXT NOT "
                "NULL REFERENCES accounts(id) ON DELETE CASCADE, id TEXT NOT NULL, device_id TEXT "
                "NOT NULL, type TEXT NOT NULL, mode TEXT NOT NULL, started_at BIGINT NOT NULL, "
                "ends_at BIGINT NOT NULL, duration_sec BIGINT NOT NULL, sent_at BIGINT NOT NULL, "
                "received_at BIGINT NOT NULL, json BYTEA NOT NULL, PRIMARY KEY (account_id, id))"),
            QStringLiteral("CREATE INDEX events_received ON events(account_id, received_at, seq)"),
            QStringLiteral(
                "CREATE TABLE web_links (token_hash BYTEA PRIMARY KEY, account_id TEXT NOT NULL "
                "REFERENCES accounts(id) ON DELETE CASCADE, device_id TEXT NOT NULL, purpose TEXT "
                "NOT NULL, created_at BIGINT NOT NULL, expires_at BIGINT NOT NULL, used_at "
                "BIGINT)"),
            QStringLiteral("CREATE INDEX web_links_expiry ON web_links(expires_at)"),
            QStringLiteral("CREATE TABLE attempts (key TEXT NOT NULL, at BIGINT NOT NULL)"),
            QStringLiteral("CREATE INDEX attempts_key ON attempts(key, at)"),
            QStringLiteral("CREATE INDEX attempts_at ON attempts(at)"),
        },
        // Browser sessions: they go with their device (and its account).
        {
            QStringLiteral(
                "CREATE TABLE web_sessions (token_hash BYTEA PRIMARY KEY, account_id TEXT NOT "
                "NULL REFERENCES accounts(id) ON DELETE CASCADE, device_id TEXT NOT NULL "
                "REFERENCES devices(id) ON DELETE CASCADE, created_at BIGINT NOT NULL, expires_at "
                "BIGINT NOT NULL, idle_seconds BIGINT NOT NULL)"),
            QStringLiteral("CREATE INDEX web_sessions_device ON web_sessions(device_id)"),
            QStringLiteral("CREATE INDEX web_sessions_expiry ON web_sessions(expires_at)"),
        },
        // Push targets: where a phone wants its notifications (an ntfy server and topic) and the
        // time zone of the times in them. A device is pushEnabled while it has one.
        {
            QStringLiteral(
                "CREATE TABLE push_targets (device_id TEXT PRIMARY KEY REFERENCES devices(id) ON "
                "DELETE CASCADE, account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE "
                "CASCADE, server TEXT NOT NULL, topic TEXT NOT NULL, time_zone TEXT NOT NULL, "
                "updated_at BIGINT NOT NULL)"),
            QStringLiteral("CREATE INDEX push_targets_account ON push_targets(account_id)"),
            QStringLiteral("UPDATE devices SET push_enabled = false"),
        },
    };
}

}  // namespace tw::server
