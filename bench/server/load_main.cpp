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
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "Desktops.h"
#include "LoadClient.h"
#include "LoadReport.h"
#include "ServerProcess.h"
#include "common/PostgresInstance.h"
#include "sync/CloudRecords.h"

using namespace tw::bench;

namespace {

constexpr int kBatchDays = 500;  // the desktop program's history batch

struct Options {
    int desktops = 1000;
    int days = 365;
    int minutes = 30;
    int minuteMs = 2000;
    int connections = 64;
    bool sharedAddress = false;
    QStringList configurations{QStringLiteral("sqlite"), QStringLiteral("postgresql")};
    QString program;
};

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

// The servers of one configuration and, for PostgreSQL, the database server's process.
struct Deployment {
    QString name;
    std::vector<std::unique_ptr<ServerProcess>> servers;
    qint64 databasePid = 0;
    std::vector<qint64> peakKb;  // each server's highest resident memory read so far
};

std::vector<ProcessFigures> figures(const Deployment& d) {
    std::vector<ProcessFigures> all;
    for (const auto& server : d.servers) all.push_back(processFigures(server->processId()));
    return all;
}

// Runs one phase and adds its line. The kernel updates a process's VmHWM only now and then (the
// resident size may have been higher in between), so the servers' figures are also read every
// 100 ms while the phase runs, and the peak is the highest of everything read so far.
void phase(LoadClient& client, Deployment& d, const QString& name, std::vector<Job> jobs,
           std::vector<PhaseRow>& rows) {
    PhaseRow row;
    row.configuration = d.name;
    row.before = figures(d);
    d.peakKb.resize(d.servers.size(), 0);
    const auto sample = [&d] {
        const std::vector<ProcessFigures> now = figures(d);
        for (size_t i = 0; i < now.size(); ++i)
            d.peakKb[i] = std::max({d.peakKb[i], now[i].peakKb, now[i].residentKb});
    };
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &sampler, sample);
    sampler.start(100);
    const double databaseBefore = d.databasePid ? processTreeCpuSeconds(d.databasePid) : 0;
    row.result = client.run(name, std::move(jobs));
    sampler.stop();
    sample();
    row.after = figures(d);
    for (size_t i = 0; i < row.after.size(); ++i) row.after[i].peakKb = d.peakKb[i];
    if (d.databasePid)
        row.databaseCpuSeconds = processTreeCpuSeconds(d.databasePid) - databaseBefore;
    rows.push_back(std::move(row));
}

void runLoad(const Options& o, Deployment& d, std::vector<PhaseRow>& rows) {
    QList<QUrl> addresses;
    for (const auto& server : d.servers) addresses << server->address();
    LoadClient client(addresses, o.connections);
    std::vector<SimulatedDesktop> desktops = makeDesktops(o.desktops, int(d.servers.size()));
    if (o.sharedAddress) {
        for (SimulatedDesktop& desktop : desktops) desktop.address.clear();
    }

    std::vector<Job> registrations;
    for (SimulatedDesktop& desktop : desktops) {
        registrations.push_back({desktop.server,
                                 0,
                                 "POST",
                                 QStringLiteral("v1/devices/register"),
                                 [&desktop] { return registrationBody(desktop); },
                                 {},
                                 desktop.address,
                                 [&desktop](int status, const QByteArray& reply) {
                                     if (status != 200) return;
                                     if (const auto decoded = tw::RegisterReply::decode(reply))
                                         desktop.token = decoded->token.toLatin1();
                                 }});
    }
    phase(client, d, QStringLiteral("register"), std::move(registrations), rows);

    // A history of more than 500 days goes in several batches, which the desktop program sends
    // one after the other; here they may travel side by side (the server takes them in any order).
    std::vector<Job> uploads;
    for (const SimulatedDesktop& desktop : desktops) {
        if (desktop.token.isEmpty()) continue;
        for (int from = 0; from < o.days; from += kBatchDays) {
            const int to = std::min(o.days, from + kBatchDays);
            uploads.push_back({desktop.server,
                               0,
                               "PUT",
                               QStringLiteral("v1/history"),
                               [&desktop, days = o.days, from, to] {
                                   return historyBody(desktop, days, from, to);
                               },
                               desktop.token,
                               desktop.address,
                               {}});
        }
    }
    phase(client, d, QStringLiteral("history"), std::move(uploads), rows);

    // Each simulated minute, every desktop's event, spread evenly over the minute's real span.
    std::vector<Job> events;
    for (int minute = 0; minute < o.minutes; ++minute) {
        for (const SimulatedDesktop& desktop : desktops) {
            if (desktop.token.isEmpty()) continue;
            const qint64 due = 1 + qint64(minute) * o.minuteMs +
                               qint64(desktop.index) * o.minuteMs / std::max(1, o.desktops);
            events.push_back({desktop.server,
                              due,
                              "POST",
                              QStringLiteral("v1/events"),
                              [&desktop, minute] { return eventBody(desktop, minute); },
                              desktop.token,
                              desktop.address,
                              {}});
        }
    }
    phase(client, d, QStringLiteral("events"), std::move(events), rows);
}

// Starts the servers of `d`; empty, or what went wrong.
QString startServers(Deployment& d) {
    for (const auto& server : d.servers) {
        if (const QString problem = server->start(); !problem.isEmpty()) return problem;
    }
    return {};
}

QString runSqlite(const Options& o, const QString& folder, std::vector<PhaseRow>& rows) {
    Deployment d;
    d.name = QStringLiteral("sqlite, 1 server");
    d.servers.push_back(std::make_unique<ServerProcess>(
        o.program, folder, QStringLiteral("sqlite-server"), folder + QStringLiteral("/server.pem"),
        folder + QStringLiteral("/server.key"),
        QStringLiteral("[database]\ndriver = sqlite\npath = %1/bench.sqlite\n").arg(folder)));
    if (const QString problem = startServers(d); !problem.isEmpty()) return problem;
    runLoad(o, d, rows);
    return {};
}

QString runPostgres(const Options& o, const QString& folder, std::vector<PhaseRow>& rows) {
    // Commits as durable as SQLite's WAL with synchronous=NORMAL: written at once, flushed to
    // the disk shortly after rather than before the reply.
    tw::test::PostgresInstance postgres(
        {QStringLiteral("fsync=on"), QStringLiteral("synchronous_commit=off")});
    if (!postgres.ok()) return QStringLiteral("PostgreSQL: ") + postgres.error();
    const QString database = postgres.createDatabase();
    if (database.isEmpty()) return QStringLiteral("PostgreSQL: ") + postgres.error();
    Deployment d;
    d.name = QStringLiteral("postgresql, 2 servers");
    d.databasePid = postgres.serverProcessId();
    const QString section =
        QStringLiteral(
            "[database]\ndriver = postgresql\nhost = %1\nport = %2\nname = %3\n"
            "user = %4\n")
            .arg(postgres.socketDirectory())
            .arg(tw::test::PostgresInstance::kPort)
            .arg(database, QString::fromLatin1(tw::test::PostgresInstance::kSuperuser));
    for (int i = 0; i < 2; ++i) {
        d.servers.push_back(std::make_unique<ServerProcess>(
            o.program, folder, QStringLiteral("postgresql-server-%1").arg(i + 1),
            folder + QStringLiteral("/server.pem"), folder + QStringLiteral("/server.key"),
            section));
    }
    if (const QString problem = startServers(d); !problem.isEmpty()) return problem;
    runLoad(o, d, rows);
    d.servers.clear();  // stopped before their database
    return {};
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
