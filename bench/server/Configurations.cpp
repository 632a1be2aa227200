#include "Configurations.h"

#include <QTimer>
#include <algorithm>
#include <memory>

#include "Desktops.h"
#include "LoadClient.h"
#include "ProcessFigures.h"
#include "ServerProcess.h"
#include "common/PostgresInstance.h"
#include "sync/CloudRecords.h"

namespace tw::bench {

namespace {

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

}  // namespace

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

}  // namespace tw::bench
