// tarnwhistle-server --config FILE: the website the desktop program's cloud client talks to.

#include <sys/socket.h>
#include <unistd.h>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslKey>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <memory>

#include "server/api/Api.h"
#include "server/http/EventStreams.h"
#include "server/http/HttpFront.h"
#include "server/main/ServerConfig.h"
#include "server/push/PushForwarder.h"
#include "server/storage/PostgresEventFeed.h"
#include "server/storage/PostgresStorage.h"
#include "server/storage/SqliteStorage.h"

using namespace tw::server;

namespace {

// Both ends are set by socketpair in main: the signal handler writes to [1], and the event loop
// reads [0].
int signalPipe[2] = {-1, -1};

// Makes only a write() of one byte, so no Qt call happens inside the handler; the quit comes later
// on the event loop.
void onSignal(int) {
    const char byte = 1;
    (void)!::write(signalPipe[1], &byte, 1);
}

// Returns the exit status 1, so main can end with `return fail(...)`.
int fail(const QString& text) {
    std::fprintf(stderr, "tarnwhistle-server: %s\n", qPrintable(text));
    return 1;
}

// On failure, fills `problem` and returns nothing.
std::optional<QSslConfiguration> tlsFrom(const ServerConfig& config, QString& problem) {
    QFile certFile(config.certificateFile);
    QFile keyFile(config.keyFile);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("cannot read the TLS certificate or key.");
        return std::nullopt;
    }
    // Every PEM certificate in the file, in file order; empty if none can be read.
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
    const QByteArray keyBytes = keyFile.readAll();
    // Tried as an EC key first, then as RSA; a key of any other kind stays null and is refused
    // below.
    QSslKey key(keyBytes, QSsl::Ec, QSsl::Pem);
    if (key.isNull()) key = QSslKey(keyBytes, QSsl::Rsa, QSsl::Pem);
    if (chain.isEmpty() || key.isNull()) {
        problem = QStringLiteral("the TLS certificate or key is not PEM text Qt can read.");
        return std::nullopt;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients are not asked for certificates
    // TLS 1.2 or newer; older protocol versions are not offered.
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    return tls;
}

PostgresSettings postgresSettings(const ServerConfig& config) {
    PostgresSettings settings;
    settings.host = config.databaseHost;
    settings.port = config.databasePort;
    settings.database = config.databaseName;
    settings.user = config.databaseUser;
    settings.password = config.databasePassword;
    settings.options = config.databaseOptions;
    return settings;
}

// Every driver other than "postgresql" gets SQLite; readServerConfig has already refused unknown
// ones.
std::unique_ptr<Storage> storageFor(const ServerConfig& config) {
    if (config.databaseDriver == QLatin1String("postgresql"))
        return std::make_unique<PostgresStorage>(postgresSettings(config));
    return std::make_unique<SqliteStorage>(config.databasePath);
}

// The feed that reaches every process using the storage: PostgreSQL's notifications for a
// shared database, this process alone for SQLite.
std::unique_ptr<EventFeed> feedFor(const ServerConfig& config) {
    if (config.databaseDriver == QLatin1String("postgresql"))
        return std::make_unique<PostgresEventFeed>(postgresSettings(config));
    return std::make_unique<LocalEventFeed>();
}

// For error messages only: "name on host" for PostgreSQL, the file path for SQLite.
QString databaseName(const ServerConfig& config) {
    if (config.databaseDriver == QLatin1String("postgresql"))
        return QStringLiteral("%1 on %2").arg(config.databaseName, config.databaseHost);
    return config.databasePath;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarnwhistle-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TW_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tarnwhistle's website server."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption configOption(QStringLiteral("config"),
                                          QStringLiteral("The configuration file."),
                                          QStringLiteral("FILE"));
    parser.addOption(configOption);
    parser.process(app);
    // process() has already handled --help and --version; only a missing --config is left to
    // check.
    if (!parser.isSet(configOption)) return fail(QStringLiteral("--config FILE is needed."));

