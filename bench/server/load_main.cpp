// tw-server-load: tarnwhistle-server under many simulated desktops. Each desktop registers with a
// ledger, uploads a year of history (in the desktop program's batches of at most 500 days) and
// then sends a focus event every simulated minute; a simulated minute of all the desktops is
// spread over --minute-ms of real time, so that the run stays short. Two configurations: SQLite
// with one server process, and PostgreSQL (a server of the benchmark's own) with two server
// processes sharing it, the desktops split between them as a load balancer would. The servers
// are the real program over HTTPS on loopback, each desktop's requests carry its own address in
// X-Forwarded-For (the servers trust it, as behind a proxy), so the per-address registration
// limit holds for each desktop as it would on the internet. Prints a table per phase: requests,
// throughput, latency, errors, and each server process's CPU time and peak memory.
#include <sys/resource.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <cstdio>

#include "Configurations.h"
#include "LoadOptions.h"
#include "LoadReport.h"

using namespace tw::bench;

namespace {

QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

double ownCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A self-signed certificate for 127.0.0.1 (server.pem, server.key), which this process trusts.
bool makeCertificate(const QString& folder) {
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-keyout", "server.key", "-out", "server.pem", "-days", "2", "-subj",
                   "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        std::fprintf(stderr, "openssl: %s\n", openssl.readAll().constData());
        return false;
    }
    QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    trusted.addCaCertificates(QSslCertificate::fromPath(folder + QStringLiteral("/server.pem")));
    QSslConfiguration::setDefaultConfiguration(trusted);
    return true;
}

int positive(QCommandLineParser& parser, const QCommandLineOption& option, int fallback) {
    if (!parser.isSet(option)) return fallback;
    bool ok = false;
    const int value = parser.value(option).toInt(&ok);
    return ok && value > 0 ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("tarnwhistle-server under many simulated desktops."));
    parser.addHelpOption();
    const QCommandLineOption desktops(QStringLiteral("desktops"),
                                      QStringLiteral("Simulated desktops (1000)."),
                                      QStringLiteral("N"));
    const QCommandLineOption days(QStringLiteral("days"),
                                  QStringLiteral("Days of history each uploads (365)."),
                                  QStringLiteral("N"));
    const QCommandLineOption minutes(QStringLiteral("minutes"),
                                     QStringLiteral("Simulated minutes of events (30)."),
                                     QStringLiteral("N"));
    const QCommandLineOption minuteMs(
        QStringLiteral("minute-ms"),
        QStringLiteral("Real milliseconds over which a simulated minute's events are spread "
                       "(2000)."),
        QStringLiteral("MS"));
    const QCommandLineOption connections(
        QStringLiteral("connections"),
        QStringLiteral("Keep-alive connections, split between the server processes (64)."),
        QStringLiteral("N"));
    const QCommandLineOption only(QStringLiteral("only"),
                                  QStringLiteral("Run one configuration: sqlite or postgresql."),
                                  QStringLiteral("NAME"));
    const QCommandLineOption quick(QStringLiteral("quick"),
                                   QStringLiteral("A short smoke run: 40 desktops, 3 minutes."));
    const QCommandLineOption program(QStringLiteral("server"),
                                     QStringLiteral("The tarnwhistle-server program to start."),
                                     QStringLiteral("PATH"));
    const QCommandLineOption sharedAddress(
        QStringLiteral("shared-address"),
        QStringLiteral("Every desktop from one address (no X-Forwarded-For): registrations past "
                       "the limit per address are refused with 429."));
    parser.addOptions(
        {desktops, days, minutes, minuteMs, connections, only, quick, program, sharedAddress});
    parser.process(app);

    Options o;
    if (parser.isSet(quick)) {
        o.desktops = 40;
        o.minutes = 3;
        o.minuteMs = 500;
        o.connections = 8;
    }
    o.desktops = positive(parser, desktops, o.desktops);
    o.days = positive(parser, days, o.days);
    o.minutes = positive(parser, minutes, o.minutes);
    o.minuteMs = positive(parser, minuteMs, o.minuteMs);
    o.connections = positive(parser, connections, o.connections);
    o.sharedAddress = parser.isSet(sharedAddress);
    if (parser.isSet(only)) o.configurations = QStringList{parser.value(only)};
    o.program = parser.isSet(program) ? parser.value(program)
                                      : QCoreApplication::applicationDirPath() +
                                            QStringLiteral("/tarnwhistle-server");

    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tw-server-load-XXXXXX"));
    if (!folder.isValid() || !makeCertificate(folder.path())) {
        std::fprintf(stderr, "tw-server-load: no certificate could be made\n");
        return 1;
    }
    std::printf(
        "%d desktops: register, upload %d days (batches of %d), then %d events each, one per "
        "simulated minute, a minute every %d ms (%.0f events/s offered; the limit of %d events "
        "per device per 10 minutes is never reached at %d events); HTTPS on loopback, HTTP/1.1 "
        "keep-alive over %d connections; %s. %ld processors.\n",
        o.desktops, o.days, kBatchDays, o.minutes, o.minuteMs,
        double(o.desktops) * 1000.0 / double(o.minuteMs), 120, o.minutes, o.connections,
        o.sharedAddress ? "every desktop from 127.0.0.1"
                        : "each desktop's own address in X-Forwarded-For",
        sysconf(_SC_NPROCESSORS_ONLN));
    std::fflush(stdout);

    std::vector<PhaseRow> rows;
    int failures = 0;
    for (const QString& configuration : o.configurations) {
        const QString before = loadAverage();
        const double clientBefore = ownCpuSeconds();
        QString problem;
        if (configuration == QLatin1String("sqlite")) {
            problem = runSqlite(o, folder.path(), rows);
        } else if (configuration == QLatin1String("postgresql")) {
            problem = runPostgres(o, folder.path(), rows);
        } else {
            problem = QStringLiteral("no configuration named ") + configuration;
        }
        if (!problem.isEmpty()) {
            ++failures;
            std::fprintf(stderr, "tw-server-load: %s: %s\n", qPrintable(configuration),
                         qPrintable(problem));
            continue;
        }
        std::printf("%s: load average %s before, %s after; the load generator's own CPU %.1f s\n",
                    qPrintable(configuration), qPrintable(before), qPrintable(loadAverage()),
                    ownCpuSeconds() - clientBefore);
        std::fflush(stdout);
    }
    printTable(rows);
    return failures == 0 ? 0 : 1;
}
