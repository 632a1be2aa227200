/*
 * Reads the server's INI file into a ServerConfig, or into one sentence naming the file and the
 * first problem found. readServerConfig checks the settings in a fixed order (listen address and
 * port, public address, the TLS pair, the database driver, then the push setting) and returns at
 * the first failure. For PostgreSQL it hands the same ServerConfig to readPostgres, which fills
 * the connection fields and returns its problem as bare text, or an empty string, for
 * readServerConfig to wrap with problem(). Nothing is kept between calls.
 */
#include "server/main/ServerConfig.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace tw::server {

namespace {

// An empty config is what marks failure; the text gets the file in front, e.g. "/etc/x.ini: cannot
// be read.".
ConfigResult problem(const QString& file, const QString& text) {
    return ConfigResult{std::nullopt, QStringLiteral("%1: %2").arg(file, text)};
}

// The [database] settings of PostgreSQL; what is wrong with them, or nothing.
QString readPostgres(QSettings& ini, ServerConfig& c) {
    // With no host set, the default is the folder of the Unix socket.
    c.databaseHost =
        ini.value(QStringLiteral("database/host"), QStringLiteral("/var/run/postgresql"))
            .toString();
    bool numeric = false;
    // Read as text and converted with toInt, so "54x" or a missing value leaves numeric false.
    const int port = ini.value(QStringLiteral("database/port"), QStringLiteral("5432"))
                         .toString()
                         .toInt(&numeric);
    // "0" and "70000" both fail here, which keeps the cast below within quint16.
    if (!numeric || port < 1 || port > 65535)
        return QStringLiteral("[database] port must be 1 to 65535.");
    c.databasePort = quint16(port);
    c.databaseName = ini.value(QStringLiteral("database/name")).toString();
    // The name is required; the user may be empty.
    if (c.databaseName.isEmpty()) return QStringLiteral("[database] name names the database.");
    c.databaseUser = ini.value(QStringLiteral("database/user")).toString();
    // QSettings splits a value at commas into a list: the options are taken whole.
    c.databaseOptions = ini.value(QStringLiteral("database/options")).toStringList().join(',');
    // The password file is optional: without it databasePassword stays empty.
    const QString passwordFile = ini.value(QStringLiteral("database/password_file")).toString();
    if (!passwordFile.isEmpty()) {
        QFile password(passwordFile);
        if (!password.open(QIODevice::ReadOnly))
            return QStringLiteral("[database] password_file cannot be read: %1").arg(passwordFile);
        // Only the first line is taken, with its newline and surrounding spaces trimmed; an empty
        // file gives an empty password.
        c.databasePassword = QString::fromUtf8(password.readLine()).trimmed();
    }
    // An empty string means no problem; the caller tests isEmpty().
    return {};
}

}  // namespace

ConfigResult readServerConfig(const QString& file) {
    // Checked first, so a missing or unreadable file gets its own message.
    if (!QFileInfo(file).isReadable()) return problem(file, QStringLiteral("cannot be read."));
    QSettings ini(file, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        return problem(file, QStringLiteral("is not a valid configuration file."));
    ServerConfig c;
    const QString listen =
        ini.value(QStringLiteral("server/listen"), QStringLiteral("127.0.0.1")).toString();
    // Only a literal IP is accepted: "localhost" fails here.
    if (!c.listen.setAddress(listen))
        return problem(file,
                       QStringLiteral("[server] listen is not an IP address: %1").arg(listen));
    bool numeric = false;
    // The port has no default: a missing one fails the check below.
    const int port = ini.value(QStringLiteral("server/port")).toString().toInt(&numeric);
    if (!numeric || port < 1 || port > 65535)
        return problem(file, QStringLiteral("[server] port must be 1 to 65535."));
    c.port = quint16(port);
    c.publicAddress =
        QUrl(ini.value(QStringLiteral("server/public_address")).toString(), QUrl::StrictMode);
    // Only an https address with a host and no user info, query or fragment passes.
    if (!c.publicAddress.isValid() || c.publicAddress.scheme() != QLatin1String("https") ||
        c.publicAddress.host().isEmpty() || !c.publicAddress.userInfo().isEmpty() ||
        c.publicAddress.hasQuery() || c.publicAddress.hasFragment())
        return problem(file, QStringLiteral("[server] public_address must be an https address "
                                            "such as https://focus.example.org/"));
    if (!c.publicAddress.path().endsWith(QLatin1Char('/')))
        c.publicAddress.setPath(c.publicAddress.path() + QLatin1Char('/'));
    c.behindProxy = ini.value(QStringLiteral("server/behind_proxy"), false).toBool();
    c.certificateFile = ini.value(QStringLiteral("tls/certificate")).toString();
    c.keyFile = ini.value(QStringLiteral("tls/key")).toString();
    // Setting only one of the two is refused; both empty means plain HTTP.
    if (c.certificateFile.isEmpty() != c.keyFile.isEmpty())
        return problem(file, QStringLiteral("[tls] needs both certificate and key."));
    if (c.certificateFile.isEmpty() && !c.listen.isLoopback())
        return problem(file, QStringLiteral("plain HTTP (no [tls]) is only served on a loopback "
                                            "address, behind a reverse proxy."));
    c.databaseDriver =
        ini.value(QStringLiteral("database/driver"), QStringLiteral("sqlite")).toString();
    c.databasePath = ini.value(QStringLiteral("database/path")).toString();
    // The path is required for SQLite alone; PostgreSQL ignores it.
    if (c.databaseDriver == QLatin1String("sqlite") && c.databasePath.isEmpty())
        return problem(file, QStringLiteral("[database] path names the SQLite file."));
    if (c.databaseDriver == QLatin1String("postgresql")) {
        if (auto failed = readPostgres(ini, c); !failed.isEmpty()) return problem(file, failed);
    } else if (c.databaseDriver != QLatin1String("sqlite")) {
        return problem(file,
                       QStringLiteral("[database] driver %1 is not known.").arg(c.databaseDriver));
    }
    // The value is compared as lowercased text: "TRUE" passes, "yes" or "1" is refused, and the
    // default false reads as "false".
    const QVariant allowPrivate = ini.value(QStringLiteral("push/allow_private_addresses"), false);
    const QString allowText = allowPrivate.toString().toLower();
    if (allowText != QLatin1String("true") && allowText != QLatin1String("false"))
        return problem(file, QStringLiteral("[push] allow_private_addresses is true or false."));
    c.allowPrivatePushAddresses = allowText == QLatin1String("true");
    return ConfigResult{c, {}};
}

}  // namespace tw::server