    const ConfigResult read = readServerConfig(parser.value(configOption));
    if (!read.config) return fail(read.problem);
    const ServerConfig& config = *read.config;

    // The storage is opened before the feed, so a database that cannot be reached is reported as
    // such.
    const std::unique_ptr<Storage> storage = storageFor(config);
    if (auto opened = storage->open(); !opened) {
        return fail(QStringLiteral("cannot open the database %1: %2")
                        .arg(databaseName(config), opened.detail()));
    }
    const std::unique_ptr<EventFeed> feed = feedFor(config);
    if (auto started = feed->start(); !started) {
        return fail(QStringLiteral("cannot listen for events on the database %1: %2")
                        .arg(databaseName(config), started.detail()));
    }
    // The one clock shared by the API, the event streams and the push forwarder.
    const ApiClock clock = [] { return QDateTime::currentDateTimeUtc(); };
    ApiSettings settings;
    settings.publicAddress = config.publicAddress;
    settings.allowPrivatePushAddresses = config.allowPrivatePushAddresses;
    Api api(*storage, settings, clock);
    EventStreams streams(*storage, *feed, clock);
    PushSettings pushSettings;
    pushSettings.allowPrivateAddresses = config.allowPrivatePushAddresses;
    PushForwarder push(*storage, pushSettings, clock);
    api.setEventFeed(feed.get());
    // forward() only queues the work, so storing an event does not wait for any publish.
    api.onEventStored([&push](const StoredEvent& event) { push.forward(event); });
    // A removed device's open event streams are ended at once.
    api.onDeviceRemoved([&streams](const QString&, const QString& deviceID) {
        streams.endDeviceStreams(deviceID);
    });
    Web web(*storage, api);
    HttpFront front(api, web);
    // Streams and the forwarded-for setting are given to the front before start().
    front.serveStreams(&streams);
    front.trustForwardedFor(config.behindProxy);
    if (!config.certificateFile.isEmpty()) {
        QString problem;
        const auto tls = tlsFrom(config, problem);
        if (!tls) return fail(problem);
        front.useTls(*tls);
    }
    // start() gives the port it listens on, or 0 if it could not listen.
    const quint16 port = front.start(config.listen, config.port);
    if (port == 0) {
        return fail(QStringLiteral("cannot listen on %1 port %2.")
                        .arg(config.listen.toString())
                        .arg(config.port));
    }

    // Expired pairing codes, website links, browser sessions and old attempt counts are forgotten
    // every hour, a day after they stopped mattering.
    QTimer housekeeping;
    // The first run is an hour after start, not at once.
    housekeeping.setInterval(std::chrono::hours(1));
    QObject::connect(&housekeeping, &QTimer::timeout, &app, [&] {
        // The cutoff is a day before now, so anything that expired less than a day ago is kept.
        if (auto purged = storage->purgeExpired(api.now().addDays(-1)); !purged) {
            std::fprintf(stderr, "tarnwhistle-server: housekeeping failed: %s\n",
                         qPrintable(purged.detail()));
        }
    });
    housekeeping.start();

    // SIGTERM and SIGINT end the event loop; replies in progress are written first.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return fail(QStringLiteral("cannot set up signal handling."));
    // Each activation reads the one byte the handler wrote and quits the event loop.
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char byte;
        (void)!::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART restarts system calls a signal interrupts instead of failing them.
    action.sa_flags = SA_RESTART;
    // Installed only after socketpair succeeded, so the handler never writes to an unset end.
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    std::fprintf(stdout, "tarnwhistle-server: listening on %s port %u (%s)\n",
                 qPrintable(config.listen.toString()), unsigned(port),
                 config.certificateFile.isEmpty() ? "HTTP" : "HTTPS");
    // Flushed so a supervisor reading stdout through a pipe sees the line at once.
    std::fflush(stdout);
    return app.exec();
}
