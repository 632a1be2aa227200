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
struct ServerConfig {
    QHostAddress listen;
    quint16 port = 0;
    QUrl publicAddress;  // always ends with "/"
    bool behindProxy = false;
    QString certificateFile;  // both empty: plain HTTP
    QString keyFile;
    QString databaseDriver;
    QString databasePath;
};

// The configuration in `file`, or an English sentence saying what is wrong with it.
struct ConfigResult {
    std::optional<ServerConfig> config;
    QString problem;
};
ConfigResult readServerConfig(const QString& file);

}  // namespace tw::server
