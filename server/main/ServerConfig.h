#pragma once

#include <QHostAddress>
#include <QString>
#include <QUrl>
#include <optional>

namespace tw::server {

// What `tarnwhistle-server --config FILE` reads, an INI file:
//
//   [server]
//   listen = 127.0.0.1          ; the address to listen on
//   port = 8443
//   public_address = https://focus.example.org/   ; where people and desktops reach it
//   behind_proxy = true         ; trust X-Forwarded-For from loopback (a reverse proxy)
//   [tls]                       ; without it, plain HTTP, only on a loopback address
//   certificate = /etc/tarnwhistle-server/fullchain.pem
//   key = /etc/tarnwhistle-server/privkey.pem
//   [database]
//   driver = sqlite
//   path = /var/lib/tarnwhistle-server/tarnwhistle.sqlite
//
// or, for several server processes sharing one database:
//
//   [database]
//   driver = postgresql
//   host = /var/run/postgresql  ; a host name, an address, or the folder of the Unix socket
//   port = 5432
//   name = tarnwhistle          ; the database
//   user = tarnwhistle-server
//   password_file = /etc/tarnwhistle-server/db-password   ; optional: the password's only line
//   options = sslmode=verify-full sslrootcert=/etc/ssl/certs/db-ca.pem   ; optional, libpq's
//
// and, optionally, for the notifications forwarded to phones:
//
//   [push]
//   allow_private_addresses = false   ; true: ntfy servers on loopback or private addresses too
struct ServerConfig {
    QHostAddress listen;
    quint16 port = 0;
    QUrl publicAddress;  // always ends with "/"
    bool behindProxy = false;
    QString certificateFile;  // both empty: plain HTTP
    QString keyFile;
    QString databaseDriver;  // "sqlite" or "postgresql"
    QString databasePath;
    // PostgreSQL: where it is, who connects, and further libpq options ("name=value ...").
    QString databaseHost;
    quint16 databasePort = 5432;
    QString databaseName;
    QString databaseUser;
    QString databasePassword;  // read from password_file; empty: libpq's own ways (~/.pgpass)
    QString databaseOptions;
    bool allowPrivatePushAddresses = false;
};

// The configuration in `file`, or an English sentence saying what is wrong with it.
struct ConfigResult {
    std::optional<ServerConfig> config;
    QString problem;
};
ConfigResult readServerConfig(const QString& file);

}  // namespace tw::server
